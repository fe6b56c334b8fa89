// The pages of an Ogg file, one after another.
//
// In: a window on the file. Out: each whole page's header fields in file
// order, its lacing values and its bytes on demand. Bytes that hold no page
// (a part cut out, a tag appended, a page the caller rejects) are skipped up
// to the next page whose checksum holds; a page the file does not hold whole
// ends the walk, so a file cut short ends with its last whole page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "media/file_window.h"
#include "media/media_file.h"

namespace kelvaron {

struct OggPage {
    static constexpr std::uint8_t kContinued = 1;  // begins with the rest of a packet
    static constexpr std::uint8_t kFirst = 2;      // the first page of a logical stream
    static constexpr std::uint8_t kLast = 4;       // the last page of a logical stream

    std::int64_t offset = 0;
    std::uint8_t flags = 0;
    std::int64_t granule = -1;  // -1: no packet ends on the page
    std::uint32_t serial = 0;
    std::size_t headerBytes = 0;  // the fixed header and the lacing values
    std::int64_t bytes = 0;       // header and body
};

class OggPageWalk {
public:
    OggPageWalk(const MediaFile& file, FileWindow& window) : file_(file), window_(window) {}

    // The next whole page after the last one; nothing at the end of the file
    // or once the window's deadline has passed.
    std::optional<OggPage> Next();

    // Whether the page's checksum holds. Pages are taken by their headers
    // alone where one ends and the next begins; a page that does not fit
    // the stream is checked before it is believed.
    bool ChecksumHolds(const OggPage& page);
    // Takes the page Next gave last for bytes that hold no page: the next
    // call searches past its first byte.
    void Reject(const OggPage& page) noexcept {
        next_ = page.offset + 1;
        search_ = true;
    }
    bool TimedOut() const noexcept { return timedOut_ || window_.TimedOut(); }

    // The page's lacing values, and its header and body. Valid until the
    // next call of any of these.
    std::span<const std::uint8_t> Lacing(const OggPage& page);
    std::span<const std::uint8_t> Whole(const OggPage& page);

private:
    std::optional<OggPage> PageAt(std::int64_t offset);
    std::span<const std::uint8_t> HeaderAt(std::int64_t offset);
    std::optional<OggPage> FindPage(std::int64_t from);

    const MediaFile& file_;
    FileWindow& window_;
    // Past a large page, the next page's header alone is read: the bytes
    // between are not copied.
    bool largePages_ = false;
    bool scanning_ = false;  // the file told that the walk reads it whole
    std::array<std::uint8_t, 27 + 255> header_{};
    bool timedOut_ = false;
    std::int64_t next_ = 0;
    bool search_ = false;  // for a page past next_
};

}  // namespace kelvaron
