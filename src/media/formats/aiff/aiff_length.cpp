#include "media/formats/aiff/aiff_length.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "media/bytes.h"

namespace kelvaron {
namespace {

bool Tag(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// The sample rate of an AIFF COMM chunk, an 80-bit float at p, rounded as
// libavformat rounds it; nothing for a rate outside [kMinSampleRate, 2^31).
std::optional<std::int64_t> AiffRate(const std::uint8_t* p) {
    const int exponent = static_cast<int>(Be16(p)) - 16383 - 63;
    const std::uint64_t mantissa = Be64(p + 2);
    // A whole rate of a recording has a negative exponent here; a larger one
    // overflows libavformat's int.
    if (exponent < -63 || exponent >= 0) {
        return std::nullopt;
    }
    const std::uint64_t rate = (mantissa + (std::uint64_t{1} << (-exponent - 1))) >> -exponent;
    if (rate < static_cast<std::uint64_t>(kMinSampleRate) || rate > 0x7FFFFFFF) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rate);
}

// What an AIFF COMM chunk says of uncompressed samples.
struct AiffCommon {
    std::int64_t frames = 0;
    std::int64_t rate = 0;
    std::int64_t bytesPerFrame = 0;
};

// The COMM chunk whose body (size bytes) starts c; aifc for an AIFF-C file.
std::optional<AiffCommon> ReadAiffCommon(const std::uint8_t* c, std::int64_t size, bool aifc) {
    if (size < 18) {
        return std::nullopt;
    }
    const std::int64_t channels = Be16(c);
    const std::int64_t frames = Be32(c + 2);
    const std::int64_t bits = Be16(c + 6);
    const auto rate = AiffRate(c + 8);
    // libavformat takes the count for an int: a larger one is an error there.
    if (channels == 0 || frames == 0 || frames > 0x7FFFFFFF || bits == 0 || bits > 32 || !rate) {
        return std::nullopt;
    }
    // AIFF-C names its compression after the 18 bytes; only "NONE" is plain
    // big-endian samples sized by the bits a sample, as in AIFF.
    if (aifc && size >= 22 && !Tag(c + 18, "NONE")) {
        return std::nullopt;
    }
    const std::int64_t bytesPerSample = (bits + 7) / 8;
    return AiffCommon{frames, *rate, channels * bytesPerSample};
}

}  // namespace

std::optional<SampleCount> AiffLength(const MediaFile& file) {
    std::array<std::uint8_t, 12> form{};
    if (file.ReadAt(0, form) != form.size() || !Tag(form.data(), "FORM") ||
        (!Tag(form.data() + 8, "AIFF") && !Tag(form.data() + 8, "AIFC"))) {
        return std::nullopt;
    }
    const bool aifc = Tag(form.data() + 8, "AIFC");
    // libavformat walks the chunks the FORM chunk holds; one that ends
    // beyond the file, or chunks that do not end where it does, leave its
    // walk to end on bytes of their own.
    const std::int64_t end = 8 + std::int64_t{Be32(form.data() + 4)};
    if (end > file.Size()) {
        return std::nullopt;
    }
    std::optional<AiffCommon> common;
    bool sound = false;
    std::int64_t offset = 12;
    // Enough for any real file; a crafted file of tiny chunks goes to libavformat.
    for (int chunks = 0; chunks < 64 && offset < end; ++chunks) {
        std::array<std::uint8_t, 8 + 22> c{};
        const std::size_t got = file.ReadAt(offset, c);
        if (got < 8) {
            return std::nullopt;
        }
        const std::int64_t size = Be32(c.data() + 4);
        if (size >= 0x7FFFFFFF - 8 || offset + 8 + size > end) {
            return std::nullopt;
        }
        const std::int64_t body = static_cast<std::int64_t>(got) - 8;
        if (Tag(c.data(), "COMM")) {
            if (common || body < std::min<std::int64_t>(size, 22)) {
                return std::nullopt;
            }
            common = ReadAiffCommon(c.data() + 8, size, aifc);
            if (!common) {
                return std::nullopt;
            }
        } else if (Tag(c.data(), "SSND")) {
            // libavformat refuses the file for a sound chunk too small for
            // its offset and block size.
            if (size < 8) {
                return std::nullopt;
            }
            sound = true;
        } else if (Tag(c.data(), "FVER")) {
            // Another version changes how libavformat reads COMM.
            if (body < 4 || Be32(c.data() + 8) != 0xA2805140) {
                return std::nullopt;
            }
        } else if (Tag(c.data(), "wave") || Tag(c.data(), "CHAN") || Tag(c.data(), "APCM") ||
                   Be32(c.data()) == 0) {
            // Chunks libavformat reads as codec data, or takes for the end.
            return std::nullopt;
        }
        offset += 8 + size + (size & 1);
    }
    if (offset != end || !common || !sound) {
        return std::nullopt;
    }
    // libavformat believes the count only where the file's bytes hold that
    // many frames and more than kThinBytesPerSecond to each second (the
    // module's own bounds); else it reads the samples themselves.
    const std::int64_t ms = RoundedMilliseconds(common->frames, common->rate);
    const std::int64_t bytesPerSecond =
        std::max(kMinBytesPerSecond, common->rate * common->bytesPerFrame);
    if (common->frames > file.Size() || !BytesHold(file.Size(), ms, 0, bytesPerSecond) ||
        ThinStream(file.Size(), ms)) {
        return std::nullopt;
    }
    return SampleCount{common->frames, common->rate};
}

}  // namespace kelvaron
