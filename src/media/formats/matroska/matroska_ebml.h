// The EBML layer of Matroska and WebM files: element IDs, elements, and
// the bytes of a file read as EBML the way libavformat's Matroska demuxer
// reads them.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvaron::matroska {

// Element IDs as they are written, length marker included.
constexpr std::uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr std::uint32_t kDocType = 0x4282;
constexpr std::uint32_t kEbmlReadVersion = 0x42F7;
constexpr std::uint32_t kEbmlMaxIdLength = 0x42F2;
constexpr std::uint32_t kEbmlMaxSizeLength = 0x42F3;
constexpr std::uint32_t kDocTypeReadVersion = 0x4285;
constexpr std::uint32_t kVoid = 0xEC;
constexpr std::uint32_t kCrc32 = 0xBF;
constexpr std::uint32_t kSegment = 0x18538067;
constexpr std::uint32_t kSeekHead = 0x114D9B74;
constexpr std::uint32_t kSeek = 0x4DBB;
constexpr std::uint32_t kSeekId = 0x53AB;
constexpr std::uint32_t kSeekPosition = 0x53AC;
constexpr std::uint32_t kInfo = 0x1549A966;
constexpr std::uint32_t kTimecodeScale = 0x2AD7B1;
constexpr std::uint32_t kDuration = 0x4489;
constexpr std::uint32_t kTracks = 0x1654AE6B;
constexpr std::uint32_t kTrackEntry = 0xAE;
constexpr std::uint32_t kTrackType = 0x83;
constexpr std::uint32_t kCodecId = 0x86;
constexpr std::uint32_t kTrackTimecodeScale = 0x23314F;
constexpr std::uint32_t kVideo = 0xE0;
constexpr std::uint32_t kColour = 0x55B0;
constexpr std::uint32_t kMasteringMetadata = 0x55D0;
constexpr std::uint32_t kAudio = 0xE1;
constexpr std::uint32_t kSamplingFrequency = 0xB5;
constexpr std::uint32_t kOutputSamplingFrequency = 0x78B5;
constexpr std::uint32_t kTags = 0x1254C367;
constexpr std::uint32_t kTag = 0x7373;
constexpr std::uint32_t kSimpleTag = 0x67C8;
constexpr std::uint32_t kTargets = 0x63C0;
constexpr std::uint32_t kCluster = 0x1F43B675;
constexpr std::uint32_t kCues = 0x1C53BB6B;
constexpr std::uint32_t kCuePoint = 0xBB;
constexpr std::uint32_t kCueTrackPositions = 0xB7;
constexpr std::uint32_t kChapters = 0x1043A770;
constexpr std::uint32_t kEditionEntry = 0x45B9;
constexpr std::uint32_t kChapterAtom = 0xB6;
constexpr std::uint32_t kChapterDisplay = 0x80;
constexpr std::uint32_t kAttachments = 0x1941A469;
constexpr std::uint32_t kAttachedFile = 0x61A7;
constexpr std::uint32_t kFileData = 0x465C;

constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kTrackNumber = 0xD7;
constexpr std::uint32_t kCodecDelay = 0x56AA;
constexpr std::uint32_t kClusterTimestamp = 0xE7;
constexpr std::uint32_t kSimpleBlock = 0xA3;
constexpr std::uint32_t kBlockGroup = 0xA0;
constexpr std::uint32_t kBlock = 0xA1;
constexpr std::uint32_t kBlockDuration = 0x9B;
constexpr std::uint32_t kDiscardPadding = 0x75A2;

// No string or binary element of a head this reader takes is larger (but
// an attached file, up to the whole head): far below what libavformat refuses
// to allocate (avformat_demuxer.cpp).
constexpr std::uint64_t kMaxLeafBytes = 256 * 1024;
// Levels of nesting this reader follows (libavformat stops at 16).
constexpr int kMaxDepth = 10;

// How libavformat's Matroska demuxer reads a child of a master element it
// parses: as a number, a float (0, 4 or 8 bytes), a string or binary (which
// it allocates), an attached file's data (the same, but as large as the head
// may be), a master of its own, or not at all (every child it does not
// know). kRefuse marks children whose reading this reader does not repeat
// (compression and encryption, projections, block addition mappings, track
// operations): a file holding one is left to libavformat.
enum class Kind { kSkip, kUint, kFloat, kText, kFile, kMaster, kRefuse };

// How a child id of parent is read: as its rule says, skipped when its
// parent has rules but it has none, refused under any other parent.
Kind KindOf(std::uint32_t parent, std::uint32_t id);

struct Element {
    std::uint32_t id = 0;
    std::int64_t start = 0;  // of its ID
    std::int64_t data = 0;   // of its contents
    std::uint64_t size = 0;  // kUnknownSize when the writer left it open
    std::int64_t End() const { return data + static_cast<std::int64_t>(size); }
};

// Bytes of the file from offset base on, read as EBML.
class Bytes {
public:
    Bytes(std::vector<std::uint8_t> bytes, std::int64_t base, std::int64_t fileSize)
        : bytes_(std::move(bytes)), base_(base), fileSize_(fileSize) {}

    // Set once a read wanted bytes past those held that the file has.
    bool WantedMore() const noexcept { return wantedMore_; }

