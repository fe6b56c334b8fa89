#include "media/media_avformat.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <vector>

#include "media/media_headers.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace kelvaron {
namespace {

constexpr int kIoBufferSize = 32 * 1024;
// While packets are read to the end, a stretch this long that yields none
// ends the reading. A parser that never finds a frame header in what it reads
// keeps all of it (FFmpeg's MP3 parser held 4 GB of a file of zeros and took
// minutes over 20 GB); no real packet of a stream that states no length is
// near this size.
constexpr std::int64_t kMaxBytesWithoutPacket = 64 * 1024 * 1024;
constexpr std::int64_t kNoValue = std::numeric_limits<std::int64_t>::min();  // AV_NOPTS_VALUE

// Lengths are believed only when the file's bytes can hold them. No real
// stream holds fewer bytes a second than this (speech codecs at their lowest
// rate, a still picture as video: hundreds); a duration field of all ones, a
// damaged time base or frame count give lengths of millions of years in a few
// kilobytes.
constexpr std::int64_t kMinBytesPerSecond = 16;
// A stream's stated bitrate may be a nominal one (Vorbis, and VBR encoders at
// large) that silence undercuts by far: a stated length is believed up to this
// many times what the bytes hold at that rate.
constexpr std::int64_t kBitrateSlack = 8;
// While packets are read: consecutive packets of a stream further apart than
// this are a jump of its timestamps (a splice, a wrap, a damaged header), not
// a pause, and a packet that claims to last longer is not believed.
constexpr std::int64_t kMaxPacketGapMs = 10'000;

__extension__ typedef __int128 Wide;

// Whether bytes can hold ms milliseconds of a stream at bitsPerSecond (0:
// unknown), or at kMinBytesPerSecond.
bool BytesHold(std::int64_t bytes, std::int64_t ms, std::int64_t bitsPerSecond) {
    if (Wide{ms} * kMinBytesPerSecond > Wide{bytes} * 1000) {
        return false;
    }
    return bitsPerSecond <= 0 || Wide{ms} * bitsPerSecond <= Wide{bytes} * 8 * 1000 * kBitrateSlack;
}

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
// of the name alone) is taken only for a file named as that format's own.
bool ConvincingGuess(const AVInputFormat& format, int score, const char* path) {
    if (score >= AVPROBE_SCORE_EXTENSION) {
        return true;
    }
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    return format.extensions != nullptr && av_match_ext(name, format.extensions) != 0;
}

int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// Reads of the already opened file, through libavformat's custom I/O, so that
// the path is never handed to libavformat's protocols (no "file:" URL
// parsing of names with ':' or '?' in them, no second open).
// Reads end, as at the end of the file, at end. Past the deadline every read
// and seek fails: libavformat looks at its interrupt callback only between
// packets and in its own protocols, so a demuxer reading a header (chunk
// after chunk of a sparse file's holes) would otherwise run on for minutes.
struct FileReader {
    const MediaFile* file = nullptr;
    std::chrono::steady_clock::time_point deadline;
    std::int64_t position = 0;
    std::int64_t end = std::numeric_limits<std::int64_t>::max();
    bool timedOut = false;

    bool PastDeadline() {
        timedOut = timedOut || std::chrono::steady_clock::now() >= deadline;
        return timedOut;
    }

