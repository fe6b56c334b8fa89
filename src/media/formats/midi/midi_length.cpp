#include "media/formats/midi/midi_length.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>
#include <vector>

#include "media/bytes.h"

namespace kelvaron {
namespace {

// Ticks reach 2^54 in a large file of long delta times, times a tempo of up
// to 2^24 microseconds: the sums are Wide (media/bytes.h).
constexpr std::uint32_t kDefaultTempo = 500000;  // microseconds a quarter note: 120 bpm

// One track read an event at a time, so that all tracks can be merged in time
// order without holding their events. Not a ByteCursor: an event is decoded
// with running status and variable-length numbers, and a read past the end
// makes the event Malformed (which ends the track) instead of a 0 field.
class TrackCursor {
public:
    enum class Kind { Plain, Tempo, End, Malformed };
    struct Event {
        Kind kind = Kind::Plain;
        std::int64_t tick = 0;
        std::uint32_t tempo = 0;  // of a tempo event
    };

    explicit TrackCursor(std::span<const std::uint8_t> data) : data_(data) {}

    // The next event: its absolute tick. The end of the data without an
    // end-of-track event ends the track at its last event.
    Event Next() {
        if (at_ >= data_.size()) {
            return {Kind::End, tick_};
        }
        const auto delta = VarLength();
        if (!delta) {
            return Malformed();
        }
        tick_ += *delta;
        if (at_ >= data_.size()) {
            return Malformed();
        }
        std::uint8_t status = data_[at_];
        if (status >= 0x80) {
            ++at_;
        } else if (running_ == 0) {
            return Malformed();  // data byte with no status to run on
        } else {
            status = running_;
        }
        if (status == 0xFF) {  // meta event
            if (at_ >= data_.size()) {
                return Malformed();
            }
            const std::uint8_t type = data_[at_++];
            const auto length = VarLength();
            if (!length || !Skip(*length)) {
                return Malformed();
            }
            const std::uint8_t* body = data_.data() + at_ - *length;
            if (type == 0x51 && *length >= 3) {
                return {Kind::Tempo, tick_, Be24(body)};
            }
            if (type == 0x2F) {
                at_ = data_.size();
                return {Kind::End, tick_};
            }
            // Running status strictly ends here, but files that go on with it
            // are common and cannot be misread: keep it.
        } else if (status == 0xF0 || status == 0xF7) {  // system exclusive
            const auto length = VarLength();
            if (!length || !Skip(*length)) {
                return Malformed();
            }
        } else if (status >= 0xF0) {
            return Malformed();  // not allowed in a file
        } else {
            running_ = status;
            const std::uint8_t kind = status & 0xF0;
            if (!Skip(kind == 0xC0 || kind == 0xD0 ? 1 : 2)) {
                return Malformed();
            }
        }
        return {Kind::Plain, tick_};
    }

private:
    Event Malformed() { return {Kind::Malformed, tick_}; }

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
    std::int64_t tick_ = 0;
    std::uint8_t running_ = 0;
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

// A time in milliseconds, or nothing beyond the 64-bit range.
std::optional<std::int64_t> Representable(Wide ms) {
    if (ms > std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(ms);
}

// The "MTrk" chunks from offset at on, at most count of them; a chunk cut
// short by the end of the bytes holds what is left.
std::vector<TrackCursor> Tracks(std::span<const std::uint8_t> bytes, std::size_t at,
                                std::uint32_t count) {
    std::vector<TrackCursor> tracks;
    while (tracks.size() < count && bytes.size() - at >= 8) {
        const std::uint32_t size = Be32(bytes.data() + at + 4);
        const std::size_t body = at + 8;
        const std::size_t length = std::min<std::size_t>(size, bytes.size() - body);
        if (std::memcmp(bytes.data() + at, "MTrk", 4) == 0) {
            tracks.emplace_back(bytes.subspan(body, length));
        }
        at = body + length;
    }
    return tracks;
}

// Time is kept exactly, in 1 / (1000 × unit) milliseconds. In musical time
// the unit is the division: a tick lasts tempo / division microseconds.
// In SMPTE time it is frames a second (29 meaning 30000 / 1001) times
// ticks a frame: a tick lasts 1000 / unit (or 1001 / unit) milliseconds.
struct TimeUnit {
    Wide unit = 1;
    Wide smpteScale = 0;  // 0 in musical time
};

// Nothing for an SMPTE division of no ticks a frame.
std::optional<TimeUnit> TimeUnitOf(std::uint32_t division) {
    if ((division & 0x8000) == 0) {
        return TimeUnit{division, 0};
    }
    const std::int64_t fps = 256 - (division >> 8);
    const std::int64_t ticksPerFrame = division & 0xFF;
    if (ticksPerFrame == 0) {
        return std::nullopt;
    }
    return TimeUnit{Wide{fps == 29 ? 30 : fps} * ticksPerFrame,
                    fps == 29 ? 1001 * 1000 : 1000 * 1000};
}

}  // namespace

bool LooksLikeMidi(std::span<const std::uint8_t> head) {
    return (head.size() >= 4 && std::memcmp(head.data(), "MThd", 4) == 0) ||
           (head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
            std::memcmp(head.data() + 8, "RMID", 4) == 0);
}

std::optional<MidiTiming> ReadMidiTiming(std::span<const std::uint8_t> bytes) {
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
    std::vector<TrackCursor> tracks = Tracks(bytes, 8 + headerSize, trackCount);
    const std::optional<TimeUnit> time = TimeUnitOf(division);
    if (tracks.empty() || !time) {
        return std::nullopt;
    }
    const Wide unit = time->unit;
    const Wide smpteScale = time->smpteScale;
    // The events of all tracks in time order, the earlier track first at the
    // same tick: tempo changes apply from their tick on, in every track.
    using Due = std::pair<std::int64_t, std::size_t>;  // tick, track
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
    std::vector<TrackCursor::Event> pending(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        pending[i] = tracks[i].Next();
        if (pending[i].kind == TrackCursor::Kind::Malformed) {
            return std::nullopt;
        }
        due.emplace(pending[i].tick, i);
    }
    Wide scaled = 0;
    Wide longestGap = 0;
    std::int64_t tick = 0;
    std::uint32_t tempo = kDefaultTempo;
    while (!due.empty()) {
        const std::size_t i = due.top().second;
        due.pop();
        const TrackCursor::Event event = pending[i];
        const Wide gap = Wide{event.tick - tick} * (smpteScale != 0 ? smpteScale : Wide{tempo});
        scaled += gap;
        longestGap = std::max(longestGap, gap);
        tick = event.tick;
        if (event.kind == TrackCursor::Kind::Tempo) {
            tempo = event.tempo;
        }
        if (event.kind != TrackCursor::Kind::End) {
            pending[i] = tracks[i].Next();
            if (pending[i].kind == TrackCursor::Kind::Malformed) {
                return std::nullopt;
            }
            due.emplace(pending[i].tick, i);
        }
    }
    const Wide perMs = 1000 * unit;
    const auto length = Representable((scaled + perMs / 2) / perMs);
    const auto silence = Representable((longestGap + perMs / 2) / perMs);
    if (!length || !silence) {
        return std::nullopt;
    }
    return MidiTiming{*length, *silence};
}

}  // namespace kelvaron
