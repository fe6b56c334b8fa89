#include "media/formats/avi/avi_index.h"

#include <algorithm>
#include <limits>

#include "media/bytes.h"

namespace kelvaron::avi {
namespace {

// libavformat refuses index entries larger than this.
constexpr std::int64_t kLargestEntry = 0x3FFFFFFF;
// libavutil's allocations are capped in the module (16 MiB, 24 bytes an
// entry, grown by a sixteenth): well below where its index stops growing.
constexpr std::int64_t kMaxEntries = 600'000;
// OpenDML super indexes point to standard indexes; deeper nesting is left to
// libavformat.
constexpr int kMaxDepth = 2;

std::uint64_t Le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
    return count == 2 ? Le16(bytes, at) : count == 4 ? Le32(bytes, at) : Le64(bytes, at);
}

class IndexReading {
public:
    IndexReading(FileWindow& window, const Header& header)
        : window_(window), header_(header), totals_(header.streams.size()) {
        for (const Stream& stream : header.streams) {
            cumulated_.push_back(stream.cumulated);
        }
    }

    // Each index chunk of the header, read whether those before it failed
    // or not; whether all were read to their end.
    bool Odml() {
        bool all = true;
        for (const OdmlChunk& chunk : header_.odml) {
            all = ReadOdml(chunk.offset, chunk, 0) && all;
        }
        return all;
    }

    // The chunks after the movi list, up to the first that is none of idx1
    // and LIST once an idx1 has been read; false for one cut short.
    bool Idx1(bool& found) {
        std::int64_t at = header_.moviEnd;
        while (at >= 0 && at <= window_.Size() - 8) {
            const auto head = window_.At(at, 8);
            if (head.size() != 8) {
                return false;
            }
            const auto tag = static_cast<std::uint32_t>(Le(head, 0, 4));
            const auto size = static_cast<std::uint32_t>(Le(head, 4, 4));
            if (tag == 0x31786469 && size >= 16) {  // "idx1"
                if (!ReadIdx1(at + 8, size / 16)) {
                    return false;
                }
                found = true;
            } else if (tag != 0x5453494C && found) {  // "LIST"
                break;
            }
            at += 8 + std::int64_t{size} + (size & 1);
        }
        return !window_.TimedOut();
    }

    std::vector<StreamIndex> Totals() const { return totals_; }

    // Whether a failed OpenDML reading left entries or a finished index
    // behind: libavformat then keeps what it read.
    bool LeftAnything() const {
        return finished_ > 0 || std::any_of(totals_.begin(), totals_.end(),
                                            [](const StreamIndex& t) { return t.entries > 0; });
    }

private:
    int Duration(std::size_t stream, std::int64_t length) const {
        const Stream& s = header_.streams[stream];
        if (s.sampleSize != 0) {
            return static_cast<int>(length);
        }
        if (s.type == StreamType::kAudio && s.blockAlign != 0) {
            return static_cast<int>((length + s.blockAlign - 1) / s.blockAlign);
        }
        return 1;
    }

    bool Add(std::size_t stream, std::int64_t length) {
        StreamIndex& t = totals_[stream];
        if (length <= kLargestEntry) {
            if (t.entries == 0) {
                t.firstTick = cumulated_[stream];
            }
            t.lastTick = cumulated_[stream];
            t.bytes += length;
            if (++t.entries > kMaxEntries) {
                return false;
            }
        }
        return true;
    }

    bool ReadIdx1(std::int64_t at, std::int64_t count) {
        std::int64_t lastPos = -1;
        for (std::int64_t i = 0; i < count; ++i, at += 16) {
            const auto entry = window_.At(at, 16);
            if (entry.size() != 16) {
                return false;
            }
            const unsigned index = (entry[0] - '0') * 10U + (entry[1] - '0');
            if (index >= totals_.size() || (entry[2] == 'p' && entry[3] == 'c')) {
                continue;
            }
            const auto pos = static_cast<std::int64_t>(Le(entry, 8, 4));
            const auto length = static_cast<std::int64_t>(Le(entry, 12, 4));
            // A size of 2 GiB or more is negative to libavformat, and so is
            // the time it adds: left to it.
            if (length > std::numeric_limits<std::int32_t>::max()) {
                return false;
            }
            if (lastPos != pos && length != 0) {
                if (!Add(index, length)) {
                    return false;
                }
                lastPos = pos;
            }
            cumulated_[index] += Duration(index, length);
        }
        return true;
    }

