// Matroska and WebM Opus files as browsers, live writers and muxers leave
// them (no Duration, a Segment of unknown size, a first block at 5 s, cut
// short), made by ffmpeg, gstreamer and mkvmerge: each measures what a
// player plays, the samples encoded less the codec delay or, where bytes are
// missing, what ffmpeg decodes of the rest.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/formats/shape_table.h"

namespace kelvaron {
namespace {

using namespace shapes;
using MatroskaShapes = ShapeTable;

// 12 s of noise and of a tone, as Opus: made by the first row of a test, kept
// for the others.
const std::string kSources =
    "[ -f t.opus ] || { "
    "sox -V1 -R -r 48000 -n -c 2 -b 16 b.wav synth 576000s pinknoise vol 0.5 && "
    "sox -V1 -R -r 48000 -n -c 2 -b 16 t.wav synth 576000s sine 440 && "
    "opusenc --quiet b.wav b.opus && opusenc --quiet t.wav t.opus; } && ";
const std::string kGst = "gst-launch-1.0 -q audiotestsrc num-buffers=470 samplesperbuffer=1024 ";
const std::string kGstOpus = "! audio/x-raw,rate=48000,channels=2 ! opusenc ! ";
constexpr double kGstSeconds = 470 * 1024 / 48000.0;

// Replaces the Duration element (8 bytes of float) by a Void element of the
// same size, as a writer that never went back leaves it.
void DropDuration(std::vector<std::uint8_t>& bytes) {
    const std::vector<std::uint8_t> duration{0x44, 0x89, 0x88};
    const auto at = std::search(bytes.begin(), bytes.end(), duration.begin(), duration.end());
    ASSERT_NE(at, bytes.end());
    std::fill(at, at + 11, 0);
    at[0] = 0xEC;      // Void
    at[1] = 0x80 | 9;  // of 9 bytes
}

// Opus with no Duration and with one: 12 s of samples from ffmpeg and
// mkvmerge, 470 buffers of 1,024 from gstreamer.
TEST_F(MatroskaShapes, OpusPlaysItsSamplesLessTheCodecDelay) {
    Measure({
        {"pipe.webm", kSources + "ff -i b.wav -c:a libopus -f webm - > pipe.webm", 12.0, 0.001},
        {"pipe.mka", kSources + "ff -i b.wav -c:a libopus -f matroska - > pipe.mka", 12.0, 0.001},
        {"live.webm", kSources + "ff -i b.wav -c:a libopus -live 1 live.webm", 12.0, 0.001},
        {"streamable.webm",
         kGst + kGstOpus + "webmmux streamable=true ! filesink location=streamable.webm",
         kGstSeconds, 0.001},
        // The first block at 5 s (shifted by the codec delay).
        {"offset.webm",
         kGst + "timestamp-offset=5000000000 " + kGstOpus +
             "webmmux streamable=true ! filesink location=offset.webm",
         kGstSeconds, 0.001},
        // With a Duration that says the same.
        {"gst.webm", kGst + kGstOpus + "webmmux ! filesink location=gst.webm", kGstSeconds, 0.001},
        // mkvmerge laces eight frames to a block: Xiph's lacing for frames
        // of noise, EBML's (sizes as biased differences) for a tone's.
        {"mkvmerge.webm", kSources + "mkvmerge -q -o mkvmerge.webm --webm b.opus", 12.0, 0.001,
         DropDuration},
        {"mkvmerge tone.webm", kSources + "mkvmerge -q -o 'mkvmerge tone.webm' --webm t.opus", 12.0,
         0.001, DropDuration},
    });
}

// A recording cut short, with a Duration or not, plays the blocks it holds
// whole.
TEST_F(MatroskaShapes, OpusCutShortPlaysWhatDecodes) {
    Measure({
        {"cut.webm", kSources + "ff -i b.wav -c:a libopus -f webm - | head -c 50000 > cut.webm",
         kDecoded, 0.001},
        {"cut with duration.webm",
         kSources + "ff -i b.wav -c:a libopus whole.webm && head -c 60000 whole.webm > "
                    "'cut with duration.webm'",
         kDecoded, 0.001},
    });
}

}  // namespace
}  // namespace kelvaron
