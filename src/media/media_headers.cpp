#include "media/media_headers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "media/flac_frames.h"

namespace kelvaron {
namespace {

std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}
bool Tag(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }
std::uint32_t Be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]}; }
std::uint64_t Be64(const std::uint8_t* p) { return std::uint64_t{Be32(p)} << 32 | Be32(p + 4); }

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

__extension__ typedef __int128 Wide;

constexpr std::array<std::int64_t, 13> kAdtsRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                  22050, 16000, 12000, 11025, 8000,  7350};
constexpr std::size_t kAdtsHeader = 7;

// An ADTS frame header at h (kAdtsHeader bytes): its length in bytes, rate
// index and raw data blocks, when it has a known rate and room for the
// blocks. The smallest raw data block, one channel of silence, takes 4 bytes.
struct AdtsFrame {
    std::int64_t length = 0;
    std::size_t rateIndex = 0;
    std::int64_t blocks = 0;
};
std::optional<AdtsFrame> ReadAdtsHeader(const std::uint8_t* h) {
    const std::size_t rateIndex = (h[2] >> 2) & 0x0F;
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0 || rateIndex >= kAdtsRates.size()) {
        return std::nullopt;
    }
    const std::int64_t length =
        std::int64_t{h[3] & 0x03u} << 11 | std::int64_t{h[4]} << 3 | std::int64_t{h[5]} >> 5;
    const std::int64_t blocks = std::int64_t{h[6] & 0x03u} + 1;
    const std::int64_t crc = (h[1] & 0x01) == 0 ? 2 * blocks : 0;
    if (length < static_cast<std::int64_t>(kAdtsHeader) + crc + 4 * blocks) {
        return std::nullopt;
    }
    return AdtsFrame{length, rateIndex, blocks};
}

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
        offset += 4 + (std::int64_t{b[1]} << 16 | std::int64_t{b[2]} << 8 | b[3]);
        if ((b[0] & 0x80) != 0) {
            return offset;
        }
    }
    return std::nullopt;
}

}  // namespace

std::int64_t Id3v2End(const MediaFile& file) {
    std::int64_t offset = 0;
    for (int tags = 0; tags < 16; ++tags) {
        std::array<std::uint8_t, 10> h{};
        if (file.ReadAt(offset, h) != h.size() || std::memcmp(h.data(), "ID3", 3) != 0 ||
            h[3] == 0xFF || h[4] == 0xFF || (h[6] | h[7] | h[8] | h[9]) & 0x80) {
            break;
        }
        const std::int64_t size = std::int64_t{h[6]} << 21 | std::int64_t{h[7]} << 14 |
                                  std::int64_t{h[8]} << 7 | std::int64_t{h[9]};
        offset += 10 + size + ((h[5] & 0x10) != 0 ? 10 : 0);
    }
    return offset;
}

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
    // many frames and more than kThinBytesPerSecond to each second; else it
    // reads the samples themselves. The frames are held when their exact
    // length is: a length rounded up to the next millisecond may need a few
    // bytes more than a file with a header of 54 bytes has.
    const std::int64_t ms = RoundedMilliseconds(common->frames, common->rate);
    const std::int64_t bytesPerSecond =
        std::max(kMinBytesPerSecond, common->rate * common->bytesPerFrame);
    if (common->frames > file.Size() ||
        Wide{common->frames} * bytesPerSecond > Wide{file.Size()} * common->rate ||
        Wide{file.Size()} * 1000 < Wide{ms} * kThinBytesPerSecond) {
        return std::nullopt;
    }
    return SampleCount{common->frames, common->rate};
}

