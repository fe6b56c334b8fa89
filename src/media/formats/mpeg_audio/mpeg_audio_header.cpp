#include "media/formats/mpeg_audio/mpeg_audio_header.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "media/bytes.h"

namespace kelvaron {
namespace {

// Bitrates in kbit/s by bitrate index (1..14), for MPEG 1 layers I, II, III
// and for MPEG 2 and 2.5 layer I, then layers II and III.
constexpr std::array<std::array<std::int64_t, 15>, 5> kBitrates{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};
constexpr std::array<std::int64_t, 3> kRates{44100, 48000, 32000};

// The samples a decoder of layer III holds back before its first output
// (the overlap of its filter banks), which the LAME tag's delay leaves out.
constexpr std::int64_t kDecoderDelay = 529;

// The bytes of the Xing/Info fields that the flags say are there: frames,
// bytes, a table of contents, a quality.
constexpr std::uint32_t kXingFrames = 1;
constexpr std::uint32_t kXingBytes = 2;
constexpr std::uint32_t kXingToc = 4;
constexpr std::uint32_t kXingQuality = 8;

bool Tag(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

std::optional<MpegAudioFrame> ReadMpegAudioFields(const std::uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const int version = (h[1] >> 3) & 3;
    const int layer = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layer == 0 || bitrateIndex == 15 || rateIndex == 3) {
        return std::nullopt;
    }
    MpegAudioFrame frame;
    frame.version = version;
    frame.layer = layer;
    frame.rate = kRates[static_cast<std::size_t>(rateIndex)] >> (version == 3   ? 0
                                                                 : version == 2 ? 1
                                                                                : 2);
    frame.mono = (h[3] >> 6) == 3;
    frame.padded = ((h[2] >> 1) & 1) != 0;
    frame.freeFormat = bitrateIndex == 0;
    frame.reservedEmphasis = (h[3] & 3) == 2;
    frame.samples = layer == 3 ? 384 : layer == 1 && version != 3 ? 576 : 1152;
    if (frame.freeFormat) {
        return frame;
    }
    const std::size_t table = version == 3 ? static_cast<std::size_t>(3 - layer)
                              : layer == 3 ? 3
                                           : 4;
    const std::int64_t bitrate = kBitrates[table][static_cast<std::size_t>(bitrateIndex)] * 1000;
    if (layer == 3) {
        frame.bytes = 12 * bitrate / frame.rate * 4;
    } else {
        frame.bytes = frame.samples / 8 * bitrate / frame.rate;
    }
    frame.bytes += frame.PaddingBytes();
    return frame;
}

std::optional<MpegAudioFrame> ReadMpegAudioHeader(const std::uint8_t* h) {
    auto frame = ReadMpegAudioFields(h);
    if (!frame || frame->freeFormat || frame->reservedEmphasis) {
        return std::nullopt;
    }
    return frame;
}

std::size_t XingOffset(const MpegAudioFrame& frame) {
    const std::size_t sideInfo =
        frame.version == 3 ? (frame.mono ? 17 : 32) : (frame.mono ? 9 : 17);
    return 4 + sideInfo;
}

bool IsInfoFrame(std::span<const std::uint8_t> bytes, const MpegAudioFrame& frame) {
    const std::size_t xing = XingOffset(frame);
    constexpr std::size_t kVbri = 4 + 32;
    return (frame.layer == 1 && xing + 4 <= bytes.size() &&
            (Tag(&bytes[xing], "Xing") || Tag(&bytes[xing], "Info"))) ||
           (kVbri + 4 <= bytes.size() && Tag(&bytes[kVbri], "VBRI"));
}

std::optional<MpegAudioInfo> ReadMpegAudioInfo(std::span<const std::uint8_t> bytes,
                                               const MpegAudioFrame& frame) {
    std::size_t at = XingOffset(frame);
    if (frame.layer != 1 || at + 8 > bytes.size() ||
        (!Tag(&bytes[at], "Xing") && !Tag(&bytes[at], "Info"))) {
        return std::nullopt;
    }
    const std::uint32_t flags = Be32(&bytes[at + 4]);
    at += 8;
    MpegAudioInfo info;
    for (const std::uint32_t field : {kXingFrames, kXingBytes}) {
        if ((flags & field) == 0) {
            continue;
        }
        if (at + 4 > bytes.size()) {
            return info;
        }
        (field == kXingFrames ? info.frames : info.bytes) = Be32(&bytes[at]);
        at += 4;
    }
    at += (flags & kXingToc) != 0 ? 100 : 0;
    at += (flags & kXingQuality) != 0 ? 4 : 0;
    // The LAME tag (also written by FFmpeg's encoders and muxer) holds the
    // encoder delay and the padding, 12 bits each, 21 bytes in.
    if (at + 24 <= bytes.size() &&
        (Tag(&bytes[at], "LAME") || Tag(&bytes[at], "Lavf") || Tag(&bytes[at], "Lavc"))) {
        info.gapless = true;
        info.delay = std::int64_t{bytes[at + 21]} << 4 | bytes[at + 22] >> 4;
        info.padding = std::int64_t{bytes[at + 22] & 0x0Fu} << 8 | bytes[at + 23];
    }
    return info;
}

std::int64_t PlayedSamples(std::int64_t counted, std::int64_t samplesPerFrame,
                           const std::optional<MpegAudioInfo>& info) {
    const std::int64_t all = counted * samplesPerFrame;
    if (!info || !info->gapless || info->frames == 0) {
        return all;
    }
    // A decoder skips the delay and its own 529 samples at the start, and
    // drops the padding less those 529 after the last stated frame (nothing
    // when the padding is smaller: FFmpeg's muxer may write 0).
    std::int64_t skipped = info->delay + kDecoderDelay;
    if (counted >= info->frames) {
        skipped += std::max<std::int64_t>(info->padding - kDecoderDelay, 0);
    }
    return std::max<std::int64_t>(all - skipped, 0);
}

bool RepeatsWithin(std::span<const std::uint8_t> bytes, std::size_t limit) {
    const std::size_t n = bytes.size();
    for (std::size_t period = 1; period < limit && 2 * period <= n; ++period) {
        if (bytes[period] == bytes[0] &&
            std::memcmp(bytes.data(), bytes.data() + period, n - period) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace kelvaron
