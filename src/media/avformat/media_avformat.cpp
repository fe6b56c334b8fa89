#include "media/avformat/media_avformat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "media/avformat/avformat_demuxer.h"
#include "media/bounds.h"
#include "media/bytes.h"
#include "media/formats/adts/adts_frames.h"
#include "media/played_stretches.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace kelvaron {
namespace {

// While packets are read to the end, a stretch this long that yields none
// ends the reading. A parser that never finds a frame header in what it reads
// keeps all of it (FFmpeg's MP3 parser held 4 GB of a file of zeros and took
// minutes over 20 GB); no real packet of a stream that states no length is
// near this size.
constexpr std::int64_t kMaxBytesWithoutPacket = 64 * 1024 * 1024;
constexpr std::int64_t kNoValue = std::numeric_limits<std::int64_t>::min();  // AV_NOPTS_VALUE

// The fewest bytes a second of a stream can take: a codec of a fixed number of
// bits a sample (PCM, ADPCM) takes them for every sample of every channel,
// whatever its header says of the length (a damaged frame count in a CAF
// made 13 hours of 3 s); any other at least kMinBytesPerSecond.
std::int64_t LeastBytesPerSecond(const AVCodecParameters& codec) {
    int bits = av_get_bits_per_sample(codec.codec_id);
    // Some (16- and 24-bit floats) are sized by their header: the smaller.
    if (codec.bits_per_coded_sample > 0) {
        bits = std::min(bits, codec.bits_per_coded_sample);
    }
    const std::int64_t channels = codec.ch_layout.nb_channels;
    if (codec.codec_type != AVMEDIA_TYPE_AUDIO || bits <= 0 || channels <= 0 ||
        codec.sample_rate < kMinSampleRate) {
        return kMinBytesPerSecond;
    }
    return std::max<std::int64_t>(kMinBytesPerSecond, codec.sample_rate * channels * bits / 8);
}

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
        if (!BytesHold(bytes, ms, bitRate, LeastBytesPerSecond(*stream.codecpar)) ||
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

// Timestamps beyond kMaxTime are damaged; with gaps of at most kMaxStep (a
// time base of tiny ticks) the sums below stay within 64 bits.
constexpr std::int64_t kMaxTime = std::int64_t{1} << 61;
constexpr std::int64_t kMaxStep = std::int64_t{1} << 59;

bool Usable(std::int64_t time) { return time != kNoValue && time > -kMaxTime && time < kMaxTime; }

// What one stream has played so far while its packets are read, in its time
// base: the stretches of packets that follow one another, each from its first
// timestamp to the end of its last packet. A packet without a timestamp
// follows the one before it.
class StreamSpan {
public:
    // Streams that do not play are not read at all.
    explicit StreamSpan(AVStream& stream)
        : plays_(PlaysMedia(stream)), maxGap_(MaxGap(stream)), stretches_(maxGap_) {
        stream.discard = plays_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }

    void Add(const AVStream& stream, const AVPacket& packet) {
        const bool hasDts = Usable(packet.dts);
        if (hasDts) {
            if (lastDts_ != kNoValue && packet.dts > lastDts_ && packet.dts - lastDts_ <= maxGap_) {
                step_ = packet.dts - lastDts_;
            }
            lastDts_ = packet.dts;
        }
        // A packet without a duration (video in FLV or MPEG-PS) lasts as long
        // as the gap before it.
        std::int64_t duration = packet.duration > 0 ? packet.duration : 0;
        if (duration == 0) {
            duration = DurationFromBytes(stream, packet);
        }
        const bool knownDuration = duration > 0;
        if (duration == 0) {
            duration = step_;
        }
        if (duration > maxGap_) {
            duration = 0;
        }
        // Decoding times where there are any: presentation times may be missing
        // on some packets, and mixing the two shifts the span by the reorder delay.
        std::int64_t time = hasDts ? packet.dts : Usable(packet.pts) ? packet.pts : kNoValue;
        if (time == kNoValue && knownDuration) {
            time = stretches_.Next();
        }
        if (time != kNoValue) {
            stretches_.Extend(time, duration);
        }
    }

    bool Plays() const noexcept { return plays_; }

    // The time played, 0 for a stream that does not play or has no timed packet.
    std::int64_t Played() const { return plays_ ? stretches_.Played() : 0; }

private:
    // kMaxPacketGapMs in the stream's time base. Rounded down: in a time base
    // whose tick is longer (a damaged frame rate) every gap is a jump and no
    // duration is believed.
    static std::int64_t MaxGap(const AVStream& stream) {
        const std::int64_t maxGap =
            av_rescale_q_rnd(kMaxPacketGapMs, AVRational{1, 1000}, stream.time_base, AV_ROUND_DOWN);
        return std::clamp<std::int64_t>(maxGap, 0, kMaxStep);
    }

    bool plays_ = false;
    std::int64_t maxGap_ = 0;
    PlayedStretches stretches_;
    std::int64_t lastDts_ = kNoValue;
    std::int64_t step_ = 0;  // the last gap between two packets
};

// Reads the packets of the playing streams in file order: how long the
// longest of them has played so far (StreamSpan), and how many bytes their
// packets held. Streams that appear only while reading (containers without a
// header: FLV, MPEG program streams) are judged as they appear. A long
// stretch without packets (kMaxBytesWithoutPacket) counts as the end of the
// file.
class PacketReading {
public:
    explicit PacketReading(Demuxer& demux)
        : demux_(demux), context_(*demux.Context()), packet_(av_packet_alloc()) {
        if (context_.nb_streams > 0) {
            Track(context_.nb_streams - 1);
        }
        AllowNextStretch();
    }
    PacketReading(const PacketReading&) = delete;
    PacketReading& operator=(const PacketReading&) = delete;
    ~PacketReading() { av_packet_free(&packet_); }

    // Reads up to count more packets; false once the file has ended or
    // failed.
    bool Read(std::int64_t count) {
        if (packet_ == nullptr) {
            result_ = AVERROR(ENOMEM);
            return false;
        }
        for (; count > 0 && result_ >= 0; --count) {
            result_ = av_read_frame(&context_, packet_);
            if (result_ < 0) {
                break;
            }
            AllowNextStretch();
            if (packet_->stream_index >= 0 &&
                static_cast<unsigned>(packet_->stream_index) < context_.nb_streams) {
                const auto index = static_cast<unsigned>(packet_->stream_index);
                StreamSpan& span = Track(index);
                span.Add(*context_.streams[index], *packet_);
                if (span.Plays()) {
                    packetBytes_ += std::max(packet_->size, 0);
                }
            }
            av_packet_unref(packet_);
        }
        return result_ >= 0;
    }

    // The longest stream's time so far in milliseconds (0 when none has a
    // timed packet). Nothing when the reading failed or ran out of time, or
    // when a stream has played longer than the file's bytes hold at the
    // fewest bytes a second its codec takes.
    std::optional<std::int64_t> Played(std::int64_t bytes) {
        if (packet_ == nullptr || result_ == AVERROR_EXIT || demux_.TimedOut()) {
            return std::nullopt;
        }
        std::int64_t longest = 0;
        for (unsigned index = 0; index < spans_.size(); ++index) {
            const AVStream& stream = *context_.streams[index];
            const std::int64_t ms = ToMilliseconds(spans_[index].Played(), stream.time_base);
            if (!BytesHold(bytes, ms, 0, LeastBytesPerSecond(*stream.codecpar))) {
                return std::nullopt;
            }
            longest = std::max(longest, ms);
        }
        return longest;
    }

    // What the playing streams' packets held so far.
    std::int64_t PacketBytes() const noexcept { return packetBytes_; }

private:
    StreamSpan& Track(unsigned index) {
        while (spans_.size() <= index) {
            spans_.emplace_back(*context_.streams[spans_.size()]);
        }
        return spans_[index];
    }
    void AllowNextStretch() {
        const std::int64_t at = demux_.ReadPosition();
        demux_.EndReadsAt(at > std::numeric_limits<std::int64_t>::max() - kMaxBytesWithoutPacket
                              ? std::numeric_limits<std::int64_t>::max()
                              : at + kMaxBytesWithoutPacket);
    }

    Demuxer& demux_;
    AVFormatContext& context_;
    AVPacket* packet_ = nullptr;
    std::vector<StreamSpan> spans_;
    std::int64_t packetBytes_ = 0;
    int result_ = 0;
};

// The length of the packets read to the end (PacketReading::Played); nothing
// for none.
std::optional<std::int64_t> LengthToTheEnd(PacketReading& reading, std::int64_t bytes) {
    while (reading.Read(std::numeric_limits<std::int64_t>::max())) {
    }
    const auto played = reading.Played(bytes);
    if (!played || *played <= 0) {
        return std::nullopt;
    }
    return played;
}

// The first packets a thin stated length is checked against: enough for a
// second or more of any stream.
constexpr std::int64_t kConfirmingPackets = 64;

// Whether the first packets read confirm a stated length: the file's bytes
// hold it at the bytes a second those packets show (kBitrateSlack times over,
// as a stream may grow quieter). A damaged duration or frame count of a codec
// that compresses silence to nearly nothing (WavPack, FLAC in other
// containers, video) left a few hundred kilobytes claiming hours.
bool FirstPacketsConfirm(PacketReading& reading, std::int64_t stated, std::int64_t bytes) {
    const auto played = reading.Played(bytes);
    return played && *played > 0 && reading.PacketBytes() > 0 &&
           Wide{stated} * reading.PacketBytes() <= Wide{bytes} * *played * kBitrateSlack;
}

// The length of a tracker module's song (MOD, XM, IT, S3M and their kin,
// which libavformat reads through libopenmpt): the demuxer states it, worked
// out from the patterns and orders as the module is loaded. Its one stream is
// the 32-bit float PCM libopenmpt renders from a few kilobytes of notes and
// samples, which no bytes-hold check fits, and reading its packets would
// render the whole song (up to a second a file). Nothing for a song of no
// length.
std::optional<std::int64_t> TrackerLength(const AVFormatContext& context) {
    if (context.nb_streams != 1) {
        return std::nullopt;
    }
    const AVStream& stream = *context.streams[0];
    if (stream.duration == kNoValue || stream.duration <= 0) {
        return std::nullopt;
    }
    const std::int64_t ms = ToMilliseconds(stream.duration, stream.time_base);
    return ms > 0 ? std::optional<std::int64_t>(ms) : std::nullopt;
}

}  // namespace

std::optional<std::int64_t> LinkedAvformatLengthMilliseconds(const MediaFile& file,
                                                             const std::filesystem::path& path,
                                                             const char* demuxer,
                                                             bool readPackets) {
    Demuxer demux(file);
    if (!demux.Open(path.c_str(), demuxer) || demux.TimedOut()) {
        return std::nullopt;
    }
    AVFormatContext& context = *demux.Context();
    if (std::string_view(context.iformat->name) == "libopenmpt") {
        return TrackerLength(context);
    }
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
    std::optional<std::int64_t> stated;
    if (!readPackets) {
        stated = StatedLength(context, streams, file.Size());
    }
    if (stated && !ThinStream(file.Size(), *stated)) {
        return stated;
    }
    PacketReading reading(demux);
    if (stated) {
        if (!reading.Read(kConfirmingPackets)) {
            return LengthToTheEnd(reading, file.Size());  // all of it read
        }
        if (FirstPacketsConfirm(reading, *stated, file.Size())) {
            return stated;
        }
    }
    // Every packet is read to the end. The file, borrowed from its owner,
    // was opened marked for reads here and there, which the owner's own
    // scans alone take back.
    file.ExpectReads(MediaFile::ReadPattern::kWholeFile);
    return LengthToTheEnd(reading, file.Size());
}

}  // namespace kelvaron
