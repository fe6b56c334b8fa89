// The byte readers of every reader of media files: fixed-size integers of
// either byte order, and a bounded cursor for reading a header field by field.
//
// In: bytes, as a pointer (the caller has checked that they are there) or a
// span (checked here). Out: the unsigned value they hold; 0 for bytes a span
// does not hold. Header-only and free of state: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvaron {

// Products of two 64-bit values (a length in milliseconds times bytes a
// second, a sample count times a time base) compared without overflow.
__extension__ typedef __int128 Wide;

// Little-endian: the first byte is the lowest.
constexpr std::uint32_t Le16(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}
constexpr std::uint32_t Le24(const std::uint8_t* p) noexcept {
    return Le16(p) | std::uint32_t{p[2]} << 16;
}
constexpr std::uint32_t Le32(const std::uint8_t* p) noexcept { return Le16(p) | Le16(p + 2) << 16; }
constexpr std::uint64_t Le64(const std::uint8_t* p) noexcept {
    return std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32;
}

// Big-endian: the first byte is the highest.
constexpr std::uint32_t Be16(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]};
}
constexpr std::uint32_t Be24(const std::uint8_t* p) noexcept {
    return Be16(p) << 8 | std::uint32_t{p[2]};
}
constexpr std::uint32_t Be32(const std::uint8_t* p) noexcept { return Be16(p) << 16 | Be16(p + 2); }
constexpr std::uint64_t Be64(const std::uint8_t* p) noexcept {
    return std::uint64_t{Be32(p)} << 32 | std::uint64_t{Be32(p + 4)};
}

namespace bytes_detail {
// Whether bytes hold count bytes at at.
constexpr bool Holds(std::span<const std::uint8_t> bytes, std::size_t at,
                     std::size_t count) noexcept {
    return at <= bytes.size() && count <= bytes.size() - at;
}
}  // namespace bytes_detail

// The same over a span: the value at offset at, 0 when the span ends first.
constexpr std::uint32_t Le16(std::span<const std::uint8_t> b, std::size_t at = 0) noexcept {
    return bytes_detail::Holds(b, at, 2) ? Le16(b.data() + at) : 0;
}
constexpr std::uint32_t Le24(std::span<const std::uint8_t> b, std::size_t at = 0) noexcept {
    return bytes_detail::Holds(b, at, 3) ? Le24(b.data() + at) : 0;
}
constexpr std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at = 0) noexcept {
    return bytes_detail::Holds(b, at, 4) ? Le32(b.data() + at) : 0;
}
constexpr std::uint64_t Le64(std::span<const std::uint8_t> b, std::size_t at = 0) noexcept {
    return bytes_detail::Holds(b, at, 8) ? Le64(b.data() + at) : 0;
}
constexpr std::uint32_t Be16(std::span<const std::uint8_t> b, std::size_t at = 0) noexcept {
    return bytes_detail::Holds(b, at, 2) ? Be16(b.data() + at) : 0;
}
constexpr std::uint32_t Be24(std::span<const std::uint8_t> b, std::size_t at = 0) noexcept {
    return bytes_detail::Holds(b, at, 3) ? Be24(b.data() + at) : 0;
}
constexpr std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at = 0) noexcept {
    return bytes_detail::Holds(b, at, 4) ? Be32(b.data() + at) : 0;
}
constexpr std::uint64_t Be64(std::span<const std::uint8_t> b, std::size_t at = 0) noexcept {
    return bytes_detail::Holds(b, at, 8) ? Be64(b.data() + at) : 0;
}

// Reads of a header one field after another, within its bytes. The first
// read or skip past the end fails the cursor: it and every later one give 0
// (or no bytes) and leave the position where it was, so a reader checks
// Ok() once after a run of fields instead of before each.
class ByteCursor {
public:
    constexpr explicit ByteCursor(std::span<const std::uint8_t> bytes, std::size_t at = 0) noexcept
        : bytes_(bytes), at_(at), ok_(at <= bytes.size()) {}

    constexpr bool Ok() const noexcept { return ok_; }
    // The offset of the next read within the bytes.
    constexpr std::size_t At() const noexcept { return at_; }
    // The bytes left after the position (0 once failed).
    constexpr std::size_t Left() const noexcept { return ok_ ? bytes_.size() - at_ : 0; }

    constexpr std::uint32_t U8() noexcept {
        const auto p = Take(1);
        return p.empty() ? 0 : p[0];
    }
    constexpr std::uint32_t Le16() noexcept { return kelvaron::Le16(Take(2)); }
    constexpr std::uint32_t Le24() noexcept { return kelvaron::Le24(Take(3)); }
    constexpr std::uint32_t Le32() noexcept { return kelvaron::Le32(Take(4)); }
    constexpr std::uint64_t Le64() noexcept { return kelvaron::Le64(Take(8)); }
    constexpr std::uint32_t Be16() noexcept { return kelvaron::Be16(Take(2)); }
    constexpr std::uint32_t Be24() noexcept { return kelvaron::Be24(Take(3)); }
    constexpr std::uint32_t Be32() noexcept { return kelvaron::Be32(Take(4)); }
    constexpr std::uint64_t Be64() noexcept { return kelvaron::Be64(Take(8)); }

    // The next count bytes, and the position past them; empty (and the
    // cursor failed) when fewer are left.
    constexpr std::span<const std::uint8_t> Take(std::size_t count) noexcept {
        if (!ok_ || !bytes_detail::Holds(bytes_, at_, count)) {
            ok_ = false;
            return {};
        }
        const auto taken = bytes_.subspan(at_, count);
        at_ += count;
        return taken;
    }
    // Whether count bytes were there to pass over.
    constexpr bool Skip(std::size_t count) noexcept {
        Take(count);
        return ok_;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace kelvaron
