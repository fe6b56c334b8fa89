#include "media/formats/ogg/ogg_codecs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "media/bytes.h"
#include "media/formats/flac/flac_frames.h"

namespace kelvaron {
namespace {

bool Starts(std::span<const std::uint8_t> bytes, std::string_view text) {
    return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

}  // namespace

// An Opus packet: its table-of-contents byte gives the frame duration and
// the number of frames (RFC 6716, 3.1).
std::optional<std::int64_t> OpusPacketSamples(std::span<const std::uint8_t> p) {
    if (p.empty()) {
        return std::nullopt;
    }
    const unsigned config = p[0] >> 3u;
    std::int64_t frame = 0;
    if (config < 12) {
        frame = std::array<std::int64_t, 4>{480, 960, 1920, 2880}[config % 4];
    } else if (config < 16) {
        frame = config % 2 == 0 ? 480 : 960;
    } else {
        frame = std::array<std::int64_t, 4>{120, 240, 480, 960}[config % 4];
    }
    const unsigned code = p[0] & 3u;
    if (code == 0) {
        return frame;
    }
    if (code < 3) {
        return 2 * frame;
    }
    if (p.size() < 2) {
        return std::nullopt;
    }
    return frame * (p[1] & 0x3F);
}

bool OggCodec::Identify(std::span<const std::uint8_t> p) {
    if (Starts(p, "\x01vorbis") && p.size() >= 30) {
        kind_ = Kind::kVorbis;
        rate_ = Le32(&p[12]);
        shortBlock_ = std::int64_t{1} << (p[28] & 0x0F);
        longBlock_ = std::int64_t{1} << (p[28] >> 4);
        headers_ = 3;
        return Le32(&p[7]) == 0 && shortBlock_ >= 64 && shortBlock_ <= longBlock_ &&
               longBlock_ <= 8192;
    }
    if (Starts(p, "OpusHead") && p.size() >= 19) {
        kind_ = Kind::kOpus;
        rate_ = 48000;
        preSkip_ = Le16(&p[10]);
        headers_ = 2;
        return (p[8] >> 4) == 0;  // major version 0
    }
    // The FLAC mapping: 0x7F "FLAC", version, the count of header packets
    // that follow, then "fLaC" and the STREAMINFO block.
    if (Starts(p,
               "\x7F"
               "FLAC") &&
        p.size() >= 13 + 4 + 34 && std::memcmp(&p[9], "fLaC", 4) == 0 && (p[13] & 0x7F) == 0) {
        kind_ = Kind::kFlac;
        rate_ = ReadFlacStreamInfo(&p[17]).rate;
        const std::int64_t more = std::int64_t{p[7]} << 8 | p[8];
        headers_ = 1 + more;
        return p[5] == 1 && more > 0;
    }
    return false;
}

bool OggCodec::ReadHeader(std::int64_t index, std::span<const std::uint8_t> p) {
    switch (kind_) {
        case Kind::kVorbis:
            if (index == 1) {
                return Starts(p, "\x03vorbis");
            }
            return Starts(p, "\x05vorbis") && ReadVorbisModes(p);
        case Kind::kOpus:
            return Starts(p, "OpusTags");
        case Kind::kFlac:
            return !p.empty() && p[0] != 0xFF;
    }
    return false;
}

std::optional<std::int64_t> OggCodec::PacketSamples(std::span<const std::uint8_t> p) {
    if (p.empty()) {
        return std::nullopt;
    }
    switch (kind_) {
        case Kind::kVorbis:
            // A header packet again among the audio (a tag editor of old
            // left the stream's first headers behind its new ones): the
            // decoder skips it.
            if ((p[0] & 1) != 0 && Starts(p.subspan(1), "vorbis")) {
                return 0;
            }
            return VorbisSamples(p[0]);
        case Kind::kOpus:
            return OpusPacketSamples(p);
        case Kind::kFlac:
            return FlacFrameBlockSize(p);
    }
    return std::nullopt;
}

// The setup header ends with the modes, each a block flag, 16 zero bits of
// window type, 16 of transform type and 8 of mapping, then a framing bit;
// before them, six bits of the mode count less one. Their start is not known
// without decoding the codebooks, so they are read from the end back: the
// largest count of modes whose fields fit and that the count field before
// them states. (A smaller count often fits too: the last bits of a mode's
// mapping number read as a count of one.)
bool OggCodec::ReadVorbisModes(std::span<const std::uint8_t> p) {
    std::size_t last = p.size();
    while (last > 7 && p[last - 1] == 0) {
        --last;
    }
    if (last <= 7) {
        return false;
    }
    const auto bit = [&](std::int64_t i) {
        return (p[static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1;
    };
    const auto bits = [&](std::int64_t at, int n) {
        std::int64_t value = 0;
        for (int j = 0; j < n; ++j) {
            value |= std::int64_t{bit(at + j)} << j;
        }
        return value;
    };
    int highest = 7;
    while (((p[last - 1] >> highest) & 1) == 0) {
        --highest;
    }
    const std::int64_t framing = static_cast<std::int64_t>(last - 1) * 8 + highest;
    const std::int64_t floor = 7 * 8;  // the packet type and "vorbis"
    bool found = false;
    for (std::int64_t m = 1; m <= 64 && framing - 41 * m - 6 >= floor; ++m) {
        const std::int64_t start = framing - 41 * m;
        if (bits(start + 1, 16) != 0 || bits(start + 17, 16) != 0) {
            break;
        }
        if (bits(start - 6, 6) == m - 1) {
            found = true;
            longModes_.clear();
            for (std::int64_t j = 0; j < m; ++j) {
                longModes_.push_back(bit(start + 41 * j) != 0);
            }
        }
    }
    return found;
}

// A Vorbis audio packet: type bit 0, then the mode number. Each packet after
// the first adds a quarter of its block and of the one before.
std::optional<std::int64_t> OggCodec::VorbisSamples(std::uint8_t first) {
    if ((first & 1) != 0 || longModes_.empty()) {
        return std::nullopt;
    }
    int width = 0;
    while ((std::size_t{1} << width) < longModes_.size()) {
        ++width;
    }
    const std::size_t mode = (first >> 1) & ((1u << width) - 1);
    if (mode >= longModes_.size()) {
        return std::nullopt;
    }
    const std::int64_t block = longModes_[mode] ? longBlock_ : shortBlock_;
    const std::int64_t samples = previousBlock_ == 0 ? 0 : (previousBlock_ + block) / 4;
    previousBlock_ = block;
    return samples;
}

}  // namespace kelvaron
