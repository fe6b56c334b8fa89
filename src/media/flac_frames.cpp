#include "media/flac_frames.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace kelvaron {
namespace {

using Bytes = std::span<const std::uint8_t>;

// FLAC's CRC-8 (polynomial x^8 + x^2 + x + 1) of a frame header and CRC-16
// (x^16 + x^15 + x^2 + 1) of a whole frame, both from 0, not reflected.
constexpr std::array<std::uint8_t, 256> kCrc8 = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x80) != 0 ? (c << 1) ^ 0x07 : c << 1;
        }
        table[i] = static_cast<std::uint8_t>(c);
    }
    return table;
}();
constexpr std::array<std::uint16_t, 256> kCrc16 = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x8000) != 0 ? (c << 1) ^ 0x8005 : c << 1;
        }
        table[i] = static_cast<std::uint16_t>(c);
    }
    return table;
}();

std::uint16_t Crc16Step(std::uint16_t crc, std::uint8_t byte) {
    return static_cast<std::uint16_t>((crc << 8) ^ kCrc16[(crc >> 8) ^ byte]);
}

// A frame followed by its own CRC-16 leaves a CRC of 0.
bool WholeFrame(Bytes frame) {
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : frame) {
        crc = Crc16Step(crc, byte);
    }
    return crc == 0;
}

struct FrameHeader {
    std::int64_t sample = 0;  // the frame's first sample
    std::int64_t block = 0;   // its samples
    bool variable = false;    // numbered by sample, not by frame
};

constexpr std::array<std::int64_t, 12> kRates{0,     88200, 176400, 192000, 8000,  16000,
                                              22050, 24000, 32000,  44100,  48000, 96000};
constexpr std::array<std::int64_t, 8> kBits{0, 8, 12, 0, 16, 20, 24, 32};

// The number coded as UTF-8 is once was (up to 36 bits in 7 bytes) at b[at],
// advancing at past it; nothing for a malformed one.
std::optional<std::int64_t> CodedNumber(Bytes b, std::size_t& at) {
    if (at >= b.size()) {
        return std::nullopt;
    }
    const std::uint8_t lead = b[at++];
    int ones = 0;
    while (ones < 8 && (lead & (0x80 >> ones)) != 0) {
        ++ones;
    }
    if (ones == 1 || ones == 8) {  // a continuation byte, or 0xFF
        return std::nullopt;
    }
    const int more = ones == 0 ? 0 : ones - 1;
    std::int64_t value = ones == 0 ? lead : lead & (0x7F >> ones);
    for (int i = 0; i < more; ++i) {
        if (at >= b.size() || (b[at] & 0xC0) != 0x80) {
            return std::nullopt;
        }
        value = value << 6 | (b[at++] & 0x3F);
    }
    return value;
}

// The block size a header's code gives, reading the bytes that follow the
// coded number where the code says so.
std::int64_t BlockSize(unsigned code, Bytes b, std::size_t& at) {
    if (code == 1) {
        return 192;
    }
    if (code >= 2 && code <= 5) {
        return std::int64_t{576} << (code - 2);
    }
    if (code >= 8) {
        return std::int64_t{256} << (code - 8);
    }
    const std::size_t size = code == 6 ? 1 : code == 7 ? 2 : 0;
    if (size == 0 || at + size > b.size()) {
        return 0;
    }
    const std::int64_t value = size == 1 ? b[at] : std::int64_t{b[at]} << 8 | b[at + 1];
    at += size;
    return value + 1;
}

// The sample rate a header's code gives (0: the STREAMINFO one), or -1.
std::int64_t FrameRate(unsigned code, Bytes b, std::size_t& at) {
    if (code < kRates.size()) {
        return kRates[code];
    }
    const std::size_t size = code == 12 ? 1 : code == 15 ? 0 : 2;
    if (size == 0 || at + size > b.size()) {
        return -1;
    }
    const std::int64_t value = size == 1 ? b[at] : std::int64_t{b[at]} << 8 | b[at + 1];
    at += size;
    return code == 12 ? value * 1000 : code == 14 ? value * 10 : value;
}

// The frame header that starts b, when it is one of this stream: sync, no
// reserved value, its CRC-8, the rate, channels and sample size of info, a
// block no larger than info's largest.
std::optional<FrameHeader> ReadFrameHeader(Bytes b, const FlacStreamInfo& info) {
    if (b.size() < 6 || b[0] != 0xFF || (b[1] & 0xFE) != 0xF8 || (b[3] & 0x01) != 0) {
        return std::nullopt;
    }
    const bool variable = (b[1] & 0x01) != 0;
    const unsigned channelCode = b[3] >> 4;
    const std::int64_t channels = channelCode < 8 ? channelCode + 1 : 2;
    const std::int64_t bits = kBits[(b[3] >> 1) & 0x07];
    if (channelCode > 10 || ((b[3] >> 1) & 0x07) == 3 || channels != info.channels ||
        (bits != 0 && bits != info.bits)) {
        return std::nullopt;
    }
    std::size_t at = 4;
    const auto number = CodedNumber(b, at);
    if (!number || (!variable && at > 10)) {  // a frame number has at most 31 bits
        return std::nullopt;
    }
    const std::int64_t block = BlockSize(b[2] >> 4, b, at);
    const std::int64_t rate = FrameRate(b[2] & 0x0F, b, at);
    if (block == 0 || block > info.maxBlock || (rate != 0 && rate != info.rate) || at >= b.size()) {
        return std::nullopt;
    }
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < at; ++i) {
        crc = kCrc8[crc ^ b[i]];
    }
    if (crc != b[at]) {
        return std::nullopt;
    }
    return FrameHeader{variable ? *number : *number * info.maxBlock, block, variable};
}

