#include "media/midi_length.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace kelvaron {
namespace {

// Ticks reach 2^54 in a large file of long delta times, times a tempo of up
// to 2^24 microseconds: the sums need more than 64 bits.
__extension__ typedef __int128 Wide;

constexpr std::uint32_t kDefaultTempo = 500000;  // microseconds a quarter note: 120 bpm

std::uint32_t Be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t Be32(const std::uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

struct TempoChange {
    std::int64_t tick = 0;
    std::uint32_t tempo = kDefaultTempo;
};

// Reads one track; adds its tempo changes to tempos and returns the tick of
// its last event, or nothing when the track is malformed.
class TrackReader {
public:
    explicit TrackReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::optional<std::int64_t> Read(std::vector<TempoChange>& tempos) {
        std::int64_t tick = 0;
        std::uint8_t running = 0;
        while (at_ < data_.size()) {
            const auto delta = VarLength();
            if (!delta) {
                return std::nullopt;
            }
            tick += *delta;
            if (at_ >= data_.size()) {
                return std::nullopt;
            }
            std::uint8_t status = data_[at_];
            if (status >= 0x80) {
                ++at_;
            } else if (running == 0) {
                return std::nullopt;  // data byte with no status to run on
            } else {
                status = running;
            }
            if (status == 0xFF) {  // meta event
                if (at_ >= data_.size()) {
                    return std::nullopt;
                }
                const std::uint8_t type = data_[at_++];
                const auto length = VarLength();
                if (!length || !Skip(*length)) {
                    return std::nullopt;
                }
                const std::uint8_t* body = data_.data() + at_ - *length;
                if (type == 0x51 && *length >= 3) {
                    const std::uint32_t tempo =
                        std::uint32_t{body[0]} << 16 | std::uint32_t{body[1]} << 8 | body[2];
                    tempos.push_back({tick, tempo});
                } else if (type == 0x2F) {
                    return tick;
                }
                // Running status strictly ends here, but files that go on
                // with it are common and cannot be misread: keep it.
            } else if (status == 0xF0 || status == 0xF7) {  // system exclusive
                const auto length = VarLength();
                if (!length || !Skip(*length)) {
                    return std::nullopt;
                }
            } else if (status >= 0xF0) {
                return std::nullopt;  // not allowed in a file
            } else {
                running = status;
                const std::uint8_t kind = status & 0xF0;
                if (!Skip(kind == 0xC0 || kind == 0xD0 ? 1 : 2)) {
                    return std::nullopt;
                }
            }
        }
        return tick;  // a track cut short of its end-of-track event
    }

private:
    std::optional<std::int64_t> VarLength() {
        std::int64_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_ >= data_.size()) {
                return std::nullopt;
            }
            const std::uint8_t b = data_[at_++];
            value = value << 7 | (b & 0x7F);
            if ((b & 0x80) == 0) {
                return value;
            }
        }
        return std::nullopt;
    }
    bool Skip(std::int64_t count) {
        if (count < 0 || static_cast<std::uint64_t>(count) > data_.size() - at_) {
            return false;
        }
        at_ += static_cast<std::size_t>(count);
        return true;
    }

    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

// The file inside a RIFF "RMID" wrapper, or the bytes themselves.
std::span<const std::uint8_t> Unwrap(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 20 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "RMID", 4) != 0) {
        return bytes;
    }
    std::size_t at = 12;
    while (bytes.size() - at >= 8) {
        const std::uint32_t le = Le32(bytes.data() + at + 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            return bytes.subspan(at + 8, std::min<std::size_t>(le, bytes.size() - at - 8));
        }
        if (le > bytes.size() - at - 8) {
            break;
        }
        // The pad byte of an odd chunk may be missing at the very end.
        at = std::min(bytes.size(), at + 8 + le + (le & 1));
    }
    return {};
}

// A length in milliseconds, or nothing beyond the 64-bit range.
std::optional<std::int64_t> Representable(Wide ms) {
    if (ms > std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(ms);
}

}  // namespace

bool LooksLikeMidi(std::span<const std::uint8_t> head) {
    return (head.size() >= 4 && std::memcmp(head.data(), "MThd", 4) == 0) ||
           (head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
            std::memcmp(head.data() + 8, "RMID", 4) == 0);
}

std::optional<std::int64_t> MidiLengthMilliseconds(std::span<const std::uint8_t> bytes) {
    bytes = Unwrap(bytes);
    if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0) {
        return std::nullopt;
    }
    const std::uint32_t headerSize = Be32(bytes.data() + 4);
    const std::uint32_t format = Be16(bytes.data() + 8);
    const std::uint32_t trackCount = Be16(bytes.data() + 10);
    const std::uint32_t division = Be16(bytes.data() + 12);
    // Type 2 holds independent sequences with no single length.
    if (headerSize < 6 || format > 1 || division == 0 || headerSize > bytes.size() - 8) {
        return std::nullopt;
    }
    std::vector<TempoChange> tempos;
    std::int64_t endTick = 0;
    std::uint32_t tracks = 0;
    std::size_t at = 8 + headerSize;
    while (tracks < trackCount && bytes.size() - at >= 8) {
        const std::uint32_t size = Be32(bytes.data() + at + 4);
        const std::size_t body = at + 8;
        const std::size_t length = std::min<std::size_t>(size, bytes.size() - body);
        if (std::memcmp(bytes.data() + at, "MTrk", 4) == 0) {
            const auto last = TrackReader(bytes.subspan(body, length)).Read(tempos);
            if (!last) {
                return std::nullopt;
            }
            endTick = std::max(endTick, *last);
            ++tracks;
        }
        at = body + length;
    }
    if (tracks == 0) {
        return std::nullopt;
    }

    if ((division & 0x8000) != 0) {
        // SMPTE time: frames a second (29 means 29.97) times ticks a frame.
        const std::int64_t fps = 256 - (division >> 8);
        const std::int64_t ticksPerFrame = division & 0xFF;
        if (ticksPerFrame == 0) {
            return std::nullopt;
        }
        // endTick / (fps × tpf) seconds; 29 stands for 30000 / 1001.
        const Wide num = fps == 29 ? Wide{endTick} * 1001 : Wide{endTick} * 1000;
        const std::int64_t den = fps == 29 ? 30 * ticksPerFrame : fps * ticksPerFrame;
        return Representable((num * 2 + den) / (2 * den));
    }

    // Musical time: the ticks of each tempo span times its tempo, summed
    // exactly in microseconds times the division.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    Wide scaled = 0;
    std::int64_t tick = 0;
    std::uint32_t tempo = kDefaultTempo;
    const auto advance = [&](std::int64_t to) {
        scaled += Wide{to - tick} * tempo;
        tick = to;
    };
    for (const TempoChange& change : tempos) {
        if (change.tick >= endTick) {
            break;
        }
        advance(change.tick);
        tempo = change.tempo;
    }
    advance(endTick);
    const Wide d = division;
    return Representable((scaled + 500 * d) / (1000 * d));
}

}  // namespace kelvaron