    bool ReadOdml(std::int64_t at, const OdmlChunk& chunk, int depth) {
        const auto head = window_.At(at, 24);
        if (head.size() != 24 || depth > kMaxDepth) {
            return false;
        }
        const auto longs = Le(head, 0, 2);
        const auto subType = head[2];
        const auto type = head[3];
        const auto count = static_cast<std::int32_t>(Le(head, 4, 4));
        const int stream = (head[8] - '0') * 10 + (head[9] - '0');
        auto base = static_cast<std::int64_t>(Le(head, 12, 8));
        if (stream < 0 || static_cast<std::size_t>(stream) >= chunk.streamsBefore ||
            header_.streams[static_cast<std::size_t>(stream)].formatChunk >= chunk.ordinal ||
            subType != 0 || count < 0 || (type != 0 && longs != 2) || type > 1 || base < 0 ||
            base >= header_.fsize) {
            return false;
        }
        const std::int64_t size = type != 0 ? 8 : 16;
        std::int64_t lastPos = -1;
        at += 24;
        for (std::int32_t i = 0; i < count; ++i, at += size) {
            maxPos_ = std::max(maxPos_, at);
            if (read_ > maxPos_) {
                return false;
            }
            read_ += size;
            const auto entry = window_.At(at, static_cast<std::size_t>(size));
            if (entry.size() != static_cast<std::size_t>(size)) {
                return false;
            }
            if (type == 0) {
                const auto offset = static_cast<std::int64_t>(Le(entry, 0, 8));
                if (offset < 0 || offset > std::numeric_limits<std::int64_t>::max() - 8 ||
                    !ReadOdml(offset + 8, chunk, depth + 1)) {
                    return false;
                }
                continue;
            }
            const std::int64_t pos = static_cast<std::int64_t>(Le(entry, 0, 4)) + base - 8;
            const std::int64_t length = static_cast<std::int64_t>(Le(entry, 4, 4)) & 0x7FFFFFFF;
            if (lastPos != pos && length != 0 && !Add(static_cast<std::size_t>(stream), length)) {
                return false;
            }
            cumulated_[static_cast<std::size_t>(stream)] +=
                Duration(static_cast<std::size_t>(stream), length);
            lastPos = pos;
        }
        ++finished_;
        return true;
    }

    FileWindow& window_;
    const Header& header_;
    std::vector<StreamIndex> totals_;
    std::vector<std::int64_t> cumulated_;
    std::int64_t maxPos_ = 0;
    std::int64_t read_ = 0;
    int finished_ = 0;  // OpenDML index chunks read to their end
};

}  // namespace

std::optional<std::vector<StreamIndex>> ReadIndex(FileWindow& window, const Header& header) {
    IndexReading reading(window, header);
    // An OpenDML index that cannot be read at all (that of a file cut
    // short lies past its end) leaves libavformat to look for idx1.
    if (!header.odml.empty()) {
        if (reading.Odml()) {
            return reading.Totals();
        }
        if (reading.LeftAnything()) {
            return std::nullopt;
        }
    }
    bool found = false;
    if (!reading.Idx1(found)) {
        return std::nullopt;
    }
    return reading.Totals();
}

std::int64_t IndexBitRate(const Stream& stream, const StreamIndex& index) {
    const std::int64_t ticks = index.lastTick - index.firstTick;
    if (index.entries < 2 || ticks <= 0) {
        return 0;
    }
    const Wide divisor = Wide{ticks} * stream.scale;
    const Wide rate = (Wide{index.bytes} * 8 * stream.rate + divisor / 2) / divisor;
    return rate > std::numeric_limits<std::int64_t>::max()
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(rate);
}

}  // namespace kelvaron::avi
