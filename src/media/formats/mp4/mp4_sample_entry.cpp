#include <algorithm>
#include <bit>

#include "media/bounds.h"
#include "media/formats/adts/adts_frames.h"
#include "media/formats/mp4/mp4_boxes.h"

namespace kelvaron::mp4 {
namespace {

// Bits of a decoder configuration, read as libavcodec's bit reader does:
// its fields cross byte boundaries, where bytes.h reads whole bytes.
class BitReader {
public:
    explicit BitReader(Bytes bytes) : bytes_(bytes) {}
    std::int64_t Left() const {
        return static_cast<std::int64_t>(bytes_.size()) * 8 - static_cast<std::int64_t>(at_);
    }
    std::uint32_t Peek(int count) const {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const std::size_t bit = at_ + static_cast<std::size_t>(i);
            const std::uint32_t byte = bit / 8 < bytes_.size() ? bytes_[bit / 8] : 0u;
            const std::uint32_t b = (byte >> (7 - bit % 8)) & 1u;
            value = value << 1 | b;
        }
        return value;
    }
    std::uint32_t Read(int count) {
        const std::uint32_t value = Peek(count);
        at_ += static_cast<std::size_t>(count);
        return value;
    }

private:
    Bytes bytes_;
    std::size_t at_ = 0;
};

// The sample rate libavformat takes from an AAC decoder configuration: the
// base rate, or the SBR rate of a sync extension behind it. Nothing for
// object types other than plain AAC (1 to 4), reserved rate indexes and
// channel configurations libavcodec refuses.
std::optional<std::int64_t> AacConfigRate(Bytes config) {
    if (config.size() < 2) {
        return std::nullopt;
    }
    BitReader bits(config);
    const std::uint32_t type = bits.Read(5);
    const std::uint32_t index = bits.Read(4);
    const std::uint32_t channels = bits.Read(4);
    if (type < 1 || type > 4 || index >= kAacSampleRates.size() || channels > 7) {
        return std::nullopt;
    }
    std::int64_t rate = kAacSampleRates[index];
    while (bits.Left() > 15) {
        if (bits.Peek(11) != 0x2B7) {
            bits.Read(1);
            continue;
        }
        bits.Read(11);
        std::uint32_t extension = bits.Read(5);
        if (extension == 31) {
            extension = 32 + bits.Read(6);
        }
        if (extension == 5 && bits.Read(1) == 1) {
            const std::uint32_t extIndex = bits.Read(4);
            const std::int64_t extRate = extIndex == 15  ? bits.Read(24)
                                         : extIndex < 13 ? kAacSampleRates[extIndex]
                                                         : 0;
            if (extRate != 0) {
                rate = extRate;
            }
        }
        break;
    }
    return rate;
}

// A descriptor's tag and length inside an elementary stream descriptor.
struct Descriptor {
    std::uint32_t tag = 0;
    std::uint32_t length = 0;
};
std::optional<Descriptor> ReadDescriptor(Bytes bytes, std::size_t& at) {
    if (at >= bytes.size()) {
        return std::nullopt;
    }
    Descriptor d{bytes[at++], 0};
    for (int i = 0; i < 4; ++i) {
        if (at >= bytes.size()) {
            return std::nullopt;
        }
        const std::uint8_t c = bytes[at++];
        d.length = d.length << 7 | (c & 0x7Fu);
        if ((c & 0x80) == 0) {
            break;
        }
    }
    return d;
}

// A channel layout box that leaves the sample description's channel count as
// it is: a layout tag or bitmap of exactly that many channels, no
// descriptions.
bool KeepsChannels(Bytes body, std::int64_t channels) {
    if (body.size() != 16 || Be32(body, 12) != 0) {
        return false;
    }
    const std::uint32_t layout = Be32(body, 4);
    if (layout == 0x10000) {  // a bitmap of channels
        return std::popcount(Be32(body, 8)) == channels;
    }
    return layout != 0 && static_cast<std::int64_t>(layout & 0xFFFF) == channels;
}

// The elementary stream descriptor of AAC or MPEG audio: the sample rate it
// sets (AAC), or the one of the sample description (MPEG audio).
bool ReadEsds(Track& track, Bytes body) {
    if (body.size() < 4 || Be32(body, 0) != 0) {
        return false;
    }
    std::size_t at = 4;
    const auto es = ReadDescriptor(body, at);
    if (!es || es->tag != 3 || at + 3 > body.size() || (body[at + 2] & 0xE0) != 0) {
        return false;
    }
    at += 3;
    const auto config = ReadDescriptor(body, at);
    if (!config || config->tag != 4 || at + 13 > body.size()) {
        return false;
    }
    const std::uint8_t object = body[at];
    at += 13;
    if (object == 0x69 || object == 0x6B) {  // MPEG audio: no decoder configuration read
        return true;
    }
    if (object != 0x40 && object != 0x66 && object != 0x67 && object != 0x68) {
        return false;
    }
    const auto specific = ReadDescriptor(body, at);
    if (!specific || specific->tag != 5 || specific->length < 2 || specific->length > 64 ||
        specific->length > body.size() - at) {
        return false;
    }
    const auto rate = AacConfigRate(body.subspan(at, specific->length));
    if (!rate) {
        return false;
    }
    track.sampleRate = *rate;
    return true;
}

// The bits of a PCM sample as libavformat's codec choice sets them.
std::int64_t PcmBits(std::uint32_t format, std::int64_t stated) {
    if (format == Tag("sowt") || format == Tag("twos")) {
        return stated == 8 || stated == 24 || stated == 32 ? stated : 16;
    }
    if (format == Tag("raw ")) {  // unsigned 8-bit samples
        return 8;
    }
    if (format == Tag("in24")) {
        return 24;
    }
    if (format == Tag("in32") || format == Tag("fl32")) {
        return 32;
    }
    if (format == Tag("fl64")) {
        return 64;
    }
    return 0;
}

// QuickTime's wave box of a version 1 sound description: the format again,
// the decoder's own boxes (an elementary stream descriptor for AAC, the byte
// order for PCM) and an empty box of type 0 as a terminator.
bool ReadWave(Track& track, std::uint32_t format, Bytes body, bool& esds) {
    const auto children = Children(body);
    if (!children) {
        return false;
    }
    bool frma = false, enda = false, inner = false;
    for (const Box& box : *children) {
        if (box.type == Tag("frma") && !frma) {
            frma = true;
            if (box.body.size() != 4 || Be32(box.body, 0) != format) {
                return false;
            }
        } else if (box.type == Tag("mp4a") && format == Tag("mp4a") && !inner) {
            inner = true;
            if (box.body.size() != 4) {
                return false;
            }
        } else if (box.type == Tag("esds") && format == Tag("mp4a") && !esds) {
            esds = true;
            if (!ReadEsds(track, box.body)) {
                return false;
            }
        } else if (box.type == 0 && box.body.empty()) {
            continue;
        } else if (box.type == Tag("enda") && track.pcmBits != 0 && !enda) {
            // The byte order: it changes the codec, not the bits of a sample.
            enda = true;
            if (box.body.size() != 2) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

bool ReadAudioEntry(Track& track, std::uint32_t format, Bytes body, std::uint8_t stsdVersion) {
    static constexpr std::array<std::uint32_t, 11> kFormats{
        Tag("mp4a"), Tag("alac"), Tag(".mp3"), Tag(".mp2"), Tag("sowt"), Tag("twos"),
        Tag("raw "), Tag("in24"), Tag("in32"), Tag("fl32"), Tag("fl64")};
    if (std::find(kFormats.begin(), kFormats.end(), format) == kFormats.end() || body.size() < 28) {
        return false;
    }
    // Version 0, or QuickTime's version 1 with four more fields, which
    // libavformat reads whatever the brands are when the description box is
    // of version 0. Version 2 and ALAC in version 1 are left to it.
    const std::uint32_t version = Be16(body, 8);
    std::size_t childrenAt = 28;
    if (version == 1 && stsdVersion == 0 && body.size() >= 44 && format != Tag("alac")) {
        track.samplesPerFrame = Be32(body, 28);
        childrenAt = 44;
    } else if (version != 0) {
        return false;
    }
    track.channels = Be16(body, 16);
    track.sampleRate = Be32(body, 24) >> 16;
    track.pcmBits = PcmBits(format, Be16(body, 18));
    const auto children = EntryChildren(body.subspan(childrenAt));
    if (!children) {
        return false;
    }
    bool esds = false, cookie = false, chan = false, wave = false;
    for (const Box& box : *children) {
        if (box.type == Tag("esds") && format == Tag("mp4a") && !esds) {
            esds = true;
            if (!ReadEsds(track, box.body)) {
                return false;
            }
        } else if (box.type == Tag("wave") && version == 1 && !wave) {
            wave = true;
            if (!ReadWave(track, format, box.body, esds)) {
                return false;
            }
        } else if (box.type == Tag("alac") && format == Tag("alac") && !cookie) {
            // The decoder cookie: libavformat takes the rate from it.
            cookie = true;
            if (box.body.size() != 28) {
                return false;
            }
            track.sampleRate = Be32(box.body, 24);
        } else if (box.type == Tag("chan") && !chan) {
            chan = true;
            if (!KeepsChannels(box.body, track.channels)) {
                return false;
            }
        } else if (box.type != Tag("btrt") && box.type != Tag("free")) {
            return false;
        }
    }
    if ((format == Tag("mp4a") && !esds) || (format == Tag("alac") && !cookie)) {
        return false;
    }
    if (track.pcmBits != 0 && track.channels < 1) {
        return false;
    }
    return track.sampleRate >= kMinSampleRate && track.sampleRate <= 1'000'000;
}

bool ReadVideoEntry(Bytes body, std::uint32_t format) {
    // H.264, HEVC, and Motion JPEG (cameras, gstreamer's jpegenc).
    static constexpr std::array<std::uint32_t, 5> kFormats{Tag("avc1"), Tag("avc3"), Tag("hvc1"),
                                                           Tag("hev1"), Tag("jpeg")};
    // A depth of 24: no palette is read.
    if (std::find(kFormats.begin(), kFormats.end(), format) == kFormats.end() || body.size() < 78 ||
        Be16(body, 74) != 24) {
        return false;
    }
    const auto children = EntryChildren(body.subspan(78));
    if (!children) {
        return false;
    }
    for (const Box& box : *children) {
        const bool fits =
            (box.type == Tag("avcC") && !box.body.empty()) ||
            (box.type == Tag("hvcC") && !box.body.empty()) ||
            (box.type == Tag("pasp") && box.body.size() == 8) ||
            (box.type == Tag("btrt") && box.body.size() == 12) ||
            (box.type == Tag("fiel") && box.body.size() == 2) ||
            (box.type == Tag("colr") && box.body.size() == 11 &&
             Be32(box.body, 0) == Tag("nclx")) ||
            (box.type == Tag("colr") && box.body.size() == 10 && Be32(box.body, 0) == Tag("nclc"));
        if (!fits) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ApplyHandler(Track& track, Bytes body) {
    if (body.size() < 24) {
        return false;
    }
    const std::uint32_t subtype = Be32(body, 8);
    if (subtype == Tag("vide")) {
        track.type = MediaType::kVideo;
    } else if (subtype == Tag("soun")) {
        track.type = MediaType::kAudio;
    } else if (subtype == Tag("m1a ") || subtype == Tag("subp") || subtype == Tag("clcp")) {
        return false;
    }
    return true;
}

bool ReadSampleDescription(Track& track, Bytes body) {
    if (track.stsd || body.size() < 8 || Be32(body, 4) != 1) {
        return false;
    }
    track.stsd = true;
    const auto entries = Children(body.subspan(8));
    if (!entries || entries->size() != 1) {
        return false;
    }
    const Box& entry = entries->front();
    // One data reference, the file itself.
    if (entry.body.size() < 8 || Be16(entry.body, 6) != 1) {
        return false;
    }
    track.format = entry.type;
    switch (track.type) {
        case MediaType::kAudio:
            return ReadAudioEntry(track, entry.type, entry.body, body[0]);
        case MediaType::kVideo:
            return ReadVideoEntry(entry.body, entry.type);
        case MediaType::kData: {
            // Chapter titles, subtitles and time codes, which libavformat
            // takes for neither audio nor video.
            static constexpr std::array<std::uint32_t, 4> kFormats{Tag("text"), Tag("tx3g"),
                                                                   Tag("tmcd"), Tag("c608")};
            return std::find(kFormats.begin(), kFormats.end(), entry.type) != kFormats.end();
        }
        case MediaType::kSubtitle:
            return false;
    }
    return false;
}

}  // namespace kelvaron::mp4
