#include "media/formats/ogg/ogg_length.h"

#include <algorithm>
#include <vector>

#include "media/bounds.h"
#include "media/bytes.h"
#include "media/file_window.h"
#include "media/formats/ogg/ogg_codecs.h"
#include "media/formats/ogg/ogg_pages.h"

namespace kelvaron {
namespace {

// Header packets are a few kilobytes (a Vorbis setup header with its
// codebooks); a larger one is not believed.
constexpr std::size_t kMaxHeaderPacket = 256 * 1024;

// One link of a chain: a logical stream from its first page to the first
// page of the next.
class Link {
public:
    explicit Link(std::uint32_t serial) : serial_(serial) {}

    std::uint32_t Serial() const noexcept { return serial_; }
    // Whether all its header packets have been read.
    bool HeadersRead() const noexcept { return state_ != State::kHeaders; }

    // Takes the next page of the stream; false for a stream this reader does
    // not measure or a page that does not fit what came before. Only the
    // pages up to the first granule position of audio need their bytes.
    bool Take(OggPageWalk& walk, const OggPage& page) {
        if (state_ == State::kAudio) {
            if (page.granule >= 0) {
                if (page.granule < last_) {
                    return false;
                }
                last_ = page.granule;
            }
            return true;
        }
        return TakeBody(walk.Whole(page), page);
    }

    // The samples the link plays, at its rate: from its first sample to the
    // last granule position, less what the decoder drops at the start. A
    // first sample after 0 is a stream cut from a longer one, or started at
    // a later time; before 0 (fewer samples passed than the first audio page
    // holds), the encoder trimmed the start. Nothing for a link without an
    // audio page, 0 samples included.
    std::optional<std::int64_t> Samples() const {
        if (state_ != State::kAudio) {
            return std::nullopt;
        }
        return last_ - std::max<std::int64_t>(start_, 0) - codec_.PreSkip();
    }
    std::int64_t Rate() const noexcept { return codec_.Rate(); }

private:
    enum class State : std::uint8_t { kHeaders, kFirstAudio, kAudio };

    bool TakeBody(std::span<const std::uint8_t> bytes, const OggPage& page) {
        if (bytes.empty()) {
            return false;
        }
        const bool headers = state_ == State::kHeaders;
        if ((page.flags & OggPage::kContinued) != 0 && packet_.empty()) {
            // The rest of a packet begun where the bytes were cut out: the
            // decoder cannot use it.
            if (headers) {
                return false;
            }
            partial_ = true;
        }
        std::size_t body = page.headerBytes;
        const auto lacing = bytes.subspan(27, page.headerBytes - 27);
        for (const std::uint8_t value : lacing) {
            if (state_ == State::kHeaders && packet_.size() + value > kMaxHeaderPacket) {
                return false;
            }
            // Of an audio packet only its first bytes tell its samples.
            const std::size_t keep =
                state_ == State::kHeaders
                    ? value
                    : std::min<std::size_t>(
                          value,
                          OggCodec::kAudioBytes - std::min(OggCodec::kAudioBytes, packet_.size()));
            const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(body);
            packet_.insert(packet_.end(), from, from + static_cast<std::ptrdiff_t>(keep));
            body += value;
            if (value == 255) {
                continue;
            }
            // Audio begun on a page of headers.
            if (headers && state_ != State::kHeaders) {
                return false;
            }
            if (!TakePacket()) {
                return false;
            }
            packet_.clear();
        }
        if (state_ == State::kFirstAudio && !headers && page.granule >= 0) {
            start_ = page.granule - samples_;
            last_ = page.granule;
            state_ = State::kAudio;
        }
        return true;
    }

    bool TakePacket() {
        if (state_ == State::kFirstAudio) {
            if (partial_) {
                partial_ = false;
                return true;
            }
            const auto added = codec_.PacketSamples(packet_);
            if (!added) {
                return false;
            }
            samples_ += *added;
            return true;
        }
        if (packets_ == 0 ? !codec_.Identify(packet_) : !codec_.ReadHeader(packets_, packet_)) {
            return false;
        }
        if (++packets_ == codec_.HeaderCount()) {
            state_ = State::kFirstAudio;
        }
        return true;
    }

    std::uint32_t serial_ = 0;
    State state_ = State::kHeaders;
    OggCodec codec_;
    std::int64_t packets_ = 0;          // header packets read
    std::vector<std::uint8_t> packet_;  // the packet being gathered
    bool partial_ = false;              // it began before the bytes read
    std::int64_t samples_ = 0;          // of the audio packets read
    std::int64_t start_ = 0;            // the granule position of the first sample
    std::int64_t last_ = 0;             // the last granule position
};

// The playing time of the links read, in nanoseconds.
class ChainTime {
public:
    bool Add(const Link& link) {
        const auto samples = link.Samples();
        if (!samples || *samples < 0 || link.Rate() < kMinSampleRate) {
            return false;
        }
        nanoseconds_ += Wide{*samples} * 1'000'000'000 / link.Rate();
        return true;
    }
    Wide Nanoseconds() const noexcept { return nanoseconds_; }

private:
    Wide nanoseconds_ = 0;
};

}  // namespace

std::optional<std::int64_t> OggLengthMilliseconds(const MediaFile& file) {
    FileWindow window(file);
    OggPageWalk walk(file, window);
    // Only the link being read is kept; each before it has added its time.
    std::optional<Link> link;
    ChainTime time;
    int links = 0;
    while (const auto page = walk.Next()) {
        const bool first = (page->flags & OggPage::kFirst) != 0;
        // A page that starts a link (its identification header alone, a few
        // dozen bytes) or does not fit the link is believed only when its
        // checksum holds; the others are taken by their headers.
        const bool fits = link && page->serial == link->Serial();
        if ((first || !fits) && !walk.ChecksumHolds(*page)) {
            walk.Reject(*page);
            continue;
        }
        if (first) {
            // Streams side by side (several first pages in a row) are left
            // to libavformat.
            if (link && (!link->HeadersRead() || !time.Add(*link))) {
                return std::nullopt;
            }
            link.emplace(page->serial);
            ++links;
        } else if (!fits) {
            return std::nullopt;
        }
        if (!link->Take(walk, *page)) {
            return std::nullopt;
        }
    }
    // A last link cut short before its audio adds nothing.
    if (walk.TimedOut() || !link || (!time.Add(*link) && (links == 1 || link->Samples()))) {
        return std::nullopt;
    }
    const auto ms = static_cast<std::int64_t>((time.Nanoseconds() + 500'000) / 1'000'000);
    // No real stream holds fewer than kMinBytesPerSecond.
    if (Wide{ms} * kMinBytesPerSecond > Wide{file.Size()} * 1000) {
        return std::nullopt;
    }
    return ms;
}

}  // namespace kelvaron
