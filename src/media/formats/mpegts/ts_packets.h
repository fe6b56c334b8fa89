// The packet layer of MPEG transport streams: where the packets lie, each
// packet's header, and the program tables that say which streams they carry.
// Shared by the transport stream reader's parts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "media/file_window.h"
#include "media/media_file.h"

namespace kelvaron::mpegts {

inline constexpr std::int64_t kPacket = 188;
inline constexpr std::uint8_t kSync = 0x47;

// Where the packets lie: every stride bytes, the first at offset.
struct Layout {
    std::int64_t stride = kPacket;
    std::int64_t offset = 0;
};

// The streams read here: video, whose packets last as long as the gap
// before them, and audio, timed by the frames it holds.
enum class Kind { kVideo, kAdts, kMpegAudio };

// The packet layout of a file whose first packets (all of its first eight,
// or of the file) start with a sync byte; nothing otherwise.
std::optional<Layout> FindLayout(const MediaFile& file);

// The kind of a stream type read here; nothing for any other.
std::optional<Kind> KindOf(std::uint8_t streamType);

// One transport packet's header fields and payload.
struct Packet {
    int pid = 0;
    bool unitStart = false;
    std::span<const std::uint8_t> payload;
};

// Nothing for a packet out of sync, with a transport error, scrambled, or
// with an adaptation field longer than the packet.
std::optional<Packet> ReadPacket(std::span<const std::uint8_t> p);

// Walks the packets of the file in order, from the one at index on.
class PacketWalk {
public:
    PacketWalk(const MediaFile& file, Layout layout, std::int64_t index)
        : window_(file), layout_(layout), index_(index) {}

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
    // The index of the next packet.
    std::int64_t Index() const noexcept { return index_; }

private:
    FileWindow window_;
    Layout layout_;
    std::int64_t index_ = 0;
    bool failed_ = false;
};

// The program tables in force: the program map PIDs and, for each, the
// streams it lists.
class Programs {
public:
    std::set<int> tables;
    std::map<int, std::map<int, Kind>> maps;
    std::int64_t end = 0;  // the index of the packet after the last table read

    // Every stream of every program, by PID.
    std::map<int, Kind> Streams() const {
        std::map<int, Kind> streams;
        for (const auto& [table, listed] : maps) {
            streams.insert(listed.begin(), listed.end());
        }
        return streams;
    }

    // Whether a table in this packet says otherwise (another set of programs
    // or of streams: the next recording of a joined file, a program changed).
    // The tables repeat many times a second: one that repeats the bytes of
    // the last one seen on its PID is not read again.
    bool ChangedBy(const Packet& packet);

private:
    std::map<int, std::vector<std::uint8_t>> repeated_;  // by PID
};

// The program tables from the packet at index on, read within the 20,000
// packets after it; nothing when a table cannot be read, a stream is of a
// type not read here, or no program lists any.
std::optional<Programs> ReadPrograms(const MediaFile& file, Layout layout, std::int64_t index);

}  // namespace kelvaron::mpegts
