#include "media/mp4_length.h"

// Read by hand rather than through libavformat: the FFmpeg module costs 40-50
// ms to load on the first file that needs it (its closure is over a hundred
// shared libraries), more than the headers of a whole album take to read.
// The movie header states every track's length, so the boxes libavformat's
// "mov" demuxer reads are read here the same way, for the layouts whose every
// step is known; any other layout is left to the module.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "media/media_headers.h"

namespace kelvaron {
namespace {

__extension__ typedef __int128 Wide;
using Bytes = std::span<const std::uint8_t>;

// Boxes before the movie box is found, and the movie box's size: read whole.
// Real files have a handful of top-level boxes and a movie box of a few
// kilobytes (a few megabytes for hours of video).
constexpr int kMaxTopBoxes = 64;
constexpr std::int64_t kMaxMovieBytes = 6 << 20;
// libavformat allocates each track's sample index at once, 24 bytes a sample,
// and no allocation of it may pass 16 MiB (avformat_demuxer.cpp): beyond
// about 700,000 samples its index, and with it the edit list's cut of the
// duration, is silently missing.
constexpr std::uint64_t kMaxSamples = 500'000;
// Uncompressed audio whose every sample lasts one tick is indexed a chunk of
// up to 1,024 samples at a time, not a sample at a time: its count is bound
// only by what a day at a high rate holds, and each sample's bytes by a
// frame of many channels.
constexpr std::uint64_t kMaxChunkedSamples = std::uint64_t{1} << 36;
constexpr std::uint32_t kMaxChunkedSampleBytes = 1 << 16;
constexpr std::size_t kMaxTracks = 16;

constexpr std::uint32_t Tag(const char (&s)[5]) {
    return std::uint32_t{static_cast<std::uint8_t>(s[0])} << 24 |
           std::uint32_t{static_cast<std::uint8_t>(s[1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(s[2])} << 8 |
           std::uint32_t{static_cast<std::uint8_t>(s[3])};
}

std::uint32_t Be16(Bytes b, std::size_t at) {
    return std::uint32_t{b[at]} << 8 | std::uint32_t{b[at + 1]};
}
std::uint32_t Be32(Bytes b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | std::uint32_t{b[at + 3]};
}
std::uint64_t Be64(Bytes b, std::size_t at) {
    return std::uint64_t{Be32(b, at)} << 32 | Be32(b, at + 4);
}

struct Box {
    std::uint32_t type = 0;
    Bytes body;
};

// The boxes that fill bytes exactly, in order; nothing when one runs past the
// end or is shorter than its header, or when there are more than real files
// have in one box (a few dozen metadata items). A size of 0 ("to the end")
// is taken only at the top level.
constexpr std::size_t kMaxChildren = 1024;
std::optional<std::vector<Box>> Children(Bytes bytes) {
    std::vector<Box> boxes;
    while (!bytes.empty()) {
        if (bytes.size() < 8 || boxes.size() >= kMaxChildren) {
            return std::nullopt;
        }
        std::uint64_t size = Be32(bytes, 0);
        std::size_t header = 8;
        if (size == 1) {
            if (bytes.size() < 16) {
                return std::nullopt;
            }
            size = Be64(bytes, 8);
            header = 16;
        }
        if (size < header || size > bytes.size()) {
            return std::nullopt;
        }
        boxes.push_back({Be32(bytes, 4), bytes.subspan(header, size - header)});
        bytes = bytes.subspan(size);
    }
    return boxes;
}

// The boxes of a sample description entry after its fields. QuickTime
// writers (gstreamer's qtmux) may end them with four zero bytes, which
// libavformat passes over as too short for a box.
std::optional<std::vector<Box>> EntryChildren(Bytes bytes) {
    auto children = Children(bytes);
    if (!children && bytes.size() >= 4 && Be32(bytes, bytes.size() - 4) == 0) {
        children = Children(bytes.first(bytes.size() - 4));
    }
    return children;
}

// av_rescale: a * b / c rounded to nearest, halves away from zero, for a >= 0.
std::optional<std::int64_t> Rescale(std::uint64_t a, std::int64_t b, std::int64_t c) {
    const Wide result = (Wide{a} * b + c / 2) / c;
    if (result > std::numeric_limits<std::int64_t>::max() / 4) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(result);
}

// Bits of a decoder configuration, read as libavcodec's bit reader does.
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

constexpr std::array<std::int64_t, 13> kAacRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                 22050, 16000, 12000, 11025, 8000,  7350};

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
    if (type < 1 || type > 4 || index >= kAacRates.size() || channels > 7) {
        return std::nullopt;
    }
    std::int64_t rate = kAacRates[index];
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
                                         : extIndex < 13 ? kAacRates[extIndex]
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

enum class MediaType { kData, kAudio, kVideo, kSubtitle };

struct Track {
    bool tkhd = false;
    std::uint32_t id = 0;
    MediaType type = MediaType::kData;
    bool mdhd = false;
    bool hdlr = false;
    std::int64_t timescale = 0;
    std::uint64_t mediaDuration = 0;
    bool edit = false;
    std::uint64_t editDuration = 0;  // in the movie's time scale
    // The sample description.
    bool stsd = false;
    std::uint32_t format = 0;
    std::int64_t sampleRate = 0;  // as libavformat sets it
    std::int64_t channels = 0;
    std::int64_t pcmBits = 0;           // 0: not PCM
    std::uint32_t samplesPerFrame = 0;  // of a version 1 sound description
    // The sample tables.
    bool stts = false;
    std::uint64_t samples = 0;        // as the times count them
    std::uint64_t timedDuration = 0;  // their sum
    bool everySampleOneTick = false;  // one time entry of 1: PCM read a chunk at a time
    std::vector<std::array<std::uint32_t, 2>> chunkRuns;  // first chunk, samples a chunk
    bool stsz = false;
    std::uint32_t fixedSize = 0;
    std::vector<std::uint32_t> sizes;
    std::uint64_t sizedSamples = 0;
    std::vector<std::uint64_t> chunkOffsets;
    bool chunksSeen = false;
    bool stss = false, ctts = false, sgpd = false, sbgp = false, sdtp = false;
};

// libavformat's media type rule for a handler box inside a track: later
// handlers (a data handler in the media information) may set it again.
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
    static constexpr std::array<std::uint32_t, 4> kFormats{Tag("avc1"), Tag("avc3"), Tag("hvc1"),
                                                           Tag("hev1")};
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

// A full box's table: version and flags, a count, then count entries of
// entrySize bytes filling the rest.
std::optional<std::uint32_t> TableCount(Bytes body, std::size_t header, std::size_t entrySize) {
    if (body.size() < header) {
        return std::nullopt;
    }
    const std::uint32_t count = Be32(body, header - 4);
    if (count == 0 || count > kMaxSamples || (body.size() - header) != count * entrySize) {
        return std::nullopt;
    }
    return count;
}

// Whether libavformat reads the track a chunk at a time: audio whose one
// run of sample times is of one tick each (uncompressed samples).
bool Chunked(const Track& track) {
    return track.type == MediaType::kAudio && track.everySampleOneTick;
}

// The decoding times: runs of samples of one delta each.
bool ReadSampleTimes(Track& track, Bytes b) {
    track.stts = true;
    const auto count = TableCount(b, 8, 8);
    if (!count) {
        return false;
    }
    track.everySampleOneTick = *count == 1 && Be32(b, 12) == 1;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t samples = Be32(b, 8 + 8 * std::size_t{i});
        const std::uint64_t delta = Be32(b, 12 + 8 * std::size_t{i});
        // libavformat takes a larger delta for a negative one and
        // corrects the times around it.
        if (delta >= (1u << 31)) {
            return false;
        }
        track.samples += samples;
        track.timedDuration += samples * delta;
        if (track.samples > (Chunked(track) ? kMaxChunkedSamples : kMaxSamples)) {
            return false;
        }
    }
    return true;
}

// The samples of each chunk: runs from chunk 1 on, each from a later chunk than
// the last, all of the one sample description.
bool ReadChunkRuns(Track& track, Bytes b) {
    const auto count = TableCount(b, 8, 12);
    if (!count) {
        return false;
    }
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::size_t at = 8 + 12 * std::size_t{i};
        const std::uint32_t first = Be32(b, at);
        const std::uint32_t perChunk = Be32(b, at + 4);
        const bool follows =
            track.chunkRuns.empty() ? first == 1 : first > track.chunkRuns.back()[0];
        const std::uint64_t most = Chunked(track) ? kMaxChunkedSamples : kMaxSamples;
        if (!follows || perChunk < 1 || perChunk > most || Be32(b, at + 8) != 1) {
            return false;
        }
        track.chunkRuns.push_back({first, perChunk});
    }
    return true;
}

// The sample sizes: one size for all, or one for each sample.
bool ReadSampleSizes(Track& track, Bytes b) {
    track.stsz = true;
    if (b.size() < 12) {
        return false;
    }
    track.fixedSize = Be32(b, 4);
    track.sizedSamples = Be32(b, 8);
    const bool chunked =
        Chunked(track) && track.fixedSize != 0 && track.fixedSize <= kMaxChunkedSampleBytes;
    if (track.sizedSamples == 0 ||
        track.sizedSamples > (chunked ? kMaxChunkedSamples : kMaxSamples) ||
        track.fixedSize > 0x3FFFFFFF ||
        b.size() - 12 != (track.fixedSize != 0 ? 0 : track.sizedSamples * 4)) {
        return false;
    }
    if (track.fixedSize == 0) {
        track.sizes.reserve(track.sizedSamples);
        for (std::size_t i = 0; i < track.sizedSamples; ++i) {
            const std::uint32_t size = Be32(b, 12 + 4 * i);
            if (size > 0x3FFFFFFF) {
                return false;
            }
            track.sizes.push_back(size);
        }
    }
    return true;
}

// The chunk offsets, of width bytes each (4 or 8).
bool ReadChunkOffsets(Track& track, Bytes b, std::size_t width) {
    track.chunksSeen = true;
    const auto count = TableCount(b, 8, width);
    if (!count) {
        return false;
    }
    for (std::size_t i = 0; i < *count; ++i) {
        const std::uint64_t offset =
            width == 4 ? std::uint64_t{Be32(b, 8 + 4 * i)} : Be64(b, 8 + 8 * i);
        if (offset > (std::uint64_t{1} << 62)) {
            return false;
        }
        track.chunkOffsets.push_back(offset);
    }
    return true;
}

// Offsets of presentation times, none negative: no shift of the decoding
// times.
bool ReadCompositionOffsets(Track& track, Bytes b) {
    track.ctts = true;
    const auto count = TableCount(b, 8, 8);
    if (!count) {
        return false;
    }
    for (std::size_t i = 0; i < *count; ++i) {
        const std::uint32_t samples = Be32(b, 8 + 8 * i);
        const std::uint32_t offset = Be32(b, 12 + 8 * i);
        if (samples < 1 || samples > kMaxSamples || offset >= (1u << 28)) {
            return false;
        }
    }
    return true;
}

bool ReadSampleTable(Track& track, Bytes body) {
    const auto children = Children(body);
    if (!children || children->empty() || children->front().type != Tag("stsd")) {
        return false;
    }
    for (const Box& box : *children) {
        const Bytes b = box.body;
        if (box.type == Tag("stsd")) {
            if (!ReadSampleDescription(track, b)) {
                return false;
            }
        } else if (box.type == Tag("stts") && !track.stts) {
            if (!ReadSampleTimes(track, b)) {
                return false;
            }
        } else if (box.type == Tag("stsc") && track.chunkRuns.empty()) {
            if (!ReadChunkRuns(track, b)) {
                return false;
            }
        } else if (box.type == Tag("stsz") && !track.stsz) {
            if (!ReadSampleSizes(track, b)) {
                return false;
            }
        } else if ((box.type == Tag("stco") || box.type == Tag("co64")) && !track.chunksSeen) {
            if (!ReadChunkOffsets(track, b, box.type == Tag("stco") ? 4 : 8)) {
                return false;
            }
        } else if (box.type == Tag("stss") && !track.stss) {
            track.stss = true;
            if (b.size() < 8 || b.size() - 8 != std::size_t{Be32(b, 4)} * 4) {
                return false;
            }
        } else if (box.type == Tag("ctts") && !track.ctts) {
            if (!ReadCompositionOffsets(track, b)) {
                return false;
            }
        } else if (box.type == Tag("sgpd") && !track.sgpd) {
            track.sgpd = true;
            if (b.size() < 8 || Be32(b, 4) == Tag("sync")) {
                return false;
            }
        } else if (box.type == Tag("sbgp") && !track.sbgp) {
            track.sbgp = true;
            if (b.size() < 8 || Be32(b, 4) == Tag("sync") || Be32(b, 4) == Tag("rap ")) {
                return false;
            }
        } else if (box.type == Tag("sdtp") && !track.sdtp) {
            track.sdtp = true;
            if (b.size() < 4) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

bool ReadMediaInformation(Track& track, Bytes body) {
    const auto children = Children(body);
    if (!children) {
        return false;
    }
    bool dinf = false, stbl = false;
    for (const Box& box : *children) {
        if (box.type == Tag("hdlr")) {
            // One after the sample table would change the type of media its
            // description was read as.
            if (stbl || !ApplyHandler(track, box.body)) {
                return false;
            }
        } else if (box.type == Tag("dinf") && !dinf) {
            // One reference, to this file: a URL entry or a short alias.
            dinf = true;
            const auto refs = Children(box.body);
            if (!refs || refs->size() != 1 || refs->front().type != Tag("dref")) {
                return false;
            }
            const Bytes dref = refs->front().body;
            if (dref.size() < 20 || Be32(dref, 4) != 1 || Be32(dref, 8) != dref.size() - 8) {
                return false;
            }
            const std::uint32_t kind = Be32(dref, 12);
            if (kind != Tag("url ") && !(kind == Tag("alis") && dref.size() - 8 <= 150)) {
                return false;
            }
        } else if (box.type == Tag("stbl") && !stbl) {
            stbl = true;
            if (!track.mdhd || !track.hdlr || !ReadSampleTable(track, box.body)) {
                return false;
            }
        } else if (box.type != Tag("vmhd") && box.type != Tag("smhd") && box.type != Tag("nmhd") &&
                   box.type != Tag("sthd") && box.type != Tag("gmhd")) {
            return false;
        }
    }
    return stbl;
}

bool ReadMedia(Track& track, Bytes body) {
    const auto children = Children(body);
    if (!children) {
        return false;
    }
    bool minf = false;
    for (const Box& box : *children) {
        const Bytes b = box.body;
        if (box.type == Tag("mdhd") && !track.mdhd) {
            track.mdhd = true;
            const bool wide = !b.empty() && b[0] == 1;
            if (b.size() != (wide ? 36u : 24u) || (!wide && b[0] != 0)) {
                return false;
            }
            track.timescale = Be32(b, wide ? 20 : 12);
            track.mediaDuration = wide ? Be64(b, 24) : Be32(b, 16);
            // A duration of all ones means "unknown" to some readers.
            if (track.timescale < 1 || track.timescale > std::numeric_limits<std::int32_t>::max() ||
                track.mediaDuration >= (wide ? std::uint64_t{1} << 62 : 0xFFFFFFFFu)) {
                return false;
            }
        } else if (box.type == Tag("hdlr") && !track.hdlr) {
            track.hdlr = true;
            if (!ApplyHandler(track, b)) {
                return false;
            }
        } else if (box.type == Tag("minf") && !minf) {
            minf = true;
            if (!ReadMediaInformation(track, b)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return minf;
}

bool ReadEdits(Track& track, Bytes body) {
    const auto children = Children(body);
    if (!children || children->size() != 1 || children->front().type != Tag("elst")) {
        return false;
    }
    const Bytes b = children->front().body;
    // One edit that plays the media from a time at the normal rate.
    if (b.size() < 8 || b[0] > 1 || Be32(b, 4) != 1) {
        return false;
    }
    const bool wide = b[0] == 1;
    if (b.size() != (wide ? 28u : 20u)) {
        return false;
    }
    const std::uint64_t duration = wide ? Be64(b, 8) : Be32(b, 8);
    const std::uint64_t time = wide ? Be64(b, 16) : Be32(b, 12);
    const std::uint32_t rate = Be32(b, wide ? 24 : 16);
    if (duration == 0 || duration >= (std::uint64_t{1} << 62) || time >= (std::uint64_t{1} << 31) ||
        rate != 0x10000) {
        return false;
    }
    track.edit = true;
    track.editDuration = duration;
    return true;
}

// iTunes metadata: items of data boxes. libavformat reads each as a tag, or
// as a cover picture (a stream of its own that does not play).
bool ReadItemList(Bytes body) {
    static constexpr std::array<std::uint32_t, 33> kItems{
        Tag("trkn"), Tag("disk"), Tag("gnre"), Tag("cpil"), Tag("tmpo"), Tag("covr"), Tag("aART"),
        Tag("pgap"), Tag("desc"), Tag("ldes"), Tag("stik"), Tag("rtng"), Tag("purd"), Tag("pcst"),
        Tag("tvsh"), Tag("tven"), Tag("tvsn"), Tag("tves"), Tag("tvnn"), Tag("soar"), Tag("sonm"),
        Tag("soal"), Tag("soaa"), Tag("soco"), Tag("sosn"), Tag("catg"), Tag("keyw"), Tag("apID"),
        Tag("cprt"), Tag("hdvd"), Tag("egid"), Tag("akID"), Tag("purl")};
    const auto items = Children(body);
    if (!items) {
        return false;
    }
    for (const Box& item : *items) {
        if ((item.type >> 24) != 0xA9 && item.type != Tag("----") &&
            std::find(kItems.begin(), kItems.end(), item.type) == kItems.end()) {
            return false;
        }
        const auto data = Children(item.body);
        if (!data || data->empty()) {
            return false;
        }
        // A free-form item ("----", iTunes' gapless playback info) names its
        // tag in a mean and a name box before its data.
        const bool freeForm = item.type == Tag("----");
        for (const Box& d : *data) {
            const bool named = freeForm && (d.type == Tag("mean") || d.type == Tag("name"));
            if ((d.type != Tag("data") && !named) || d.body.size() < (named ? 4u : 8u) ||
                (item.type == Tag("covr") && d.body.size() < 16)) {
                return false;
            }
        }
    }
    return true;
}

// The movie's user data: QuickTime text tags, Nero chapters and iTunes
// metadata.
bool ReadUserData(Bytes body) {
    const auto children = Children(body);
    if (!children) {
        return false;
    }
    for (const Box& box : *children) {
        const Bytes b = box.body;
        if ((box.type >> 24) == 0xA9) {
            // A QuickTime text: length and language, then the text.
            if (b.size() < 4 || Be16(b, 0) > b.size() - 4) {
                return false;
            }
        } else if (box.type == Tag("meta")) {
            // libavformat looks for the handler four bytes at a time.
            if (b.size() < 12 || Be32(b, 0) != 0 || Be32(b, 8) != Tag("hdlr")) {
                return false;
            }
            const auto parts = Children(b.subspan(4));
            if (!parts) {
                return false;
            }
            for (const Box& part : *parts) {
                if (part.type == Tag("hdlr")) {
                    if (part.body.size() < 12 || Be32(part.body, 8) != Tag("mdir")) {
                        return false;
                    }
                } else if (part.type == Tag("ilst")) {
                    if (!ReadItemList(part.body)) {
                        return false;
                    }
                } else if (part.type != Tag("free")) {
                    return false;
                }
            }
        } else if (box.type != Tag("chpl") && box.type != Tag("free")) {
            return false;
        }
    }
    return true;
}

struct Movie {
    std::int64_t timescale = 0;
    std::vector<Track> tracks;
    std::vector<std::uint32_t> chapterTracks;  // the last chapter reference wins
};

bool ReadTrack(Movie& movie, Bytes body) {
    const auto children = Children(body);
    if (!children || movie.tracks.size() >= kMaxTracks) {
        return false;
    }
    Track track;
    bool edts = false, mdia = false;
    for (const Box& box : *children) {
        const Bytes b = box.body;
        if (box.type == Tag("tkhd") && !track.tkhd) {
            track.tkhd = true;
            const bool wide = !b.empty() && b[0] == 1;
            if (b.size() != (wide ? 96u : 84u) || (!wide && b[0] != 0)) {
                return false;
            }
            track.id = Be32(b, wide ? 20 : 12);
        } else if (box.type == Tag("edts") && !edts) {
            edts = true;
            if (!ReadEdits(track, b)) {
                return false;
            }
        } else if (box.type == Tag("mdia") && !mdia) {
            mdia = true;
            if (!ReadMedia(track, b)) {
                return false;
            }
        } else if (box.type == Tag("tref")) {
            const auto refs = Children(b);
            if (!refs) {
                return false;
            }
            for (const Box& ref : *refs) {
                if (ref.type == Tag("chap")) {
                    if (ref.body.size() % 4 != 0) {
                        return false;
                    }
                    if (!ref.body.empty()) {
                        movie.chapterTracks.clear();
                        for (std::size_t i = 0; i < ref.body.size(); i += 4) {
                            movie.chapterTracks.push_back(Be32(ref.body, i));
                        }
                    }
                } else if (ref.type != Tag("tmcd")) {
                    return false;
                }
            }
        } else if (box.type == Tag("udta")) {
            // The track's own tags (gstreamer's muxers write them), which
            // libavformat reads as the stream's metadata.
            if (!ReadUserData(b)) {
                return false;
            }
        } else if (box.type != Tag("free") && box.type != Tag("skip")) {
            return false;
        }
    }
    if (!track.tkhd || !mdia || track.id == 0) {
        return false;
    }
    for (const Track& other : movie.tracks) {
        if (other.id == track.id) {
            return false;
        }
    }
    movie.tracks.push_back(std::move(track));
    return true;
}

std::optional<Movie> ReadMovie(Bytes body) {
    const auto children = Children(body);
    if (!children) {
        return std::nullopt;
    }
    Movie movie;
    for (const Box& box : *children) {
        const Bytes b = box.body;
        if (box.type == Tag("mvhd")) {
            // Before any track: their edits are read in its time scale.
            const bool wide = !b.empty() && b[0] == 1;
            if (movie.timescale != 0 || !movie.tracks.empty() || b.size() != (wide ? 112u : 100u) ||
                (!wide && b[0] != 0)) {
                return std::nullopt;
            }
            movie.timescale = Be32(b, wide ? 20 : 12);
            if (movie.timescale < 1 || movie.timescale > std::numeric_limits<std::int32_t>::max()) {
                return std::nullopt;
            }
        } else if (box.type == Tag("trak")) {
            if (movie.timescale == 0 || !ReadTrack(movie, b)) {
                return std::nullopt;
            }
        } else if (box.type == Tag("udta")) {
            if (!ReadUserData(b)) {
                return std::nullopt;
            }
        } else if (box.type != Tag("iods") && box.type != Tag("free") && box.type != Tag("skip")) {
            return std::nullopt;
        }
    }
    return movie;
}

// Whether the sample tables agree (as many samples in the chunks as sizes and
// times) and every chunk lies inside the file; the bytes of the samples.
std::optional<std::int64_t> SampleBytes(const Track& track, std::int64_t fileSize) {
    if (!track.stts || track.chunkRuns.empty() || !track.stsz || track.chunkOffsets.empty() ||
        track.samples != track.sizedSamples) {
        return std::nullopt;
    }
    const std::uint64_t chunks = track.chunkOffsets.size();
    if (track.chunkRuns.back()[0] > chunks) {
        return std::nullopt;
    }
    std::uint64_t sample = 0;
    std::int64_t total = 0;
    std::size_t run = 0;
    for (std::uint64_t chunk = 0; chunk < chunks; ++chunk) {
        while (run + 1 < track.chunkRuns.size() && chunk + 1 >= track.chunkRuns[run + 1][0]) {
            ++run;
        }
        const std::uint64_t count = track.chunkRuns[run][1];
        if (sample + count > track.sizedSamples) {
            return std::nullopt;
        }
        std::int64_t bytes = 0;
        if (track.fixedSize != 0) {
            bytes = static_cast<std::int64_t>(count * track.fixedSize);
        } else {
            for (std::uint64_t i = 0; i < count; ++i) {
                bytes += track.sizes[sample + i];
            }
        }
        sample += count;
        const auto offset = static_cast<std::int64_t>(track.chunkOffsets[chunk]);
        if (offset > fileSize || bytes > fileSize - offset) {
            return std::nullopt;
        }
        total += bytes;
    }
    if (sample != track.sizedSamples || total > fileSize) {
        return std::nullopt;
    }
    return total;
}

struct Stated {
    std::int64_t ms = 0;
    bool plays = false;
};

// A playing track's length as the module states it; nothing where the
// module would not believe it, or where this reader is not sure of it.
std::optional<Stated> TrackLength(const Track& track, std::int64_t movieTimescale,
                                  const std::vector<std::uint32_t>& chapters,
                                  std::int64_t fileSize) {
    const auto dataBytes = SampleBytes(track, fileSize);
    if (!dataBytes) {
        return std::nullopt;
    }
    const bool chapter = std::find(chapters.begin(), chapters.end(), track.id) != chapters.end();
    const bool audioOrVideo = track.type == MediaType::kAudio || track.type == MediaType::kVideo;
    // A single frame of video is a still picture.
    if (!audioOrVideo || chapter || (track.type == MediaType::kVideo && track.samples == 1)) {
        return Stated{};
    }
    if (track.timedDuration >= (std::uint64_t{1} << 62)) {
        return std::nullopt;
    }
    // The media header's duration, lowered to the sum of the sample times,
    // then to the edit's duration in the track's time scale.
    auto duration = static_cast<std::int64_t>(track.mediaDuration);
    if (track.timedDuration > 0) {
        duration = std::min(duration, static_cast<std::int64_t>(track.timedDuration));
    }
    // The bit rate libavformat derives before the edit is applied (none for
    // PCM read a chunk at a time).
    std::int64_t bitRate = 0;
    const bool chunked = Chunked(track);
    // Read a chunk at a time, frames of several samples are cut differently.
    if (chunked && track.samplesPerFrame > 1) {
        return std::nullopt;
    }
    if (duration > 0 && !chunked) {
        const Wide rate = Wide{*dataBytes} * 8 * track.timescale / duration;
        if (rate > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        bitRate = static_cast<std::int64_t>(rate);
    }
    if (track.edit) {
        const auto cut = Rescale(track.editDuration, track.timescale, movieTimescale);
        if (!cut) {
            return std::nullopt;
        }
        duration = std::min(duration, *cut);
    }
    if (duration <= 0) {
        return Stated{0, true};
    }
    const auto ms = Rescale(static_cast<std::uint64_t>(duration), 1000, track.timescale);
    if (!ms) {
        return std::nullopt;
    }
    std::int64_t least = kMinBytesPerSecond;
    if (track.pcmBits != 0) {
        least = std::max(least, track.sampleRate * track.channels * track.pcmBits / 8);
    }
    const auto frames = static_cast<std::int64_t>(track.samples);
    if (Wide{*ms} * least > Wide{fileSize} * 1000 ||
        Wide{*ms} * bitRate > Wide{fileSize} * 8 * 1000 * kBitrateSlack || frames > fileSize ||
        *ms / frames > kMaxPacketGapMs) {
        return std::nullopt;
    }
    return Stated{*ms, true};
}

struct TopLevel {
    std::int64_t movieOffset = -1;
    std::int64_t movieSize = 0;
};

// The top-level boxes: a file type box first (none in old QuickTime movies),
// the movie box once, media data, free space and a preview; they must fill
// the file exactly.
std::optional<TopLevel> ScanTopLevel(const MediaFile& file,
                                     std::chrono::steady_clock::time_point deadline) {
    const std::int64_t size = file.Size();
    TopLevel top;
    std::int64_t offset = 0;
    for (int count = 0; offset < size; ++count) {
        if (count >= kMaxTopBoxes || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        const std::vector<std::uint8_t> head = file.Bytes(offset, 16);
        if (head.size() < 8) {
            return std::nullopt;
        }
        const Bytes h(head);
        std::int64_t boxSize = Be32(h, 0);
        std::int64_t header = 8;
        const std::uint32_t type = Be32(h, 4);
        if (boxSize == 1) {
            if (head.size() < 16 || Be64(h, 8) > static_cast<std::uint64_t>(size)) {
                return std::nullopt;
            }
            boxSize = static_cast<std::int64_t>(Be64(h, 8));
            header = 16;
        } else if (boxSize == 0 && type == Tag("mdat")) {
            boxSize = size - offset;
        }
        if (boxSize < header || boxSize > size - offset) {
            return std::nullopt;
        }
        const std::int64_t body = boxSize - header;
        if (count == 0 && type == Tag("ftyp")) {
            if (body < 8 || body > 1024) {
                return std::nullopt;
            }
        } else if (type == Tag("moov")) {
            if (top.movieOffset >= 0 || body > kMaxMovieBytes) {
                return std::nullopt;
            }
            top.movieOffset = offset + header;
            top.movieSize = body;
        } else if (!(type == Tag("mdat") || type == Tag("free") || type == Tag("skip") ||
                     (type == Tag("wide") && body == 0) ||
                     // An old QuickTime movie's preview and its picture.
                     type == Tag("pnot") || type == Tag("PICT"))) {
            return std::nullopt;
        }
        offset += boxSize;
    }
    if (top.movieOffset < 0) {
        return std::nullopt;
    }
    return top;
}

}  // namespace

std::optional<std::int64_t> Mp4LengthMilliseconds(const MediaFile& file,
                                                  std::chrono::steady_clock::time_point deadline) {
    const auto top = ScanTopLevel(file, deadline);
    if (!top) {
        return std::nullopt;
    }
    const std::vector<std::uint8_t> bytes =
        file.Bytes(top->movieOffset, static_cast<std::size_t>(top->movieSize));
    if (static_cast<std::int64_t>(bytes.size()) != top->movieSize ||
        std::chrono::steady_clock::now() >= deadline) {
        return std::nullopt;
    }
    const auto movie = ReadMovie(bytes);
    if (!movie || movie->tracks.empty()) {
        return std::nullopt;
    }
    std::optional<std::int64_t> longest;
    bool plays = false;
    for (const Track& track : movie->tracks) {
        const auto stated = TrackLength(track, movie->timescale, movie->chapterTracks, file.Size());
        if (!stated) {
            return std::nullopt;
        }
        plays = plays || stated->plays;
        if (stated->plays && stated->ms > 0) {
            longest = std::max(longest.value_or(0), stated->ms);
        }
    }
    // With no playing track, or none that states a length, the module goes
    // on to other sources; a length leaving few bytes to each second is
    // checked against the packets.
    if (!plays || !longest || Wide{file.Size()} * 1000 < Wide{*longest} * kThinBytesPerSecond ||
        std::chrono::steady_clock::now() >= deadline) {
        return std::nullopt;
    }
    return longest;
}

}  // namespace kelvaron
