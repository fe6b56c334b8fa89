#include "media/formats/ogg/ogg_pages.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "media/bytes.h"

namespace kelvaron {
namespace {

constexpr std::size_t kPageHeader = 27;
// Pages this large (Opus and FLAC pages of a second or so) are walked by
// their headers alone; smaller ones a window of many at a time.
constexpr std::int64_t kLargePage = 16 * 1024;

// The page checksum: CRC-32 of polynomial 0x04C11DB7, most significant bit
// first, starting from 0, over the page with its checksum field zeroed.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 0x80000000u) != 0 ? value << 1 ^ 0x04C11DB7u : value << 1;
        }
        table[i] = value;
    }
    return table;
}();

std::uint32_t PageCrc(std::span<const std::uint8_t> page) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < page.size(); ++i) {
        const std::uint8_t byte = i >= 22 && i < 26 ? 0 : page[i];
        crc = crc << 8 ^ kCrcTable[(crc >> 24 ^ byte) & 0xFF];
    }
    return crc;
}

}  // namespace

std::optional<OggPage> OggPageWalk::Next() {
    auto page = search_ ? std::nullopt : PageAt(next_);
    if (!page) {
        page = FindPage(search_ ? next_ : next_ + 1);
    }
    search_ = false;
    if (page) {
        next_ = page->offset + page->bytes;
        largePages_ = page->bytes >= kLargePage;
    }
    return page;
}

// The header and lacing values at offset (fewer bytes at the end of the
// file): from the window, or past a large page read alone.
std::span<const std::uint8_t> OggPageWalk::HeaderAt(std::int64_t offset) {
    const auto count = static_cast<std::size_t>(
        std::clamp<std::int64_t>(window_.Size() - offset, 0, std::ssize(header_)));
    if (!largePages_) {
        // Past the first window, a walk of small pages reads the whole file
        // a window at a time, each from the next page's header.
        if (!scanning_ && offset >= static_cast<std::int64_t>(FileWindow::kChunk)) {
            file_.ExpectReads(MediaFile::ReadPattern::kWholeFile, offset);
            scanning_ = true;
        }
        return window_.At(offset, count);
    }
    if (file_.PastDeadline()) {
        timedOut_ = true;
        return {};
    }
    return std::span<const std::uint8_t>(header_).first(
        file_.ReadAt(offset, std::span(header_).first(count)));
}

std::span<const std::uint8_t> OggPageWalk::Lacing(const OggPage& page) {
    return window_.At(page.offset, page.headerBytes).subspan(kPageHeader);
}

std::span<const std::uint8_t> OggPageWalk::Whole(const OggPage& page) {
    return window_.At(page.offset, static_cast<std::size_t>(page.bytes));
}

// The page whose header starts at offset, when the file holds all of it.
std::optional<OggPage> OggPageWalk::PageAt(std::int64_t offset) {
    const auto fixed = HeaderAt(offset);
    if (fixed.size() < kPageHeader || std::memcmp(fixed.data(), "OggS", 4) != 0 || fixed[4] != 0) {
        return std::nullopt;
    }
    OggPage page;
    page.offset = offset;
    page.flags = fixed[5];
    page.granule = static_cast<std::int64_t>(Le64(&fixed[6]));
    page.serial = Le32(&fixed[14]);
    page.headerBytes = kPageHeader + fixed[26];
    if (fixed.size() < page.headerBytes) {
        return std::nullopt;
    }
    page.bytes = static_cast<std::int64_t>(page.headerBytes);
    for (const std::uint8_t value : fixed.subspan(kPageHeader, fixed[26])) {
        page.bytes += value;
    }
    if (page.bytes > window_.Size() - offset) {
        return std::nullopt;
    }
    return page;
}

// The first page from offset on whose checksum holds: past bytes that hold
// no page, a capture pattern alone is no proof.
std::optional<OggPage> OggPageWalk::FindPage(std::int64_t from) {
    for (std::int64_t at = from; at + static_cast<std::int64_t>(kPageHeader) <= window_.Size();) {
        const auto count = static_cast<std::size_t>(
            std::min<std::int64_t>(FileWindow::kChunk, window_.Size() - at));
        const auto bytes = window_.At(at, count);
        if (bytes.empty()) {
            return std::nullopt;
        }
        const auto* found = static_cast<const std::uint8_t*>(std::memchr(bytes.data(), 'O', count));
        if (found == nullptr) {
            at += static_cast<std::int64_t>(count);
            continue;
        }
        at += found - bytes.data();
        if (auto page = PageAt(at); page && ChecksumHolds(*page)) {
            return page;
        }
        ++at;
    }
    return std::nullopt;
}

bool OggPageWalk::ChecksumHolds(const OggPage& page) {
    const auto bytes = Whole(page);
    return bytes.size() == static_cast<std::size_t>(page.bytes) &&
           PageCrc(bytes) == Le32(&bytes[22]);
}

}  // namespace kelvaron
