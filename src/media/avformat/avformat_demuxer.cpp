#include "media/avformat/avformat_demuxer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>

#include "media/bounds.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace kelvaron {
namespace {

constexpr int kIoBufferSize = 32 * 1024;
// libavformat guesses a container from the content by probing every demuxer
// over a growing read, by default up to 1 MiB; on bytes that are no media
// (random data, an archive) that cost 50-90 ms a file, and 32 KiB still 2 ms.
// Real media that libavformat reads and we do not are told within the first
// few kilobytes (kProbeHeadBytes, which the signature check mirrors).
constexpr auto kMaxProbeBytes = static_cast<unsigned>(kProbeHeadBytes);

// No single allocation of libavutil may be larger. Demuxers allocate what a
// header claims before reading it (a WAV's INFO tag of 2 GiB in a 72-byte
// file took 2.1 GB, zeroed); a claim beyond this fails as out of memory, and
// the demuxers go on without that tag or index. Real files need far less: the
// largest buffers are sample indexes, 24 bytes a packet.
constexpr std::size_t kMaxAllocation = 16 * 1024 * 1024;

// libavformat's log goes nowhere: a probe of bad input is expected to fail.
void SetUpOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_max_alloc(kMaxAllocation);
    });
}

// Demuxers that follow references to other files or the network, as FFmpeg
// 5.1 has them: hls and dash (playlists, manifests), concat (lists of files),
// imf (compositions), sdp (session descriptions); those that do their own I/O
// (AVFMT_NOFILE: image2 file patterns, rtsp, rtp, sap); and those of still
// pictures and text. A list of refused demuxers rather than one of allowed
// ones, so that every real media format libavformat reads still measures.
// Besides the list, opening through the context (what hls, dash and image2
// use) is refused (RefuseOpen), and nested contexts (concat, imf) may only use
// the "file" protocol.
bool IsRefusedDemuxer(const AVInputFormat& format) {
    if ((format.flags & AVFMT_NOFILE) != 0) {
        return true;
    }
    static constexpr std::array<std::string_view, 10> kRefused{
        "hls", "dash", "concat", "imf", "sdp", "image2pipe", "tty", "gif", "apng", "ico"};
    std::string_view names = format.name;
    while (!names.empty()) {
        const std::size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        if (std::find(kRefused.begin(), kRefused.end(), name) != kRefused.end() ||
            name.ends_with("_pipe")) {
            return true;
        }
        names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
    }
    return false;
}

// A container told from the content alone. Headerless raw streams (MPEG-4
// video, H.263, AMR, MP3) score low on any file that happens to hold a few of
// their start codes: shared libraries, archives and compiled units measured
// as days of video. A weak guess (below the score libavformat gives a match
// of the name alone) is taken only for a file named as that format's own,
// and never for MPEG audio: its frames have been searched for by hand before
// a file gets here (mp3_frames.h), and a weak guess of it made libavformat
// parse megabytes of random bytes named .mp3.
bool ConvincingGuess(const AVInputFormat& format, int score, const char* path) {
    if (score >= AVPROBE_SCORE_EXTENSION) {
        return true;
    }
    if (std::string_view(format.name) == "mp3") {
        return false;
    }
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    return format.extensions != nullptr && av_match_ext(name, format.extensions) != 0;
}

int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

}  // namespace

int Demuxer::FileReader::Read(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<FileReader*>(opaque);
    if (self->PastDeadline()) {
        return AVERROR_EXIT;
    }
    if (self->position >= self->end) {
        return AVERROR_EOF;
    }
    const std::int64_t room = self->end - self->position;
    const std::size_t wanted =
        room < size ? static_cast<std::size_t>(room) : static_cast<std::size_t>(size);
    const std::size_t got =
        self->file->ReadAt(self->position, std::span<std::uint8_t>(buffer, wanted));
    if (got == 0) {
        return AVERROR_EOF;
    }
    self->position += static_cast<std::int64_t>(got);
    return static_cast<int>(got);
}

std::int64_t Demuxer::FileReader::Seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<FileReader*>(opaque);
    const std::int64_t size = self->file->Size();
    if ((whence & AVSEEK_SIZE) != 0) {
        return size;
    }
    if (self->PastDeadline()) {
        return AVERROR_EXIT;
    }
    std::int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = self->position;
            break;
        case SEEK_END:
            base = size;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (offset > std::numeric_limits<std::int64_t>::max() - base || base + offset < 0) {
        return AVERROR(EINVAL);
    }
    self->position = base + offset;
    return self->position;
}

int Demuxer::FileReader::Interrupted(void* opaque) {
    return static_cast<FileReader*>(opaque)->PastDeadline() ? 1 : 0;
}

Demuxer::Demuxer(const MediaFile& file) : reader_{&file, file.Deadline()} {
    SetUpOnce();  // before the first allocation of libavutil
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) {
        return;
    }
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, &reader_, &FileReader::Read, nullptr,
                             &FileReader::Seek);
    if (io_ == nullptr) {
        av_free(buffer);
        return;
    }
    context_ = avformat_alloc_context();
    if (context_ == nullptr) {
        return;
    }
    context_->pb = io_;
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    context_->interrupt_callback.callback = &FileReader::Interrupted;
    context_->interrupt_callback.opaque = &reader_;
    context_->io_open = &RefuseOpen;
    context_->protocol_whitelist = av_strdup("file");
}

Demuxer::~Demuxer() {
    if (opened_) {
        avformat_close_input(&context_);
    } else {
        avformat_free_context(context_);
    }
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

bool Demuxer::Open(const char* url, const char* demuxerName) {
    if (context_ == nullptr || context_->protocol_whitelist == nullptr) {
        return false;
    }
    const AVInputFormat* format = demuxerName ? av_find_input_format(demuxerName) : nullptr;
    if (format == nullptr) {
        const int score = av_probe_input_buffer2(io_, &format, url, context_, 0, kMaxProbeBytes);
        if (score < 0 || format == nullptr || !ConvincingGuess(*format, score, url)) {
            return false;
        }
    }
    if (IsRefusedDemuxer(*format)) {
        return false;
    }
    // On a failure avformat_open_input frees the context (not our I/O).
    if (avformat_open_input(&context_, url, format, nullptr) < 0) {
        context_ = nullptr;
        return false;
    }
    opened_ = true;
    return true;
}

}  // namespace kelvaron
