#include "media/formats/wav/wav_length.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "media/bytes.h"

namespace kelvaron {
namespace {

bool Tag(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

constexpr std::uint32_t kPcm = 0x0001;
constexpr std::uint32_t kMsAdpcm = 0x0002;
constexpr std::uint32_t kFloat = 0x0003;
constexpr std::uint32_t kAlaw = 0x0006;
constexpr std::uint32_t kMulaw = 0x0007;
constexpr std::uint32_t kImaAdpcm = 0x0011;
constexpr std::uint32_t kGsm610 = 0x0031;
constexpr std::uint32_t kExtensible = 0xFFFE;

// What the fmt chunk says of how bytes become samples: blockAlign bytes
// decode to samplesPerBlock sample frames.
struct WavFormat {
    std::int64_t rate = 0;
    std::int64_t blockAlign = 0;
    std::int64_t samplesPerBlock = 0;
};

// The samples a block of a block codec decodes to, when the fmt chunk's own
// figure agrees with the block size (a header that disagrees with itself is
// left to the decoder): IMA ADPCM has a 4-byte header a channel and then
// 4 bits a sample, Microsoft ADPCM a 7-byte header a channel holding two
// samples, GSM 6.10 (Microsoft's layout) 320 samples in 65 bytes, mono.
std::int64_t BlockSamples(std::uint32_t format, std::int64_t channels, std::int64_t blockAlign,
                          std::int64_t stated) {
    std::int64_t samples = 0;
    if (format == kImaAdpcm && blockAlign > 4 * channels) {
        samples = (blockAlign - 4 * channels) * 2 / channels + 1;
    } else if (format == kMsAdpcm && blockAlign > 7 * channels) {
        samples = (blockAlign - 7 * channels) * 2 / channels + 2;
    } else if (format == kGsm610 && channels == 1 && blockAlign == 65) {
        samples = 320;
    }
    return samples == stated ? samples : 0;
}

// The fmt chunk's body (got bytes of size); nothing for a codec whose
// samples only a decoder can count.
std::optional<WavFormat> ReadFormat(const std::uint8_t* f, std::int64_t size, std::size_t got) {
    if (size < 16 || got < 16) {
        return std::nullopt;
    }
    std::uint32_t format = Le16(f);
    const std::int64_t channels = Le16(f + 2);
    const WavFormat fixed{Le32(f + 4), Le16(f + 12), 1};
    if (format == kExtensible) {  // WAVE_FORMAT_EXTENSIBLE: the sub-format says.
        if (size < 40 || got < 26) {
            return std::nullopt;
        }
        format = Le16(f + 24);
    }
    if (fixed.rate < kMinSampleRate || fixed.blockAlign == 0 || channels == 0) {
        return std::nullopt;
    }
    // A fixed number of bytes a sample.
    if (format == kPcm || format == kFloat || format == kAlaw || format == kMulaw) {
        return fixed;
    }
    // A block codec states its samples a block after the extra size.
    if (size < 20 || got < 20 || Le16(f + 16) < 2) {
        return std::nullopt;
    }
    const std::int64_t samples = BlockSamples(format, channels, fixed.blockAlign, Le16(f + 18));
    if (samples == 0) {
        return std::nullopt;
    }
    return WavFormat{fixed.rate, fixed.blockAlign, samples};
}

// The sample frames the data's bytes decode to; the stated count of the fact
// chunk (0: none) when it falls within their last block.
std::int64_t DataSamples(const WavFormat& format, std::int64_t bytes, std::int64_t stated) {
    const std::int64_t capacity = bytes / format.blockAlign * format.samplesPerBlock;
    if (format.samplesPerBlock > 1 && stated > capacity - format.samplesPerBlock &&
        stated <= capacity) {
        return stated;
    }
    return capacity;
}

}  // namespace

std::optional<SampleCount> WavLength(const MediaFile& file) {
    std::array<std::uint8_t, 12> riff{};
    if (file.ReadAt(0, riff) != riff.size() || !Tag(riff.data() + 8, "WAVE")) {
        return std::nullopt;
    }
    // RF64 and BW64 hold the sizes that do not fit in 32 bits in a ds64 chunk first.
    const bool wide = Tag(riff.data(), "RF64") || Tag(riff.data(), "BW64");
    if (!wide && !Tag(riff.data(), "RIFF")) {
        return std::nullopt;
    }
    std::optional<WavFormat> format;
    std::int64_t wideDataSize = 0;
    std::int64_t stated = 0;
    std::int64_t offset = 12;
    // Enough for any real file; a crafted file of tiny chunks goes to libavformat.
    for (int chunks = 0; chunks < 64; ++chunks) {
        std::array<std::uint8_t, 8 + 40> c{};
        const std::size_t got = file.ReadAt(offset, c);
        if (got < 8) {
            return std::nullopt;
        }
        const std::size_t gotBody = got - 8;
        const std::int64_t size = Le32(c.data() + 4);
        const std::int64_t body = offset + 8;
        if (Tag(c.data(), "fmt ")) {
            format = ReadFormat(c.data() + 8, size, gotBody);
            if (!format) {
                return std::nullopt;
            }
        } else if (Tag(c.data(), "fact") && size >= 4 && gotBody >= 4) {
            stated = Le32(c.data() + 8);
        } else if (wide && chunks == 0 && Tag(c.data(), "ds64") && size >= 16 && gotBody >= 16) {
            wideDataSize = static_cast<std::int64_t>(Le64(c.data() + 8 + 8) & 0x7FFFFFFFFFFFFFFF);
        } else if (Tag(c.data(), "data")) {
            if (!format) {
                return std::nullopt;
            }
            const std::int64_t left = file.Size() - body;
            std::int64_t bytes = size;
            if (wide && size == 0xFFFFFFFF && wideDataSize > 0) {
                bytes = wideDataSize;
            } else if (size == 0 || size == 0xFFFFFFFF || left > std::int64_t{0xFFFFFFFF}) {
                // Never finalised, written to a pipe, or beyond what 32 bits count.
                bytes = left;
            }
            // The bytes win over a size that a file cut short no longer holds.
            bytes = std::min(bytes, left);
            return SampleCount{DataSamples(*format, bytes, stated), format->rate};
        }
        offset = body + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace kelvaron
