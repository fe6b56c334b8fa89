#include "media/formats/matroska/matroska_length.h"

#include <array>
#include <bit>
#include <set>
#include <utility>
#include <vector>

#include "media/bounds.h"
#include "media/bytes.h"
#include "media/file_window.h"
#include "media/formats/matroska/matroska_blocks.h"
#include "media/formats/matroska/matroska_head.h"

namespace kelvaron {
namespace {

using namespace matroska;

// The head (everything before the first Cluster) is read this far, then
// further as it needs: a kilobyte or two in real files, some more with the
// codebooks of Vorbis or many tags.
constexpr std::array<std::size_t, 4> kHeadReads{8 * 1024, 64 * 1024, 1024 * 1024, 4 * 1024 * 1024};
// A SeekHead found through another one is read only when no larger.
constexpr std::uint64_t kMaxSeekHead = 64 * 1024;
// SeekHead targets that this reader follows before it gives up.
constexpr int kMaxTargets = 64;

// An ID libavformat takes for one of a level-1 element.
bool ValidId(std::uint32_t id) {
    const int bits = static_cast<int>(std::bit_width(id)) - 1;
    return id != 0 && (bits + 7) / 8 == 8 - bits % 8;
}

// Whether following the SeekHead entries, as libavformat does after the
// head, can read nothing but elements that leave the length and the streams
// as they are: Tags, Chapters, Cues, Clusters and unknown elements (or
// nothing, past the end). SeekHeads are followed in turn. libavformat reads
// the entries' targets whatever ID they name, once each, Info and Tracks
// never again, and stops at the first that fails to parse: this follows
// them all.
bool SeekTargetsHarmless(const MediaFile& file, Head& head) {
    std::set<std::pair<std::uint32_t, std::int64_t>> done(head.parsed.begin(), head.parsed.end());
    int targets = 0;
    for (std::size_t i = 0; i < head.entries.size(); ++i) {
        const SeekEntry entry = head.entries[i];
        const auto id = static_cast<std::uint32_t>(entry.id);
        const auto pos = static_cast<std::int64_t>(entry.position +
                                                   static_cast<std::uint64_t>(head.segmentStart));
        if (id != entry.id || pos < head.segmentStart || !ValidId(id) || id == kCluster ||
            id == kCues || id == kInfo || id == kTracks || !done.emplace(id, pos).second) {
            continue;
        }
        if (++targets > kMaxTargets || file.PastDeadline()) {
            return false;
        }
        Bytes target(file.Bytes(pos, 16), pos, file.Size());
        int idLength = 0;
        const auto found = target.Id(pos, idLength);
        if (!found) {
            continue;  // libavformat fails to parse it
        }
        if (*found == kInfo || *found == kTracks || *found == kAttachments) {
            return false;
        }
        if (*found != kSeekHead) {
            continue;
        }
        // One named otherwise that was read already only repeats its entries.
        if (id != kSeekHead && !done.emplace(kSeekHead, pos).second) {
            continue;
        }
        const auto header = target.ElementAt(pos, file.Size());
        if (!header || header->size > kMaxSeekHead) {
            return false;
        }
        Bytes seekHead(file.Bytes(pos, static_cast<std::size_t>(header->End() - pos)), pos,
                       file.Size());
        int budget = kMaxElements;
        if (!seekHead.Sound(*header, 2, budget)) {
            return false;
        }
        AddEntries(seekHead, *header, head.entries);
        if (head.entries.size() > static_cast<std::size_t>(kMaxElements)) {
            return false;
        }
    }
    return true;
}

// The head of the file, read as far as it needs; nothing past the deadline.
std::optional<Head> HeadOf(const MediaFile& file) {
    Head head;
    Outcome outcome = Outcome::kShort;
    for (const std::size_t size : kHeadReads) {
        if (file.PastDeadline()) {
            return std::nullopt;
        }
        Bytes bytes(file.Bytes(0, size), 0, file.Size());
        head = Head{};
        outcome = ReadHead(bytes, file.Size(), head);
        if (outcome != Outcome::kShort || static_cast<std::int64_t>(size) >= file.Size()) {
            break;
        }
    }
    if (outcome != Outcome::kRead) {
        return std::nullopt;
    }
    return head;
}

// The length libavformat states for a file of this head, when this reader is
// sure of it.
std::optional<std::int64_t> StatedLength(const MediaFile& file, Head& head) {
    if (!head.stated || !head.segmentWhole || !head.plays || head.timeScale == 0 ||
        !SeekTargetsHarmless(file, head) || file.PastDeadline()) {
        return std::nullopt;
    }
    // libavformat's length in microseconds, in its double arithmetic,
    // truncated; then rounded to milliseconds as the probe rounds it.
    const double microseconds =
        head.duration * static_cast<double>(head.timeScale) * 1000 / 1'000'000;
    if (!(microseconds >= 1 && microseconds < 0x1p62)) {
        return std::nullopt;
    }
    const std::int64_t ms = (static_cast<std::int64_t>(microseconds) + 500) / 1000;
    // A length that leaves fewer than kThinBytesPerSecond to each second is
    // checked against the packets by libavformat.
    if (ms <= 0 || Wide{file.Size()} * 1000 < Wide{ms} * kThinBytesPerSecond) {
        return std::nullopt;
    }
    return ms;
}

}  // namespace

std::optional<std::int64_t> MatroskaStatedLengthMilliseconds(const MediaFile& file) {
    auto head = HeadOf(file);
    return head ? StatedLength(file, *head) : std::nullopt;
}

std::optional<std::int64_t> MatroskaLengthMilliseconds(const MediaFile& file) {
    auto head = HeadOf(file);
    if (!head) {
        return std::nullopt;
    }
    if (head->stated && head->segmentWhole) {
        return StatedLength(file, *head);
    }
    // Opus with no Duration, or cut short: libavformat would time its
    // packets, codec delay and all: every block is read, to the end.
    file.ExpectReads(MediaFile::ReadPattern::kWholeFile);
    FileWindow window(file);
    const auto nanoseconds = OpusBlocksNanoseconds(window, *head);
    if (!nanoseconds) {
        return std::nullopt;
    }
    const std::int64_t ms = (*nanoseconds + 500'000) / 1'000'000;
    // No real stream holds fewer than kMinBytesPerSecond.
    if (Wide{ms} * kMinBytesPerSecond > Wide{file.Size()} * 1000) {
        return std::nullopt;
    }
    return ms;
}

}  // namespace kelvaron