    // The EBML number at pos of at most maxLength bytes, as libavformat reads
    // it: its length in bytes, and its value with the length marker (an ID)
    // or without it (a size).
    bool Number(std::int64_t pos, int maxLength, bool keepMarker, std::uint64_t& value,
                int& length) {
        if (!Holds(pos, 1)) {
            return false;
        }
        const std::uint8_t first = At(pos);
        length = std::countl_zero(first) + 1;
        if (first == 0 || length > maxLength || !Holds(pos, length)) {
            return false;
        }
        value = keepMarker ? first : first & (0xFFu >> length);
        for (int i = 1; i < length; ++i) {
            value = value << 8 | At(pos + i);
        }
        return true;
    }

    // The ID at pos.
    std::optional<std::uint32_t> Id(std::int64_t pos, int& length) {
        std::uint64_t id = 0;
        if (!Number(pos, 4, true, id, length)) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(id);
    }

    // The element at pos, when its header is whole and its size known and
    // within end. With toEnd, an element of unknown size or one that runs
    // past end is taken to end at end, and whole says which it was.
    std::optional<Element> ElementAt(std::int64_t pos, std::int64_t end, bool toEnd = false,
                                     bool* whole = nullptr) {
        int idLength = 0;
        int sizeLength = 0;
        std::uint64_t size = 0;
        const auto id = Id(pos, idLength);
        if (!id || !Number(pos + idLength, 8, false, size, sizeLength)) {
            return std::nullopt;
        }
        Element element{*id, pos, pos + idLength + sizeLength, size};
        if (element.data > end) {
            return std::nullopt;
        }
        const bool fits = size + 1 != std::uint64_t{1} << (7 * sizeLength) &&
                          size <= static_cast<std::uint64_t>(end - element.data);
        if (whole != nullptr) {
            *whole = fits;
        }
        if (!fits && !toEnd) {
            return std::nullopt;
        }
        if (!fits) {
            element.size = static_cast<std::uint64_t>(end - element.data);
        }
        return element;
    }

    std::uint64_t Uint(const Element& element, std::uint64_t absent) {
        if (element.size == 0) {
            return absent;
        }
        std::uint64_t value = 0;
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(element.size); ++i) {
            value = value << 8 | At(element.data + i);
        }
        return value;
    }

    double Float(const Element& element, double absent) {
        const std::uint64_t bits = Uint(element, 0);
        if (element.size == 4) {
            return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        }
        return element.size == 8 ? std::bit_cast<double>(bits) : absent;
    }

    // A string as libavformat keeps it: up to its first NUL.
    std::string_view Text(const Element& element) {
        const auto* begin = reinterpret_cast<const char*>(bytes_.data() + (element.data - base_));
        const std::string_view text(begin, static_cast<std::size_t>(element.size));
        return text.substr(0, text.find('\0'));
    }

    // Whether the children of master are all ones libavformat reads without
    // a failure, down to its leaves.
    bool Sound(const Element& master, int depth, int& budget) {
        if (!Holds(master.data, static_cast<std::int64_t>(master.size))) {
            return false;
        }
        for (std::int64_t pos = master.data; pos < master.End();) {
            const auto child = ElementAt(pos, master.End());
            if (!child || --budget < 0) {
                return false;
            }
            pos = child->End();
            if (child->id == kVoid || child->id == kCrc32) {
                continue;
            }
            switch (KindOf(master.id, child->id)) {
                case Kind::kSkip:
                    break;
                case Kind::kUint:
                    if (child->size > 8) {
                        return false;
                    }
                    break;
                case Kind::kFloat:
                    if (child->size != 0 && child->size != 4 && child->size != 8) {
                        return false;
                    }
                    break;
                case Kind::kText:
                    if (child->size > kMaxLeafBytes) {
                        return false;
                    }
                    break;
                case Kind::kFile:
                    break;  // within the head, which is bounded
                case Kind::kMaster:
                    if (depth >= kMaxDepth || !Sound(*child, depth + 1, budget)) {
                        return false;
                    }
                    break;
                case Kind::kRefuse:
                    return false;
            }
        }
        return true;
    }

    // Calls visit with each child of a master that Sound accepted.
    template <typename Visit>
    void Children(const Element& master, Visit visit) {
        for (std::int64_t pos = master.data; pos < master.End();) {
            const Element child = *ElementAt(pos, master.End());
            visit(child);
            pos = child.End();
        }
    }

private:
    bool Holds(std::int64_t pos, std::int64_t count) {
        if (pos >= base_ && count >= 0 &&
            count <= static_cast<std::int64_t>(bytes_.size()) - (pos - base_)) {
            return true;
        }
        if (pos >= base_ && pos - base_ + count <= fileSize_ - base_) {
            wantedMore_ = true;
        }
        return false;
    }
    std::uint8_t At(std::int64_t pos) const {
        return bytes_[static_cast<std::size_t>(pos - base_)];
    }

    std::vector<std::uint8_t> bytes_;
    std::int64_t base_ = 0;
    std::int64_t fileSize_ = 0;
    bool wantedMore_ = false;
};

}  // namespace kelvaron::matroska
