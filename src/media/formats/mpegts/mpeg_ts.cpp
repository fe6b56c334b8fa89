#include "media/formats/mpegts/mpeg_ts.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "media/bounds.h"
#include "media/formats/adts/adts_frames.h"
#include "media/formats/mpeg_audio/mpeg_audio_header.h"
#include "media/formats/mpegts/ts_packets.h"
#include "media/played_stretches.h"

namespace kelvaron {
namespace {

using namespace mpegts;

// The payload of one audio PES packet; real ones are a few kilobytes.
constexpr std::size_t kMaxAudioPes = 1024 * 1024;
constexpr std::int64_t kTicksPerSecond = 90'000;
// Consecutive timestamps further apart than this are a jump (a splice, a
// damaged header), not a pause: the stretches on either side count apart.
constexpr std::int64_t kMaxGap = kMaxPacketGapMs * kTicksPerSecond / 1000;
// Decoding times of one stream only rise; presentation times (all that some
// video streams carry) go back by a few frames of reordering. A time further
// back than this from the packet before is a clock that restarted.
constexpr std::int64_t kMaxBack = kTicksPerSecond;
constexpr std::int64_t kWrap = std::int64_t{1} << 33;
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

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
    PlayedStretches stretches_{kMaxGap, kMaxBack};
};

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

namespace {

// What the packets from index on have played while one set of program tables
// is in force: the longest stream's ticks, and the index of the packet whose
// table changes the programs (-1 at the end of the file).
struct Part {
    std::int64_t ticks = 0;
    std::int64_t next = -1;
};

std::optional<Part> ReadPart(const MediaFile& file, Layout layout, std::int64_t index) {
    auto read = ReadPrograms(file, layout, index);
    if (!read) {
        return std::nullopt;
    }
    Programs& programs = *read;
    std::map<int, Stream> streams;
    for (const auto& [pid, kind] : programs.Streams()) {
        streams.emplace(pid, Stream(kind));
    }
    Part part;
    PacketWalk walk(file, layout, index);
    while (const auto packet = walk.Next()) {
        // Tables before the ones read (a map ahead of its association
        // table) change nothing: each part ends past the tables it read.
        if (walk.Index() > programs.end && programs.ChangedBy(*packet)) {
            part.next = walk.Index() - 1;
            break;
        }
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
    for (auto& [pid, stream] : streams) {
        part.ticks = std::max(part.ticks, stream.Played());
    }
    return part;
}

}  // namespace

std::optional<std::int64_t> MpegTsLengthMilliseconds(const MediaFile& file) {
    const auto layout = FindLayout(file);
    if (!layout) {
        return std::nullopt;
    }
    // Every packet is read, to the file's end.
    file.ExpectReads(MediaFile::ReadPattern::kWholeFile);
    // The parts of a file whose programs change (recordings joined with cat,
    // a broadcast whose program changed) play one after another.
    std::int64_t ticks = 0;
    for (std::int64_t index = 0; index >= 0;) {
        const auto part = ReadPart(file, *layout, index);
        if (!part) {
            return std::nullopt;
        }
        ticks += part->ticks;
        index = part->next;
    }
    const std::int64_t ms = (ticks + 45) / 90;  // rounded to nearest, halves up
    // No real stream holds fewer than kMinBytesPerSecond.
    if (ms <= 0 || ms / 1000 > file.Size() / kMinBytesPerSecond) {
        return std::nullopt;
    }
    return ms;
}

}  // namespace kelvaron
