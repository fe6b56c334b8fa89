#include "media/formats/mpegts/ts_packets.h"

#include <algorithm>
#include <array>

namespace kelvaron::mpegts {
namespace {

// Packets read from the start for the program tables before giving up.
constexpr std::int64_t kMaxTablePackets = 20'000;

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

// The program map PIDs a program association section lists; nothing when it
// cannot be read or lists none.
std::optional<std::set<int>> ReadPat(std::span<const std::uint8_t> payload) {
    const auto pat = Section(payload, 0x00);
    if (!pat) {
        return std::nullopt;
    }
    std::set<int> tables;
    for (std::size_t at = 0; at + 4 <= pat->size(); at += 4) {
        const int program = (*pat)[at] << 8 | (*pat)[at + 1];
        if (program != 0) {
            tables.insert(((*pat)[at + 2] & 0x1F) << 8 | (*pat)[at + 3]);
        }
    }
    return tables.empty() ? std::nullopt : std::optional(tables);
}

// The elementary streams a program map section lists, by PID; nothing when
// it cannot be read or a stream is of a type not read here.
std::optional<std::map<int, Kind>> ReadPmt(std::span<const std::uint8_t> payload) {
    const auto pmt = Section(payload, 0x02);
    if (!pmt || pmt->size() < 4) {
        return std::nullopt;
    }
    std::map<int, Kind> streams;
    std::size_t at = 4 + ((std::size_t{(*pmt)[2]} & 0x0F) << 8 | (*pmt)[3]);
    while (at + 5 <= pmt->size()) {
        const auto kind = KindOf((*pmt)[at]);
        if (!kind) {
            return std::nullopt;
        }
        streams.emplace(((*pmt)[at + 1] & 0x1F) << 8 | (*pmt)[at + 2], *kind);
        at += 5 + ((std::size_t{(*pmt)[at + 3]} & 0x0F) << 8 | (*pmt)[at + 4]);
    }
    return streams;
}

}  // namespace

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

bool Programs::ChangedBy(const Packet& packet) {
    if (!packet.unitStart) {
        return false;
    }
    const auto map = maps.find(packet.pid);
    if (packet.pid != 0 && map == maps.end()) {
        return false;
    }
    std::vector<std::uint8_t>& last = repeated_[packet.pid];
    if (std::equal(last.begin(), last.end(), packet.payload.begin(), packet.payload.end())) {
        return false;
    }
    const bool changed = packet.pid == 0 ? ReadPat(packet.payload) != tables
                                         : ReadPmt(packet.payload) != map->second;
    if (!changed) {
        last.assign(packet.payload.begin(), packet.payload.end());
    }
    return changed;
}

// The program tables from the packet at index on, read within the first
// kMaxTablePackets; nothing when a table cannot be read, a stream is of a
// type not read here, or no program lists any.
std::optional<Programs> ReadPrograms(const MediaFile& file, Layout layout, std::int64_t index) {
    PacketWalk walk(file, layout, index);
    Programs programs;
    while (walk.Index() - index < kMaxTablePackets) {
        const auto packet = walk.Next();
        if (!packet) {
            return std::nullopt;
        }
        if (!packet->unitStart) {
            continue;
        }
        if (packet->pid == 0 && programs.tables.empty()) {
            auto tables = ReadPat(packet->payload);
            if (!tables) {
                return std::nullopt;
            }
            programs.tables = std::move(*tables);
            continue;
        }
        if (!programs.tables.contains(packet->pid) || programs.maps.contains(packet->pid)) {
            continue;
        }
        auto streams = ReadPmt(packet->payload);
        if (!streams) {
            return std::nullopt;
        }
        programs.maps.emplace(packet->pid, std::move(*streams));
        if (programs.maps.size() == programs.tables.size()) {
            programs.end = walk.Index();
            return programs.Streams().empty() ? std::nullopt : std::optional(programs);
        }
    }
    return std::nullopt;
}

}  // namespace kelvaron::mpegts
