# The one maker of media files with the ffmpeg command line, for the tests,
# the benchmarks, the package checks and the fuzz seeds. Sourced, it gives:
#   ff ARGS...                ffmpeg: quiet, no input from the terminal,
#                             files overwritten
#   ffmpeg_only STEM SECONDS  writes STEM.$ffmpeg_only_ext, a 440 Hz tone of
#                             SECONDS, and prints its path: a kind of media
#                             file that no hand-written reader takes, so that
#                             measuring it loads the FFmpeg module
# Run, for the C++ tests (KELVARON_FFMPEG_FIXTURES names this file):
#   bash ffmpeg-fixtures.bash ffmpeg-only STEM SECONDS

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# The file only FFmpeg reads: its extension and its audio codec. Change them
# here alone when a reader of the table comes to take it.
ffmpeg_only_ext=caf
ffmpeg_only_codec=pcm_s16le

ffmpeg_only() {
    ff -f lavfi -i "sine=f=440:r=44100:duration=$2" -c:a "$ffmpeg_only_codec" \
        "$1.$ffmpeg_only_ext" && printf '%s\n' "$1.$ffmpeg_only_ext"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    set -euo pipefail
    case "${1:-}" in
        ffmpeg-only) ffmpeg_only "$2" "$3" ;;
        *)
            echo "usage: ffmpeg-fixtures.bash ffmpeg-only STEM SECONDS" >&2
            exit 2
            ;;
    esac
fi
