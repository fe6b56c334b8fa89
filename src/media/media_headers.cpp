#include "media/media_headers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

namespace kelvaron {
namespace {

std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}
bool Tag(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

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
