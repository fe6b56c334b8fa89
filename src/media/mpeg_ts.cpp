#include "media/mpeg_ts.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <span>
#include <vector>

#include "media/file_window.h"
#include "media/formats/adts/adts_frames.h"
#include "media/formats/mpeg_audio/mpeg_audio_header.h"
#include "media/media_headers.h"
#include "media/played_stretches.h"

namespace kelvaron {
namespace {

constexpr std::int64_t kPacket = 188;
constexpr std::uint8_t kSync = 0x47;
// Packets read from the start for the program tables before giving up.
constexpr std::int64_t kMaxTablePackets = 20'000;
// The payload of one audio PES packet; real ones are a few kilobytes.
constexpr std::size_t kMaxAudioPes = 1024 * 1024;
constexpr std::int64_t kTicksPerSecond = 90'000;
// Consecutive timestamps further apart than this are a jump (a splice, a
// damaged header), not a pause: the stretches on either side count apart.
constexpr std::int64_t kMaxGap = 10 * kTicksPerSecond;
constexpr std::int64_t kWrap = std::int64_t{1} << 33;
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

// Where the packets lie: every stride bytes, the first at offset.
struct Layout {
    std::int64_t stride = kPacket;
    std::int64_t offset = 0;
};

std::optional<Layout> FindLayout(const MediaFile& file) {
    std::array<std::uint8_t, 204 * 8> head{};
    const std::size_t got = file.ReadAt(0, head);
    for (const Layout layout : {Layout{188, 0}, Layout{192, 4}, Layout{204, 0}}) {
        const std::int64_t packets =
            (static_cast<std::int64_t>(got) - layout.offset) / layout.stride;
        // Two packets at the least, all of the first eight (or of the file).
        if (packets < 2 || (packets < 8 && got == head.size())) {
            continue;
        }
        bool synced = true;
        for (std::int64_t k = 0; k < std::min<std::int64_t>(packets, 8) && synced; ++k) {
            synced = head[static_cast<std::size_t>(layout.offset + k * layout.stride)] == kSync;
        }
        if (synced) {
            return layout;
        }
    }
    return std::nullopt;
}

enum class Kind { kVideo, kAdts, kMpegAudio };

std::optional<Kind> KindOf(std::uint8_t streamType) {
    switch (streamType) {
        case 0x01:  // MPEG-1 video
        case 0x02:  // MPEG-2 video
        case 0x10:  // MPEG-4 part 2 video
        case 0x1B:  // H.264
        case 0x24:  // HEVC
            return Kind::kVideo;
        case 0x0F:
            return Kind::kAdts;
        case 0x03:
        case 0x04:
            return Kind::kMpegAudio;
        default:
            return std::nullopt;
    }
}

// One transport packet's header fields and payload.
struct Packet {
    int pid = 0;
    bool unitStart = false;
    std::span<const std::uint8_t> payload;
};

// Nothing for a packet out of sync, with a transport error, scrambled, or
// with an adaptation field longer than the packet.
std::optional<Packet> ReadPacket(std::span<const std::uint8_t> p) {
    if (p.size() < kPacket || p[0] != kSync || (p[1] & 0x80) != 0 || (p[3] & 0xC0) != 0) {
        return std::nullopt;
    }
    Packet packet;
    packet.pid = (p[1] & 0x1F) << 8 | p[2];
    packet.unitStart = (p[1] & 0x40) != 0;
    const int control = (p[3] >> 4) & 3;
    std::size_t start = 4;
    if ((control & 2) != 0) {
        start += 1 + std::size_t{p[4]};
        if (start > kPacket) {
            return std::nullopt;
        }
    }
    if ((control & 1) != 0) {
        packet.payload = p.subspan(start, static_cast<std::size_t>(kPacket) - start);
    }
    return packet;
}

// The section that starts in a unit-start payload, when it lies wholly in it:
// the table id and the bytes after the section length up to the checksum.
std::optional<std::span<const std::uint8_t>> Section(std::span<const std::uint8_t> payload,
                                                     std::uint8_t tableId) {
    if (payload.empty() || std::size_t{payload[0]} + 1 + 3 > payload.size()) {
        return std::nullopt;
    }
    const auto s = payload.subspan(1 + std::size_t{payload[0]});
    const std::size_t length = (std::size_t{s[1]} & 0x0F) << 8 | s[2];
    // The fixed header of five bytes and the checksum of four.
    if (s[0] != tableId || length < 9 || 3 + length > s.size()) {
        return std::nullopt;
    }
    return s.subspan(8, length - 9);
}

std::int64_t Timestamp(const std::uint8_t* p) {
    return std::int64_t{(p[0] >> 1) & 7} << 30 | std::int64_t{p[1]} << 22 |
           std::int64_t{p[2] >> 1} << 15 | std::int64_t{p[3]} << 7 | std::int64_t{p[4] >> 1};
}

// The 90 kHz ticks of the audio frames a PES packet's payload holds, each
// frame's rounded as libavformat's packets have them; 0 when it holds none.
std::int64_t AudioTicks(Kind kind, std::span<const std::uint8_t> bytes) {
    std::int64_t ticks = 0;
    std::size_t at = 0;
    if (kind == Kind::kAdts) {
        while (at + 7 <= bytes.size()) {
            const auto frame = AdtsFrameSamples(&bytes[at], bytes.size() - at);
            if (!frame) {
                break;
            }
            ticks += (frame->count * kTicksPerSecond * 2 + frame->rate) / (2 * frame->rate);
            at += (std::size_t{bytes[at + 3]} & 3) << 11 | std::size_t{bytes[at + 4]} << 3 |
                  std::size_t{bytes[at + 5]} >> 5;
        }
    } else {
        while (at + 4 <= bytes.size()) {
            const auto frame = ReadMpegAudioHeader(&bytes[at]);
            if (!frame) {
                break;
            }
            ticks += frame->samples * kTicksPerSecond / frame->rate;
            at += static_cast<std::size_t>(frame->bytes);
        }
    }
    return ticks;
}

// What one stream has played: its stretches of PES packets that follow one
// another, each from its first timestamp to the end of its last packet.
class Stream {
public:
    explicit Stream(Kind kind) : kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