    static int Read(void* opaque, std::uint8_t* buffer, int size) {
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

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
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
};

int Interrupted(void* opaque) { return static_cast<FileReader*>(opaque)->PastDeadline() ? 1 : 0; }

// The custom I/O context and the demuxer, freed together.
class Demuxer {
public:
    Demuxer(const MediaFile& file, std::chrono::steady_clock::time_point deadline)
        : reader_{&file, deadline} {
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
        context_->interrupt_callback.callback = &Interrupted;
        context_->interrupt_callback.opaque = &reader_;
        context_->io_open = &RefuseOpen;
        context_->protocol_whitelist = av_strdup("file");
    }
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    ~Demuxer() {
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

    // Opens the file with the named demuxer, or the one libavformat's probe
    // finds; false for a refused demuxer or a failure.
    bool Open(const char* url, const char* demuxerName) {
        if (context_ == nullptr || context_->protocol_whitelist == nullptr) {
            return false;
        }
        const AVInputFormat* format = demuxerName ? av_find_input_format(demuxerName) : nullptr;
        if (format == nullptr) {
            const int score = av_probe_input_buffer2(io_, &format, url, context_, 0, 0);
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

    AVFormatContext* Context() const noexcept { return context_; }

    // Where the reads of the file have got to; libavformat may not have
    // looked at all of it yet.
    std::int64_t ReadPosition() const noexcept { return reader_.position; }
    // Reads from offset on find the end of the file.
    void EndReadsAt(std::int64_t offset) noexcept { reader_.end = offset; }
    // Whether the deadline has passed; what was read until then does not count.
    bool TimedOut() noexcept { return reader_.PastDeadline(); }

private:
    FileReader reader_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* context_ = nullptr;
    bool opened_ = false;
};

// An audio or video stream that plays: not a cover picture, not a still image
// (one frame alone), not audio at a rate no recording uses (a damaged header).
bool PlaysMedia(const AVStream& stream) {
    const AVMediaType type = stream.codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO) {
        return stream.codecpar->sample_rate <= 0 || stream.codecpar->sample_rate >= kMinSampleRate;
    }
    return type == AVMEDIA_TYPE_VIDEO &&
           (stream.disposition & (AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_STILL_IMAGE)) == 0 &&
           stream.nb_frames != 1;
}

std::int64_t ToMilliseconds(std::int64_t value, AVRational timeBase) {
    return av_rescale_q_rnd(value, timeBase, AVRational{1, 1000},
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// The longest length the container states for a playing stream, or for the
// whole file when no stream states one. Nothing when any of them is more than
// the file's bytes can hold.
std::optional<std::int64_t> StatedLength(const AVFormatContext& context,
                                         const std::vector<unsigned>& streams, std::int64_t bytes) {
    std::optional<std::int64_t> longest;
    const std::int64_t leastFrameBytes = std::string_view(context.iformat->name) == "avi" ? 8 : 1;
    for (const unsigned index : streams) {
        const AVStream& stream = *context.streams[index];
        std::int64_t duration = stream.duration;
        if (duration == kNoValue || duration <= 0) {
            continue;
        }
        // An Ogg Opus stream's granules count the pre-skip, which a player drops.
        if (stream.codecpar->codec_id == AV_CODEC_ID_OPUS &&
            std::string_view(context.iformat->name) == "ogg") {
            duration -= stream.codecpar->initial_padding;
        }
        const std::int64_t ms = ToMilliseconds(duration, stream.time_base);
        // Vorbis states a nominal bitrate: ten minutes of silence hold a
        // hundredth of it.
        const std::int64_t bitRate =
            stream.codecpar->codec_id == AV_CODEC_ID_VORBIS ? 0 : stream.codecpar->bit_rate;
        // A stated frame count must fit in the bytes too (each frame of an AVI
        // file is a chunk with a header of 8 bytes), and frames do not last
        // longer than packets may (a damaged frame rate).
        if (!BytesHold(bytes, ms, bitRate) ||
            (stream.nb_frames > 0 && (stream.nb_frames > bytes / leastFrameBytes ||
                                      ms / stream.nb_frames > kMaxPacketGapMs))) {
            return std::nullopt;
        }
        longest = std::max(longest.value_or(0), ms);
    }
    if (!longest && context.duration != kNoValue && context.duration > 0) {
        const std::int64_t ms = ToMilliseconds(context.duration, AVRational{1, AV_TIME_BASE});
        if (!BytesHold(bytes, ms, context.bit_rate)) {
            return std::nullopt;
        }
        longest = ms;
    }
    return longest;
}

// A packet's duration in its stream's time base when the packet says none but
// its bytes do: an ADTS frame (AAC in MPEG-TS, whose packets libavformat
// leaves without durations unless a decoder is opened).
std::int64_t DurationFromBytes(const AVStream& stream, const AVPacket& packet) {
    if (stream.codecpar->codec_id != AV_CODEC_ID_AAC || packet.data == nullptr) {
        return 0;
    }
    const auto frame =
        AdtsFrameSamples(packet.data, static_cast<std::size_t>(std::max(packet.size, 0)));
    if (!frame) {
        return 0;
    }
    return av_rescale_q(frame->count, AVRational{1, static_cast<int>(frame->rate)},
                        stream.time_base);
}

// Reads every packet to the end: the longest playing stream, summed over its
// stretches of packets that follow one another (from a stretch's first
// timestamp to the end of its last packet). Streams that appear only while
// reading (containers without a header: FLV, MPEG program streams) are judged
// as they appear. A packet without a timestamp follows the one before it.
// Nothing when the deadline passes. A long stretch without packets
// (kMaxBytesWithoutPacket) counts as the end of the file.
std::optional<std::int64_t> LengthFromPackets(Demuxer& demux, std::int64_t bytes) {
    AVFormatContext& context = *demux.Context();
    const auto allowNextStretch = [&] {
        const std::int64_t at = demux.ReadPosition();
        demux.EndReadsAt(at > std::numeric_limits<std::int64_t>::max() - kMaxBytesWithoutPacket
                             ? std::numeric_limits<std::int64_t>::max()
                             : at + kMaxBytesWithoutPacket);
    };
    struct Span {
        bool plays = false;
        std::int64_t maxGap = 0;  // kMaxPacketGapMs in the stream's time base
        std::int64_t played = 0;  // the stretches before the current one
        std::int64_t first = kNoValue;
        std::int64_t end = kNoValue;
        std::int64_t next = kNoValue;  // where a packet without a timestamp starts
        std::int64_t lastDts = kNoValue;
        std::int64_t step = 0;  // the last gap between two packets
    };
    // Timestamps beyond kMaxTime are damaged; with gaps of at most kMaxStep
    // (a time base of tiny ticks) the sums below stay within 64 bits.
    constexpr std::int64_t kMaxTime = std::int64_t{1} << 61;
    constexpr std::int64_t kMaxStep = std::int64_t{1} << 59;
    std::vector<Span> spans;
    const auto track = [&](unsigned index) -> Span& {
        while (spans.size() <= index) {
            AVStream& stream = *context.streams[spans.size()];
            const bool plays = PlaysMedia(stream);
            // Rounded down: in a time base whose tick is longer (a damaged
            // frame rate) every gap is a jump and no duration is believed.
            const std::int64_t maxGap = av_rescale_q_rnd(kMaxPacketGapMs, AVRational{1, 1000},
                                                         stream.time_base, AV_ROUND_DOWN);
            spans.push_back({plays, std::clamp<std::int64_t>(maxGap, 0, kMaxStep)});
            stream.discard = plays ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        return spans[index];
    };
    if (context.nb_streams > 0) {
        track(context.nb_streams - 1);
    }
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) {
        return std::nullopt;
    }
    const auto usable = [](std::int64_t t) {
        return t != kNoValue && t > -kMaxTime && t < kMaxTime;
    };
    int result = 0;
    allowNextStretch();
    while ((result = av_read_frame(&context, packet)) >= 0) {
        allowNextStretch();
        if (packet->stream_index < 0 ||
            static_cast<unsigned>(packet->stream_index) >= context.nb_streams) {
            av_packet_unref(packet);
            continue;
        }
        const AVStream& stream = *context.streams[packet->stream_index];
        Span& span = track(static_cast<unsigned>(packet->stream_index));
        const bool hasDts = usable(packet->dts);
        if (hasDts) {
            if (span.lastDts != kNoValue && packet->dts > span.lastDts &&
                packet->dts - span.lastDts <= span.maxGap) {
                span.step = packet->dts - span.lastDts;
            }
            span.lastDts = packet->dts;
        }
        // A packet without a duration (video in FLV or MPEG-PS) lasts as long
        // as the gap before it.
        std::int64_t duration = packet->duration > 0 ? packet->duration : 0;
        if (duration == 0) {
            duration = DurationFromBytes(stream, *packet);
        }
        const bool knownDuration = duration > 0;
        if (duration == 0) {
            duration = span.step;
        }
        if (duration > span.maxGap) {
            duration = 0;
        }
        // Decoding times where there are any: presentation times may be missing
        // on some packets, and mixing the two shifts the span by the reorder delay.
        std::int64_t time = hasDts ? packet->dts : usable(packet->pts) ? packet->pts : kNoValue;
        if (time == kNoValue && knownDuration) {
            time = span.next;
        }
        if (time != kNoValue) {
            if (span.first == kNoValue) {
                span.first = time;
                span.end = time + duration;
            } else if (time < span.first - span.maxGap || time > span.end + span.maxGap) {
                span.played = std::min(span.played + (span.end - span.first), kMaxTime);
                span.first = time;
                span.end = time + duration;
            } else {
                span.first = std::min(span.first, time);
                span.end = std::max(span.end, time + duration);
            }
            span.next = time + duration;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (result == AVERROR_EXIT || demux.TimedOut()) {
        return std::nullopt;
    }
    std::optional<std::int64_t> longest;
    for (unsigned index = 0; index < spans.size(); ++index) {
        const Span& span = spans[index];
        if (span.plays && span.first != kNoValue) {
            const std::int64_t played = span.played + (span.end - span.first);
            if (played > 0) {
                longest = std::max(longest.value_or(0),
                                   ToMilliseconds(played, context.streams[index]->time_base));
            }
        }
    }
    if (longest && !BytesHold(bytes, *longest, 0)) {
        return std::nullopt;
    }
    return longest;
}

bool Starts(const std::uint8_t* head, std::size_t size, std::size_t at, std::string_view text) {
    return size >= at + text.size() && std::memcmp(head + at, text.data(), text.size()) == 0;
}

}  // namespace

const char* DemuxerForHead(const std::uint8_t* head, std::size_t size) {
    static constexpr std::array<std::uint8_t, 8> kAsf{0x30, 0x26, 0xB2, 0x75,
                                                      0x8E, 0x66, 0xCF, 0x11};
    static constexpr std::array<std::uint8_t, 4> kEbml{0x1A, 0x45, 0xDF, 0xA3};
    if (Starts(head, size, 4, "ftyp")) {
        return "mov";
    }
    if (Starts(head, size, 0, "OggS")) {
        return "ogg";
    }
    if (size >= kEbml.size() && std::memcmp(head, kEbml.data(), kEbml.size()) == 0) {
        return "matroska";
    }
    if (Starts(head, size, 0, "FORM") &&
        (Starts(head, size, 8, "AIFF") || Starts(head, size, 8, "AIFC"))) {
        return "aiff";
    }
    if (size >= kAsf.size() && std::memcmp(head, kAsf.data(), kAsf.size()) == 0) {
        return "asf";
    }
    if (Starts(head, size, 0, "RIFF") && Starts(head, size, 8, "AVI ")) {
        return "avi";
    }
    // The pack header of an MPEG program stream (also VOB): libavformat's
    // probe scores a short one too low to be taken from its content alone.
    if (Starts(head, size, 0, std::string_view("\0\0\1\xBA", 4))) {
        return "mpeg";
    }
    return nullptr;
}

std::optional<std::int64_t> AvformatLengthMilliseconds(
    const MediaFile& file, const std::filesystem::path& path, const char* demuxer,
    std::chrono::steady_clock::time_point deadline, bool readPackets) {
    SetUpOnce();
    Demuxer demux(file, deadline);
    if (!demux.Open(path.c_str(), demuxer) || demux.TimedOut()) {
        return std::nullopt;
    }
    AVFormatContext& context = *demux.Context();
    std::vector<unsigned> streams;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        if (PlaysMedia(*context.streams[i])) {
            streams.push_back(i);
        }
    }
    // A container without a header may show its streams only in its packets.
    if (streams.empty() && (context.ctx_flags & AVFMTCTX_NOHEADER) == 0) {
        return std::nullopt;
    }
    if (!readPackets) {
        if (auto stated = StatedLength(context, streams, file.Size())) {
            return stated;
        }
    }
    return LengthFromPackets(demux, file.Size());
}

}  // namespace kelvaron
