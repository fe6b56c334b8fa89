#include "media/formats/flac/flac_frames.h"

#include <string.h>  // memrchr

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "media/bytes.h"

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
// kCrc16[k][i]: the CRC-16 of byte i followed by k zero bytes, so that eight
// bytes are taken at once (frames are checked whole, thousands of bytes).
constexpr std::array<std::array<std::uint16_t, 256>, 8> kCrc16 = [] {
    std::array<std::array<std::uint16_t, 256>, 8> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x8000) != 0 ? (c << 1) ^ 0x8005 : c << 1;
        }
        table[0][i] = static_cast<std::uint16_t>(c);
    }
    for (std::size_t k = 1; k < table.size(); ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned c = table[k - 1][i];
            table[k][i] = static_cast<std::uint16_t>((c << 8) ^ table[0][c >> 8]);
        }
    }
    return table;
}();

// A frame followed by its own CRC-16 leaves a CRC of 0.
bool WholeFrame(Bytes frame) {
    unsigned crc = 0;
    std::size_t at = 0;
    for (; at + 8 <= frame.size(); at += 8) {
        const std::uint8_t* p = frame.data() + at;
        crc = kCrc16[7][p[0] ^ (crc >> 8)] ^ kCrc16[6][p[1] ^ (crc & 0xFF)] ^ kCrc16[5][p[2]] ^
              kCrc16[4][p[3]] ^ kCrc16[3][p[4]] ^ kCrc16[2][p[5]] ^ kCrc16[1][p[6]] ^
              kCrc16[0][p[7]];
    }
    for (; at < frame.size(); ++at) {
        crc = ((crc << 8) & 0xFFFF) ^ kCrc16[0][(crc >> 8) ^ frame[at]];
    }
    return crc == 0;
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The last offset in [lowest, end) of b that may start a frame header (a
// 0xFF byte, looked for with memrchr: frames are searched backwards byte by
// byte), or kNone.
std::size_t PreviousSync(Bytes b, std::size_t lowest, std::size_t end) {
    if (end <= lowest) {
        return kNone;
    }
    const void* found = memrchr(b.data() + lowest, 0xFF, end - lowest);
    return found == nullptr
               ? kNone
               : static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - b.data());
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
// No encoder writes frames near a mebibyte; a damaged size would have the
// search read tens of them.
std::int64_t FrameBound(const FlacStreamInfo& info) {
    constexpr std::int64_t kLargestFrame = 1 << 20;
    const std::int64_t verbatim =
        info.maxBlock * info.channels * (info.bits + 1) / 8 + 16 * info.channels + 32;
    return std::min(info.maxFrame > 0 ? info.maxFrame : verbatim, kLargestFrame);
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
    for (std::size_t from = at - 5; (from = PreviousSync(b, at - reach, from)) != kNone;) {
        const Bytes frame = b.subspan(from, at - from);
        const auto before = ReadFrameHeader(frame, info);
        if (before && before->sample + before->block == header.sample &&
            (before->variable || before->block == info.maxBlock) && WholeFrame(frame)) {
            return true;
        }
    }
    return false;
}

// The bytes of the tags that taggers append after a stream, seen in the last
// bytes b of the file: an APEv2 tag (its footer counts its items and itself,
// a flag its header) and an ID3v1 tag of 128 bytes, after it or alone.
std::int64_t TrailingTagBytes(Bytes b) {
    const auto endsWith = [b](std::size_t back, const char* text) {
        const std::size_t size = std::strlen(text);
        return b.size() >= back && std::memcmp(b.data() + b.size() - back, text, size) == 0;
    };
    std::size_t tags = endsWith(128, "TAG") ? 128 : 0;
    if (endsWith(tags + 32, "APETAGEX")) {
        const std::uint8_t* footer = b.data() + b.size() - tags - 32;
        const std::size_t items = Le32(footer + 12);
        tags += items + ((footer[23] & 0x80) != 0 ? 32 : 0);
    }
    return static_cast<std::int64_t>(tags);
}

// The last bytes of the frames, up to end: into buffer, at most span of them
// and none before framesStart; nothing when they cannot be read.
std::optional<Bytes> FramesTail(const MediaFile& file, std::int64_t framesStart, std::int64_t end,
                                std::int64_t span, std::vector<std::uint8_t>& buffer) {
    buffer.resize(static_cast<std::size_t>(std::min(span, end - framesStart)));
    if (file.ReadAt(end - static_cast<std::int64_t>(buffer.size()), buffer) != buffer.size()) {
        return std::nullopt;
    }
    return Bytes(buffer);
}

// The total of info when b, the last bytes of the frames, ends in the
// stream's last frame, whole: its header is the last one there, numbers the
// samples up to the total and its CRC-16 proves it whole. Nothing otherwise
// (a file cut short, a total of 0), and the frames are searched further.
std::optional<std::int64_t> WholeLastFrame(Bytes b, const FlacStreamInfo& info) {
    if (info.total == 0 || b.size() < 6) {
        return std::nullopt;
    }
    for (std::size_t at = b.size() - 5; (at = PreviousSync(b, 0, at)) != kNone;) {
        if (const auto header = ReadFrameHeader(b.subspan(at), info)) {
            if (header->sample + header->block == info.total && WholeFrame(b.subspan(at))) {
                return info.total;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The samples up to the end of b, the last bytes of the frames, which start
// offset bytes after the first frame and hold at least two frames: the last
// header that follows a whole frame (or is the first), and its own frame when
// it is whole.
std::optional<std::int64_t> SearchedEnd(Bytes b, std::int64_t offset, std::int64_t bound,
                                        const FlacStreamInfo& info) {
    const auto lowest = static_cast<std::size_t>(
        std::max<std::int64_t>(0, static_cast<std::int64_t>(b.size()) - bound));
    for (std::size_t at = b.size() - 5; (at = PreviousSync(b, lowest, at)) != kNone;) {
        const auto header = ReadFrameHeader(b.subspan(at), info);
        const std::int64_t here = offset + static_cast<std::int64_t>(at);
        if (!header || !WithinStream(info, header->sample, here)) {
            continue;
        }
        // A header is of the stream where the frame before it ends there (a
        // false one among a frame's samples has none), or it is the first.
        const bool first = here == 0 && header->sample == 0;
        if (!first && !FollowsWholeFrame(b, at, *header, info)) {
            continue;
        }
        // Whole up to the end: the last frame, the only one a fixed block size
        // lets be smaller.
        if (WholeFrame(b.subspan(at))) {
            return header->sample + header->block;
        }
        return header->sample;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> FlacFrameBlockSize(std::span<const std::uint8_t> frame) {
    if (frame.size() < 5 || frame[0] != 0xFF || (frame[1] & 0xFE) != 0xF8) {
        return std::nullopt;
    }
    const unsigned code = frame[2] >> 4;
    std::size_t at = 4;
    if ((code == 6 || code == 7) && !CodedNumber(frame, at)) {
        return std::nullopt;
    }
    const std::int64_t block = BlockSize(code, frame, at);
    return block == 0 ? std::nullopt : std::optional(block);
}

FlacStreamInfo ReadFlacStreamInfo(const std::uint8_t* info) {
    FlacStreamInfo s;
    s.minBlock = Be16(info);
    s.maxBlock = Be16(info + 2);
    s.minFrame = Be24(info + 4);
    s.maxFrame = Be24(info + 7);
    s.rate = Be24(info + 10) >> 4;
    s.channels = ((info[12] >> 1) & 0x07) + 1;
    s.bits = (Be16(info + 12) >> 4 & 0x1F) + 1;
    s.total = std::int64_t{info[13] & 0x0Fu} << 32 | std::int64_t{Be32(info + 14)};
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
    // The last header lies within a frame of the end of the frames, the one
    // before it within a frame of that; tags may follow the frames.
    const std::int64_t bound = FrameBound(info) + 16;
    constexpr std::int64_t kTagFooters = 128 + 32;
    std::vector<std::uint8_t> buffer;
    auto tail = FramesTail(file, framesStart, file.Size(), bound + kTagFooters, buffer);
    if (!tail) {
        return std::nullopt;
    }
    std::int64_t end = file.Size() - TrailingTagBytes(*tail);
    if (end < framesStart + 6) {
        end = file.Size();  // no tag that large: bytes of the frames
    }
    if (end != file.Size()) {
        tail = FramesTail(file, framesStart, end, bound, buffer);
    } else {
        tail = tail->last(static_cast<std::size_t>(std::min(bound, end - framesStart)));
    }
    // Most files end in their whole last frame: that frame alone is read.
    if (!tail) {
        return std::nullopt;
    }
    if (const auto whole = WholeLastFrame(*tail, info)) {
        return whole;
    }
    tail = FramesTail(file, framesStart, end, 2 * bound, buffer);
    if (!tail) {
        return std::nullopt;
    }
    return SearchedEnd(*tail, end - framesStart - static_cast<std::int64_t>(tail->size()), bound,
                       info);
}

}  // namespace kelvaron
