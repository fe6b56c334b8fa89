/*
 * Splits a byte span into boxes whose bodies are views into it, so the caller must keep the bytes
 * alive, and rescales times through Wide products.
 */
#include "media/formats/mp4/mp4_boxes.h"

#include <limits>

namespace kelvaron::mp4 {

namespace {
// More boxes than real files have in one (a few dozen metadata items).
constexpr std::size_t kMaxChildren = 1024;
}  // namespace

std::optional<std::vector<Box>> Children(Bytes bytes) {
    std::vector<Box> boxes;
    while (!bytes.empty()) {
        if (bytes.size() < 8 || boxes.size() >= kMaxChildren) {
            return std::nullopt;
        }
        std::uint64_t size = Be32(bytes, 0);
        std::size_t header = 8;
        if (size == 1) {
            if (bytes.size() < 16) {
                return std::nullopt;
            }
            size = Be64(bytes, 8);
            header = 16;
        }
        // A size of 0 fails here too; past this check both subspan calls stay in range and the
        // walk moves forward.
        if (size < header || size > bytes.size()) {
            return std::nullopt;
        }
        boxes.push_back({Be32(bytes, 4), bytes.subspan(header, size - header)});
        bytes = bytes.subspan(size);
    }
    return boxes;
}

std::optional<std::vector<Box>> EntryChildren(Bytes bytes) {
    auto children = Children(bytes);
    // Cut only after the full walk fails, since a valid last box may itself end in four zero
    // bytes.
    if (!children && bytes.size() >= 4 && Be32(bytes, bytes.size() - 4) == 0) {
        children = Children(bytes.first(bytes.size() - 4));
    }
    return children;
}

std::optional<std::int64_t> Rescale(std::uint64_t a, std::int64_t b, std::int64_t c) {
    // Adding half of c rounds: 3 * 1000 / 2000 becomes (3000 + 1000) / 2000 = 2. c must be
    // positive.
    const Wide result = (Wide{a} * b + c / 2) / c;
    if (result > std::numeric_limits<std::int64_t>::max() / 4) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(result);
}

}  // namespace kelvaron::mp4
