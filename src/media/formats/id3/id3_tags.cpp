#include "media/formats/id3/id3_tags.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "media/bytes.h"

namespace kelvaron {
namespace {

constexpr std::int64_t kId3v1Bytes = 128;
constexpr std::int64_t kApeFooterBytes = 32;

// The size of the ID3v2 tag whose 10-byte header starts h, footer included;
// 0 when h is no such header (a version or size byte out of range).
std::int64_t Id3v2Bytes(std::span<const std::uint8_t> h) {
    if (h.size() < 10 || std::memcmp(h.data(), "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF ||
        ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) {
        return 0;
    }
    const std::int64_t size = std::int64_t{h[6]} << 21 | std::int64_t{h[7]} << 14 |
                              std::int64_t{h[8]} << 7 | std::int64_t{h[9]};
    return 10 + size + ((h[5] & 0x10) != 0 ? 10 : 0);
}

// An APEv2 header or footer (32 bytes): "APETAGEX", version, the size of the
// items and the footer, the item count, flags (bit 31: the tag has a header;
// bit 29: this is the header).
struct ApeBlock {
    std::int64_t size = 0;  // items and footer
    bool hasHeader = false;
    bool isHeader = false;
};
bool ReadApeBlock(std::span<const std::uint8_t> h, ApeBlock& block) {
    if (h.size() < static_cast<std::size_t>(kApeFooterBytes) ||
        std::memcmp(h.data(), "APETAGEX", 8) != 0) {
        return false;
    }
    const std::uint32_t flags = Le32(&h[20]);
    block.size = Le32(&h[12]);
    block.hasHeader = (flags & 0x80000000u) != 0;
    block.isHeader = (flags & 0x20000000u) != 0;
    return block.size >= kApeFooterBytes;
}

}  // namespace

std::int64_t Id3v2End(const MediaFile& file) {
    std::int64_t offset = 0;
    for (int tags = 0; tags < 16; ++tags) {
        std::array<std::uint8_t, 10> h{};
        if (file.ReadAt(offset, h) != h.size()) {
            break;
        }
        const std::int64_t bytes = Id3v2Bytes(h);
        if (bytes == 0) {
            break;
        }
        offset += bytes;
    }
    return offset;
}

std::int64_t MpegAudioEnd(const MediaFile& file) {
    // One read of the file's end: an APEv2 footer, then an ID3v1 tag.
    std::array<std::uint8_t, kApeFooterBytes + kId3v1Bytes> tail{};
    const std::int64_t size = file.Size();
    const std::int64_t from = std::max<std::int64_t>(size - std::int64_t{tail.size()}, 0);
    const auto got = static_cast<std::int64_t>(file.ReadAt(from, tail));
    if (got != size - from) {
        return size;
    }
    std::int64_t end = size;
    if (end - from >= kId3v1Bytes &&
        std::memcmp(&tail[static_cast<std::size_t>(end - from - kId3v1Bytes)], "TAG", 3) == 0) {
        end -= kId3v1Bytes;
    }
    ApeBlock ape;
    if (end - from >= kApeFooterBytes &&
        ReadApeBlock(std::span(tail).subspan(static_cast<std::size_t>(end - from - kApeFooterBytes),
                                             kApeFooterBytes),
                     ape)) {
        const std::int64_t bytes = ape.size + (ape.hasHeader ? kApeFooterBytes : 0);
        if (bytes <= end) {
            end -= bytes;
        }
    }
    return end;
}

std::int64_t TagBytes(std::span<const std::uint8_t> head) {
    if (const std::int64_t id3v2 = Id3v2Bytes(head)) {
        return id3v2;
    }
    if (head.size() >= 3 && std::memcmp(head.data(), "TAG", 3) == 0) {
        return kId3v1Bytes;
    }
    ApeBlock ape;
    if (ReadApeBlock(head, ape)) {
        return ape.isHeader ? kApeFooterBytes + ape.size : kApeFooterBytes;
    }
    return 0;
}

}  // namespace kelvaron