// The most bytes one frame of info can take: its stated largest, or, when
// unknown, verbatim samples (one more bit for a side channel) and headers.
std::int64_t FrameBound(const FlacStreamInfo& info) {
    if (info.maxFrame > 0) {
        return info.maxFrame;
    }
    return info.maxBlock * info.channels * (info.bits + 1) / 8 + 16 * info.channels + 32;
}

// Whether a header of sample's frame at offset (from the first frame) could
// lie there given the frame sizes of info: a header of a second stream joined
// after this one does not, nor a sample number that frames of digital silence
// (a header of 6 bytes, a constant subframe of 2 bytes for each channel, a
// CRC of 2) could not reach in those bytes.
bool WithinStream(const FlacStreamInfo& info, std::int64_t sample, std::int64_t offset) {
    const std::int64_t fewest = sample / info.maxBlock;
    const std::int64_t most =
        (sample + info.minBlock - 1) / std::max<std::int64_t>(info.minBlock, 1);
    const std::int64_t leastFrame = std::max(info.minFrame, 8 + 2 * info.channels);
    return offset / leastFrame >= fewest && offset <= most * FrameBound(info);
}

// Whether the header at b[at] follows a whole frame: one whose header, of
// the block samples that lead up to this one's first, starts a frame that
// ends at b[at] and is proven by its CRC-16.
bool FollowsWholeFrame(Bytes b, std::size_t at, const FrameHeader& header,
                       const FlacStreamInfo& info) {
    const auto reach = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(at), FrameBound(info) + 16));
    for (std::size_t back = 6; back <= reach; ++back) {
        const Bytes frame = b.subspan(at - back, back);
        const auto before = ReadFrameHeader(frame, info);
        if (before && before->sample + before->block == header.sample &&
            (before->variable || before->block == info.maxBlock) && WholeFrame(frame)) {
            return true;
        }
    }
    return false;
}

}  // namespace

FlacStreamInfo ReadFlacStreamInfo(const std::uint8_t* info) {
    const auto be = [info](int at, int count) {
        std::int64_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 8 | info[at + i];
        }
        return value;
    };
    FlacStreamInfo s;
    s.minBlock = be(0, 2);
    s.maxBlock = be(2, 2);
    s.minFrame = be(4, 3);
    s.maxFrame = be(7, 3);
    s.rate = be(10, 3) >> 4;
    s.channels = ((info[12] >> 1) & 0x07) + 1;
    s.bits = (be(12, 2) >> 4 & 0x1F) + 1;
    s.total = (be(13, 1) & 0x0F) << 32 | be(14, 4);
    return s;
}

std::optional<std::int64_t> FlacFramesEnd(const MediaFile& file, std::int64_t framesStart,
                                          const FlacStreamInfo& info) {
    if (info.maxBlock < 16 || info.minBlock > info.maxBlock) {
        return std::nullopt;
    }
    if (framesStart > file.Size() - 6) {
        return 0;  // cut before the first frame's header ends: nothing plays
    }
    // The last header lies within a frame (and an ID3v1 tag) of the end, the
    // one before it within a frame of that.
    constexpr std::int64_t kTagBytes = 128;
    const std::int64_t bound = FrameBound(info) + 16;
    const std::int64_t span = std::min(file.Size() - framesStart, 2 * bound + kTagBytes);
    const std::int64_t spanStart = file.Size() - span;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(span));
    if (file.ReadAt(spanStart, tail) != tail.size()) {
        return std::nullopt;
    }
    const Bytes b(tail);
    const bool tagged = span >= kTagBytes && b[b.size() - kTagBytes] == 'T' &&
                        b[b.size() - kTagBytes + 1] == 'A' && b[b.size() - kTagBytes + 2] == 'G';
    const std::size_t lowest =
        static_cast<std::size_t>(std::max<std::int64_t>(0, span - bound - kTagBytes));
    for (std::size_t at = b.size() - 6 + 1; at-- > lowest;) {
        const auto header = ReadFrameHeader(b.subspan(at), info);
        const std::int64_t offset = spanStart + static_cast<std::int64_t>(at) - framesStart;
        if (!header || !WithinStream(info, header->sample, offset)) {
            continue;
        }
        // A header is of the stream where the frame before it ends there (a
        // false one among a frame's samples has none), or it is the first.
        const bool first = offset == 0 && header->sample == 0;
        if (!first && !FollowsWholeFrame(b, at, *header, info)) {
            continue;
        }
        const bool whole =
            WholeFrame(b.subspan(at)) || (tagged && at + kTagBytes < b.size() &&
                                          WholeFrame(b.subspan(at, b.size() - kTagBytes - at)));
        const bool last = info.total == 0 || header->sample + header->block == info.total;
        // Only the last frame of a fixed block size may be smaller.
        if (whole && (last || header->variable || header->block == info.maxBlock)) {
            return header->sample + header->block;
        }
        return header->sample;
    }
    return std::nullopt;
}

}  // namespace kelvaron