std::optional<SampleCount> FlacLength(const MediaFile& file, std::int64_t start,
                                      bool& checkFrames) {
    checkFrames = false;
    constexpr std::uint32_t kStreamInfoBytes = 34;
    std::array<std::uint8_t, 8 + kStreamInfoBytes> h{};
    // The first block: STREAMINFO, of its one legal length.
    if (file.ReadAt(start, h) != h.size() || !Tag(h.data(), "fLaC") || (h[4] & 0x7F) != 0 ||
        (Be32(h.data() + 4) & 0xFFFFFF) != kStreamInfoBytes) {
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

std::optional<SampleCount> Mp3GaplessLength(const MediaFile& file, std::int64_t start,
                                            bool& cutShort) {
    cutShort = false;
    std::array<std::uint8_t, 256> f{};
    if (file.ReadAt(start, f) != f.size()) {
        return std::nullopt;
    }
    // The frame header: sync, version, layer III, sample rate.
    if (f[0] != 0xFF || (f[1] & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const int version = (f[1] >> 3) & 3;  // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1.
    const int layer = (f[1] >> 1) & 3;    // 1: layer III.
    const int rateIndex = (f[2] >> 2) & 3;
    if (version == 1 || layer != 1 || rateIndex == 3 || (f[2] >> 4) == 15) {
        return std::nullopt;
    }
    static constexpr std::array<std::int64_t, 3> kRates{44100, 48000, 32000};
    const std::int64_t rate = kRates[static_cast<std::size_t>(rateIndex)] >> (version == 3   ? 0
                                                                              : version == 2 ? 1
                                                                                             : 2);
    const bool mono = (f[3] >> 6) == 3;
    const std::int64_t samplesPerFrame = version == 3 ? 1152 : 576;
    // The Xing/Info header follows the side information.
    const std::size_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    std::size_t at = 4 + sideInfo;
    if (!Tag(&f[at], "Xing") && !Tag(&f[at], "Info")) {
        return std::nullopt;
    }
    const std::uint32_t flags = Be32(&f[at + 4]);
    at += 8;
    if ((flags & 1) == 0) {
        return std::nullopt;
    }
    const std::int64_t frames = Be32(&f[at]);
    if (frames == 0) {
        return std::nullopt;
    }
    at += 4;
    // Even frames of the lowest bitrate (32 kbit/s for MPEG 1, 8 for 2 and
    // 2.5) cannot be fewer bytes than this, so the file must hold as many.
    const std::int64_t available = file.Size() - start;
    const std::int64_t leastFrameBytes = (version == 3 ? 144 * 32000 : 72 * 8000) / rate;
    cutShort = frames > available / leastFrameBytes;
    if ((flags & 2) != 0) {
        // The stream's size, this frame included.
        cutShort = cutShort || std::int64_t{Be32(&f[at])} > available;
        at += 4;
    }
    if (cutShort) {
        return std::nullopt;
    }
    at += (flags & 4) != 0 ? 100 : 0;
    at += (flags & 8) != 0 ? 4 : 0;
    std::int64_t samples = frames * samplesPerFrame;
    // The LAME tag (also written by FFmpeg's encoders) holds the encoder delay
    // and the padding, 12 bits each, 21 bytes in.
    if (at + 24 <= f.size() &&
        (Tag(&f[at], "LAME") || Tag(&f[at], "Lavf") || Tag(&f[at], "Lavc"))) {
        const std::int64_t delay = std::int64_t{f[at + 21]} << 4 | f[at + 22] >> 4;
        const std::int64_t padding = std::int64_t{f[at + 22] & 0x0Fu} << 8 | f[at + 23];
        if (delay + padding <= samples) {
            samples -= delay + padding;
        }
    }
    return SampleCount{samples, rate};
}

std::optional<SampleCount> AdtsFrameSamples(const std::uint8_t* bytes, std::size_t size) {
    if (size < kAdtsHeader) {
        return std::nullopt;
    }
    const auto frame = ReadAdtsHeader(bytes);
    if (!frame) {
        return std::nullopt;
    }
    return SampleCount{1024 * frame->blocks, kAdtsRates[frame->rateIndex]};
}

std::optional<SampleCount> AdtsLength(const MediaFile& file, std::int64_t start,
                                      std::chrono::steady_clock::time_point deadline) {
    constexpr std::size_t kChunk = 64 * 1024;
    std::vector<std::uint8_t> buffer(kChunk);
    std::int64_t bufferStart = start;
    std::size_t bufferSize = 0;
    std::int64_t at = start;
    std::int64_t rate = 0;
    std::int64_t samples = 0;
    int frames = 0;
    while (at < file.Size()) {
        if (at + static_cast<std::int64_t>(kAdtsHeader) >
            bufferStart + static_cast<std::int64_t>(bufferSize)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
            bufferStart = at;
            bufferSize = file.ReadAt(at, buffer);
            if (bufferSize < kAdtsHeader) {
                break;
            }
        }
        // Sync, layer 0, a known rate index, the same rate as the first frame.
        const auto frame = ReadAdtsHeader(buffer.data() + (at - bufferStart));
        if (!frame || (rate != 0 && kAdtsRates[frame->rateIndex] != rate) ||
            at + frame->length > file.Size()) {
            break;
        }
        rate = kAdtsRates[frame->rateIndex];
        samples += 1024 * frame->blocks;
        ++frames;
        at += frame->length;
    }
    if (frames == 0 || (frames < 3 && at != file.Size())) {
        return std::nullopt;
    }
    return SampleCount{samples, rate};
}

}  // namespace kelvaron
