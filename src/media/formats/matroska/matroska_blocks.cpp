#include "media/formats/matroska/matroska_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "media/bytes.h"
#include "media/formats/ogg/ogg_codecs.h"

namespace kelvaron::matroska {
namespace {

// An element header read through the window: its ID, where its contents
// start, and its size (nothing when the writer left it open).
struct Header {
    std::uint32_t id = 0;
    std::int64_t data = 0;
    std::optional<std::uint64_t> size;
};

// An EBML number at pos of at most maxLength bytes, and its length; the ID
// keeps its length marker.
std::optional<std::uint64_t> Number(std::span<const std::uint8_t> bytes, std::size_t at,
                                    int maxLength, bool keepMarker, int& length) {
    if (at >= bytes.size() || bytes[at] == 0) {
        return std::nullopt;
    }
    length = std::countl_zero(bytes[at]) + 1;
    if (length > maxLength || at + static_cast<std::size_t>(length) > bytes.size()) {
        return std::nullopt;
    }
    std::uint64_t value = keepMarker ? bytes[at] : bytes[at] & (0xFFu >> length);
    for (int i = 1; i < length; ++i) {
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

std::optional<Header> HeaderAt(FileWindow& window, std::int64_t pos, std::int64_t end) {
    const auto bytes =
        window.At(pos, static_cast<std::size_t>(std::min<std::int64_t>(12, end - pos)));
    int idLength = 0;
    int sizeLength = 0;
    const auto id = Number(bytes, 0, 4, true, idLength);
    const auto size =
        id ? Number(bytes, static_cast<std::size_t>(idLength), 8, false, sizeLength) : std::nullopt;
    if (!size) {
        return std::nullopt;
    }
    Header header{static_cast<std::uint32_t>(*id), pos + idLength + sizeLength, *size};
    if (*size + 1 == std::uint64_t{1} << (7 * sizeLength)) {
        header.size.reset();
    }
    return header;
}

std::uint64_t Unsigned(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes) {
        value = value << 8 | byte;
    }
    return value;
}

// The sizes of the frames of a block whose lacing starts at at (after the
// track number, timestamp and flags), as its lacing says: none, Xiph's,
// fixed-size or EBML; at moves to the first frame.
std::optional<std::vector<std::size_t>> FrameSizes(std::span<const std::uint8_t> bytes,
                                                   std::size_t& at, std::size_t blockSize,
                                                   int lacing) {
    std::vector<std::size_t> sizes;
    if (lacing == 0) {
        sizes.push_back(blockSize - at);
        return sizes;
    }
    if (at >= bytes.size()) {
        return std::nullopt;
    }
    const std::size_t frames = std::size_t{bytes[at++]} + 1;
    std::size_t laced = 0;
    for (std::size_t i = 0; i + 1 < frames && lacing != 2; ++i) {
        std::int64_t frame = 0;
        if (lacing == 1) {
            while (at < bytes.size() && bytes[at] == 255) {
                frame += bytes[at++];
            }
            if (at >= bytes.size()) {
                return std::nullopt;
            }
            frame += bytes[at++];
        } else {
            int width = 0;
            const auto value = Number(bytes, at, 8, false, width);
            // The sizes after the first are signed differences from the one
            // before, biased by half their range.
            if (!value || *value > (std::uint64_t{1} << 56)) {
                return std::nullopt;
            }
            at += static_cast<std::size_t>(width);
            const std::int64_t bias = (std::int64_t{1} << (7 * width - 1)) - 1;
            frame = i == 0 ? static_cast<std::int64_t>(*value)
                           : static_cast<std::int64_t>(sizes.back()) +
                                 static_cast<std::int64_t>(*value) - bias;
        }
        if (frame < 0 || static_cast<std::size_t>(frame) > blockSize) {
            return std::nullopt;
        }
        sizes.push_back(static_cast<std::size_t>(frame));
        laced += static_cast<std::size_t>(frame);
    }
    if (at > blockSize || laced > blockSize - at) {
        return std::nullopt;
    }
    if (lacing == 2) {
        sizes.assign(frames, (blockSize - at) / frames);
    } else {
        sizes.push_back(blockSize - at - laced);
    }
    return sizes;
}

class BlockWalk {
public:
    BlockWalk(FileWindow& window, const Head& head) : window_(window), head_(head) {}

    // Walks the level-1 elements from the first Cluster to the Segment's
    // end; false when a block is not the track's or not Opus.
    bool Walk() {
        for (std::int64_t pos = head_.firstCluster; pos < head_.segmentEnd;) {
            const auto header = HeaderAt(window_, pos, head_.segmentEnd);
            if (!header) {
                return !window_.TimedOut();  // cut short
            }
            if (header->id == kCluster) {
                const auto end = Cluster(*header);
                if (!end) {
                    return false;
                }
                pos = *end;
            } else if (header->size && *header->size <= static_cast<std::uint64_t>(
                                                            head_.segmentEnd - header->data)) {
                pos = header->data + static_cast<std::int64_t>(*header->size);
            } else {
                return !window_.TimedOut() && header->size.has_value();
            }
        }
        return !window_.TimedOut();
    }

    // The samples of the blocks read, and the padding their groups discard
    // at their ends (nanoseconds).
    std::int64_t Samples() const noexcept { return samples_; }
    std::int64_t Discarded() const noexcept { return discarded_; }

private:
    // Reads a Cluster's blocks; where the next level-1 element starts.
    std::optional<std::int64_t> Cluster(const Header& cluster) {
        const bool sized = cluster.size && *cluster.size <= static_cast<std::uint64_t>(
                                                                head_.segmentEnd - cluster.data);
        const std::int64_t end =
            sized ? cluster.data + static_cast<std::int64_t>(*cluster.size) : head_.segmentEnd;
        std::int64_t pos = cluster.data;
        while (pos < end) {
            const auto child = HeaderAt(window_, pos, end);
            // A Cluster of unknown size ends where a level-1 element starts.
            if (!child || (!cluster.size && IsLevelOne(child->id))) {
                return pos;
            }
            if (!child->size || *child->size > static_cast<std::uint64_t>(end - child->data)) {
                return end;  // cut short
            }
            const auto size = static_cast<std::int64_t>(*child->size);
            if (child->id == kSimpleBlock && !Block(child->data, size)) {
                return std::nullopt;
            }
            if (child->id == kBlockGroup && !Group(child->data, size)) {
                return std::nullopt;
            }
            pos = child->data + size;
        }
        return end;
    }

    static bool IsLevelOne(std::uint32_t id) {
        return id == kCluster || id == kCues || id == kTags || id == kChapters ||
               id == kAttachments || id == kSeekHead || id == kInfo || id == kTracks;
    }

    // A BlockGroup: its Block, and the padding it discards at its end.
    bool Group(std::int64_t data, std::int64_t size) {
        bool block = false;
        for (std::int64_t pos = data; pos < data + size;) {
            const auto child = HeaderAt(window_, pos, data + size);
            if (!child || !child->size ||
                *child->size > static_cast<std::uint64_t>(data + size - child->data)) {
                return false;
            }
            const auto length = static_cast<std::size_t>(*child->size);
            if (child->id == kBlock) {
                if (block || !Block(child->data, static_cast<std::int64_t>(length))) {
                    return false;
                }
                block = true;
            } else if (child->id == kDiscardPadding && length <= 8 && length > 0) {
                const std::uint64_t raw = Unsigned(window_.At(child->data, length));
                const int shift = 64 - static_cast<int>(8 * length);
                const std::int64_t discard = static_cast<std::int64_t>(raw << shift) >> shift;
                // No block holds a second of padding.
                discarded_ += std::clamp<std::int64_t>(discard, 0, 1'000'000'000);
            }
            pos = child->data + static_cast<std::int64_t>(length);
        }
        return block;
    }

    // A block of the track at data: the samples of its Opus frames.
    bool Block(std::int64_t data, std::int64_t size) {
        constexpr std::int64_t kLacingBytes = 1024;
        const auto bytes =
            window_.At(data, static_cast<std::size_t>(std::min<std::int64_t>(size, kLacingBytes)));
        int length = 0;
        const auto track = Number(bytes, 0, 8, false, length);
        std::size_t at = static_cast<std::size_t>(length) + 3;
        if (!track || *track != head_.opus->number || bytes.size() < at) {
            return false;
        }
        const auto sizes =
            FrameSizes(bytes, at, static_cast<std::size_t>(size), (bytes[at - 1] >> 1) & 3);
        if (!sizes) {
            return false;
        }
        for (const std::size_t frame : *sizes) {
            const auto toc =
                window_.At(data + static_cast<std::int64_t>(at), std::min<std::size_t>(frame, 2));
            const auto added = frame > 0 && !toc.empty() ? OpusPacketSamples(toc) : std::nullopt;
            if (!added) {
                return false;
            }
            samples_ += *added;
            at += frame;
        }
        return true;
    }

    FileWindow& window_;
    const Head& head_;
    std::int64_t samples_ = 0;
    std::int64_t discarded_ = 0;
};

}  // namespace

std::optional<std::int64_t> OpusBlocksNanoseconds(FileWindow& window, const Head& head) {
    if (!head.opus) {
        return std::nullopt;
    }
    BlockWalk walk(window, head);
    if (!walk.Walk()) {
        return std::nullopt;
    }
    const Wide span = Wide{walk.Samples()} * 1'000'000'000 / 48000 - walk.Discarded() -
                      Wide{head.opus->codecDelay};
    if (span <= 0 || span > Wide{INT64_MAX}) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(span);
}

}  // namespace kelvaron::matroska