    // A PES packet begins: the one before it is complete.
    void Begin(std::int64_t time) {
        Finish();
        time_ = time == kNone ? kNone : Unwrapped(time);
        open_ = true;
        payload_.clear();
    }

    // Payload bytes of the current PES packet; false when there are too many.
    bool Take(std::span<const std::uint8_t> bytes) {
        if (!open_ || kind_ == Kind::kVideo) {
            return true;
        }
        payload_.insert(payload_.end(), bytes.begin(), bytes.end());
        return payload_.size() <= kMaxAudioPes;
    }

    // The ticks played, the last PES packet included.
    std::int64_t Played() {
        Finish();
        return stretches_.Played();
    }

private:
    std::int64_t Unwrapped(std::int64_t time) {
        if (last_ != kNone && time + wraps_ < last_ - kWrap / 2) {
            wraps_ += kWrap;
        }
        last_ = time + wraps_;
        return last_;
    }

    void Finish() {
        if (!open_) {
            return;
        }
        open_ = false;
        if (time_ != kNone) {
            if (lastTime_ != kNone && time_ > lastTime_ && time_ - lastTime_ <= kMaxGap) {
                step_ = time_ - lastTime_;
            }
            lastTime_ = time_;
        }
        const std::int64_t ticks = kind_ == Kind::kVideo ? 0 : AudioTicks(kind_, payload_);
        std::int64_t duration = ticks > 0 ? ticks : step_;
        if (duration > kMaxGap) {
            duration = 0;
        }
        std::int64_t time = time_;
        if (time == kNone && ticks > 0) {
            time = stretches_.Next();
        }
        if (time != kNone) {
            stretches_.Extend(time, duration);
        }
    }

    Kind kind_;
    bool open_ = false;
    std::int64_t time_ = kNone;  // of the current PES packet
    std::vector<std::uint8_t> payload_;
    std::int64_t last_ = kNone;  // the last timestamp, unwrapped
    std::int64_t wraps_ = 0;
    std::int64_t lastTime_ = kNone;
    std::int64_t step_ = 0;  // the last gap between two timestamps
    PlayedStretches stretches_{kMaxGap};
};

// Walks the packets of the file in order.
class PacketWalk {
public:
    PacketWalk(const MediaFile& file, Layout layout, std::chrono::steady_clock::time_point deadline)
        : window_(file, deadline), layout_(layout) {}

