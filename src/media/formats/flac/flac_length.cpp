#include "media/formats/flac/flac_length.h"

#include <array>
#include <cstring>

#include "media/bytes.h"
#include "media/formats/flac/flac_frames.h"

namespace kelvaron {
namespace {

// Where the frames of the FLAC stream at start begin: past its metadata
// blocks (each a header of 4 bytes and its body, the last one flagged).
// Nothing for a damaged chain; an offset at or past the end of the file for
// one cut within its metadata.
std::optional<std::int64_t> FlacFramesStart(const MediaFile& file, std::int64_t start) {
    std::int64_t offset = start + 4;
    // Enough for any real file (pictures, tags, a seek table, padding).
    for (int blocks = 0; blocks < 256; ++blocks) {
        std::array<std::uint8_t, 4> b{};
        if (file.ReadAt(offset, b) != b.size()) {
            return offset;
        }
        if ((b[0] & 0x7F) == 0x7F) {
            return std::nullopt;
        }
        offset += 4 + std::int64_t{Be24(&b[1])};
        if ((b[0] & 0x80) != 0) {
            return offset;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<SampleCount> FlacLength(const MediaFile& file, std::int64_t start,
                                      bool& checkFrames) {
    checkFrames = false;
    constexpr std::uint32_t kStreamInfoBytes = 34;
    std::array<std::uint8_t, 8 + kStreamInfoBytes> h{};
    // The first block: STREAMINFO, of its one legal length.
    if (file.ReadAt(start, h) != h.size() || std::memcmp(h.data(), "fLaC", 4) != 0 ||
        (h[4] & 0x7F) != 0 || (Be32(h.data() + 4) & 0xFFFFFF) != kStreamInfoBytes) {
        return std::nullopt;
    }
    const FlacStreamInfo info = ReadFlacStreamInfo(h.data() + 8);
    if (info.maxBlock < 16 || info.minBlock > info.maxBlock || info.rate < kMinSampleRate) {
        return std::nullopt;
    }
    // The frames at the end say where the stream ends: before the total for
    // a file cut short, and they give the total an encoder left 0.
    const auto framesStart = FlacFramesStart(file, start);
    const auto framesEnd = framesStart ? FlacFramesEnd(file, *framesStart, info) : std::nullopt;
    if (framesEnd && (info.total == 0 || *framesEnd <= info.total)) {
        return SampleCount{*framesEnd, info.rate};
    }
    // A frame of digital silence: a header of 6 bytes and more, a constant
    // subframe of 2 bytes and more for each channel, a CRC of 2.
    const std::int64_t leastFrameBytes = 8 + 2 * info.channels;
    const std::int64_t bytes = file.Size() - start - static_cast<std::int64_t>(h.size());
    const bool overstated =
        (info.total + info.maxBlock - 1) / info.maxBlock > bytes / leastFrameBytes;
    const bool thin = Wide{bytes} * info.rate < Wide{kThinBytesPerSecond} * info.total;
    if (info.total == 0 || overstated || thin) {
        checkFrames = true;
        return std::nullopt;
    }
    return SampleCount{info.total, info.rate};
}

}  // namespace kelvaron