    // The next packet; nothing at the end (a last packet cut short included)
    // or when one cannot be read (failed set).
    std::optional<Packet> Next() {
        const std::int64_t at = layout_.offset + index_ * layout_.stride;
        if (at + kPacket > window_.Size()) {
            return std::nullopt;
        }
        const auto bytes = window_.At(at, static_cast<std::size_t>(kPacket));
        auto packet = bytes.empty() ? std::nullopt : ReadPacket(bytes);
        failed_ = !packet;
        ++index_;
        return packet;
    }
    bool Failed() const noexcept { return failed_; }
    std::int64_t Count() const noexcept { return index_; }

private:
    FileWindow window_;
    Layout layout_;
    std::int64_t index_ = 0;
    bool failed_ = false;
};

// The elementary streams of every program, by PID, from the program tables
// near the start; nothing when a table cannot be read, a stream is of a type
// not read here, or no program lists any.
std::optional<std::map<int, Kind>> ReadPrograms(const MediaFile& file, Layout layout,
                                                std::chrono::steady_clock::time_point deadline) {
    PacketWalk walk(file, layout, deadline);
    std::map<int, bool> tables;  // PMT PIDs, and whether each has been read
    std::map<int, Kind> streams;
    while (walk.Count() < kMaxTablePackets) {
        const auto packet = walk.Next();
        if (!packet) {
            return std::nullopt;
        }
        if (!packet->unitStart) {
            continue;
        }
        if (packet->pid == 0 && tables.empty()) {
            const auto pat = Section(packet->payload, 0x00);
            if (!pat) {
                return std::nullopt;
            }
            for (std::size_t at = 0; at + 4 <= pat->size(); at += 4) {
                const int program = (*pat)[at] << 8 | (*pat)[at + 1];
                if (program != 0) {
                    tables[((*pat)[at + 2] & 0x1F) << 8 | (*pat)[at + 3]] = false;
                }
            }
            if (tables.empty()) {
                return std::nullopt;
            }
            continue;
        }
        const auto table = tables.find(packet->pid);
        if (table == tables.end() || table->second) {
            continue;
        }
        const auto pmt = Section(packet->payload, 0x02);
        if (!pmt || pmt->size() < 4) {
            return std::nullopt;
        }
        std::size_t at = 4 + ((std::size_t{(*pmt)[2]} & 0x0F) << 8 | (*pmt)[3]);
        while (at + 5 <= pmt->size()) {
            const auto kind = KindOf((*pmt)[at]);
            if (!kind) {
                return std::nullopt;
            }
            streams.emplace(((*pmt)[at + 1] & 0x1F) << 8 | (*pmt)[at + 2], *kind);
            at += 5 + ((std::size_t{(*pmt)[at + 3]} & 0x0F) << 8 | (*pmt)[at + 4]);
        }
        table->second = true;
        if (std::all_of(tables.begin(), tables.end(), [](const auto& t) { return t.second; })) {
            return streams.empty() ? std::nullopt : std::optional(streams);
        }
    }
    return std::nullopt;
}

// A PES packet's header at the start of a payload: its timestamp (the
// decoding time where there is one) and where its data begins; nothing when
// the header does not fit in this first transport packet.
struct PesStart {
    std::int64_t time = kNone;
    std::size_t data = 0;
};
std::optional<PesStart> ReadPesStart(std::span<const std::uint8_t> p) {
    if (p.size() < 6 || p[0] != 0 || p[1] != 0 || p[2] != 1) {
        return std::nullopt;
    }
    const std::uint8_t id = p[3];
    // Stream ids whose packets have no header extension.
    if (id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xFF ||
        id == 0xF2 || id == 0xF8) {
        return PesStart{kNone, 6};
    }
    if (p.size() < 9 || p.size() < 9 + std::size_t{p[8]}) {
        return std::nullopt;
    }
    PesStart pes;
    pes.data = 9 + std::size_t{p[8]};
    const int flags = p[7] >> 6;
    if (flags == 2 && p[8] >= 5) {
        pes.time = Timestamp(&p[9]);
    } else if (flags == 3 && p[8] >= 10) {
        pes.time = Timestamp(&p[14]);
    }
    return pes;
}

}  // namespace

bool LooksLikeMpegTs(const MediaFile& file) { return FindLayout(file).has_value(); }

std::optional<std::int64_t> MpegTsLengthMilliseconds(
    const MediaFile& file, std::chrono::steady_clock::time_point deadline) {
    const auto layout = FindLayout(file);
    if (!layout) {
        return std::nullopt;
    }
    const auto programs = ReadPrograms(file, *layout, deadline);
    if (!programs) {
        return std::nullopt;
    }
    std::map<int, Stream> streams;
    for (const auto& [pid, kind] : *programs) {
        streams.emplace(pid, Stream(kind));
    }
    PacketWalk walk(file, *layout, deadline);
    while (const auto packet = walk.Next()) {
        const auto stream = streams.find(packet->pid);
        if (stream == streams.end()) {
            continue;
        }
        auto payload = packet->payload;
        if (packet->unitStart) {
            const auto pes = ReadPesStart(payload);
            if (!pes) {
                return std::nullopt;
            }
            stream->second.Begin(pes->time);
            payload = payload.subspan(pes->data);
        }
        if (!stream->second.Take(payload)) {
            return std::nullopt;
        }
    }
    if (walk.Failed()) {
        return std::nullopt;
    }
    std::int64_t longest = 0;
    for (auto& [pid, stream] : streams) {
        longest = std::max(longest, stream.Played());
    }
    const std::int64_t ms = (longest + 45) / 90;  // rounded to nearest, halves up
    // No real stream holds fewer than 16 bytes a second.
    if (ms <= 0 || ms / 1000 > file.Size() / 16) {
        return std::nullopt;
    }
    return ms;
}

}  // namespace kelvaron
