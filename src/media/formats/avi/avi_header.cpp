#include "media/formats/avi/avi_header.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "media/bytes.h"

namespace kelvaron::avi {
namespace {

// A four-letter code as Le32 reads it from the file.
constexpr std::uint32_t Tag(const char (&text)[5]) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
        static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
    return Le32(bytes);
}

// Chunks larger than this in the header are taken for the start of the data
// by libavformat (a damaged header), or held whole (codec data, tags) where
// the module's allocation limit may refuse them: left to it.
constexpr std::uint32_t kLargestHeaderChunk = 1'000'000;
// More streams than any real file has: left to libavformat.
constexpr std::size_t kMaxStreams = 100;
// Header chunks walked at most: real headers have a few dozen.
constexpr int kMaxChunks = 10'000;

// Little-endian reads at absolute offsets; a read the file cannot serve
// fails the walk.
class Reads {
public:
    explicit Reads(FileWindow& window) : window_(window) {}
    bool Ok() const noexcept { return ok_; }
    std::uint32_t U32(std::int64_t at) { return static_cast<std::uint32_t>(Read(at, 4)); }
    std::uint32_t U16(std::int64_t at) { return static_cast<std::uint32_t>(Read(at, 2)); }
    std::uint64_t U64(std::int64_t at) { return Read(at, 8); }

private:
    std::uint64_t Read(std::int64_t at, std::size_t count) {
        const auto bytes = ok_ ? window_.At(at, count) : std::span<const std::uint8_t>{};
        if (bytes.size() != count) {
            ok_ = false;
            return 0;
        }
        return count == 2 ? Le16(bytes) : count == 4 ? Le32(bytes) : Le64(bytes);
    }
    FileWindow& window_;
    bool ok_ = true;
};

struct Walk {
    Header header;
    FileWindow& window;
    Reads reads;
    std::int64_t listEnd = 0;
    std::uint32_t framePeriod = 0;
    StreamType nextType = StreamType::kUnknown;  // the last stream header's type
    int ordinal = 0;
};

// What libavformat's checks count of an audio format tag (after
// WAVEFORMATEXTENSIBLE, its subformat's) with the header's bits a sample;
// nothing for a codec this reader leaves to the module.
struct Codec {
    AudioCodec kind = AudioCodec::kNone;
    int bits = 0;       // the codec's own bits a sample (0: compressed)
    int leastBits = 0;  // those the bytes-hold check counts
};

std::optional<Codec> AudioCodecOf(std::uint32_t tag, int bitsPerSample) {
    switch (tag) {
        case 0x0001:  // integer PCM, in whole bytes
            if (bitsPerSample < 1 || bitsPerSample > 32) {
                return std::nullopt;
            }
            return Codec{AudioCodec::kPcm, (bitsPerSample + 7) / 8 * 8, bitsPerSample};
        case 0x0003:  // IEEE float
            if (bitsPerSample != 32 && bitsPerSample != 64) {
                return std::nullopt;
            }
            return Codec{AudioCodec::kPcm, bitsPerSample, bitsPerSample};
        case 0x0006:  // A-law
        case 0x0007:  // mu-law
            return Codec{AudioCodec::kPcm, 8, bitsPerSample > 0 ? std::min(8, bitsPerSample) : 8};
        case 0x0002:  // Microsoft ADPCM
        case 0x0011:  // IMA ADPCM (8 bits a sample is another codec)
            if (bitsPerSample != 4) {
                return std::nullopt;
            }
            return Codec{AudioCodec::kCompressed, 0, 4};
        case 0x0050:  // MPEG layers I and II
        case 0x0055:  // MP3
        case 0x00FF:  // AAC
        case 0x2000:  // AC-3
        case 0x2001:  // DTS
            return Codec{AudioCodec::kCompressed, 0, 0};
        default:
            return std::nullopt;
    }
}

// WAVEFORMATEXTENSIBLE's subformat GUIDs of the tag-based kind end so.
constexpr std::array<std::uint8_t, 12> kSubformatBase{0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                      0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The stream header (strh) at data offset at, of size bytes.
bool ReadStreamHeader(Walk& walk, std::int64_t at, std::uint32_t size) {
    Reads& r = walk.reads;
    Header& h = walk.header;
    const std::uint32_t type = r.U32(at);
    if (type == Tag("pads")) {
        return true;
    }
    // DV in type-1 files and stream types libavformat only logs.
    if (size < 48 || h.streams.size() >= kMaxStreams ||
        (type != Tag("vids") && type != Tag("auds") && type != Tag("txts") &&
         type != Tag("dats"))) {
        return false;
    }
    Stream s;
    s.fccType = type;
    s.scale = r.U32(at + 20);
    s.rate = r.U32(at + 24);
    if (s.scale == 0 || s.rate == 0) {
        s.rate = walk.framePeriod != 0 ? 1'000'000 : 25;
        s.scale = walk.framePeriod != 0 ? walk.framePeriod : 1;
    }
    // Time bases beyond 31 bits are approximated by libavformat.
    if (s.scale > std::numeric_limits<std::int32_t>::max() ||
        s.rate > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    std::int64_t start = r.U32(at + 28);
    s.frames = r.U32(at + 32);
    if (start > 3600LL * s.rate / s.scale) {
        start = 0;
    }
    s.sampleSize = static_cast<std::int32_t>(r.U32(at + 44));
    s.cumulated = start * std::max(1, s.sampleSize);
    walk.nextType = type == Tag("vids")   ? StreamType::kVideo
                    : type == Tag("auds") ? StreamType::kAudio
                    : type == Tag("txts") ? StreamType::kSubtitle
                                          : StreamType::kData;
    if (walk.nextType == StreamType::kVideo || s.sampleSize < 0) {
        s.sampleSize = 0;
    }
    if (s.sampleSize == 0) {
        s.duration = s.frames;
        // A file cut short: its share of the stated frames.
        if (s.duration > 0 && h.riffEnd > h.fileSize) {
            s.duration = static_cast<std::int64_t>((Wide{s.duration} * h.fileSize + h.riffEnd / 2) /
                                                   h.riffEnd);
        }
    }
    h.streams.push_back(s);
    return r.Ok();
}

// An audio stream's WAVEFORMATEX at data offset at, of size bytes; the offset
// libavformat reads on from, or nothing.
std::optional<std::int64_t> ReadAudioFormat(Walk& walk, Stream& s, std::int64_t at,
                                            std::uint32_t size) {
    Reads& r = walk.reads;
    if (size < 14) {
        return std::nullopt;  // refused by libavformat
    }
    s.formatTag = static_cast<std::uint16_t>(r.U16(at));
    s.channels = static_cast<int>(r.U16(at + 2));
    s.sampleRate = static_cast<std::int32_t>(r.U32(at + 4));
    s.bitRate = std::int64_t{r.U32(at + 8)} * 8;
    s.blockAlign = static_cast<int>(r.U16(at + 12));
    int bits = size == 14 ? 8 : static_cast<int>(r.U16(at + 14));
    std::uint32_t tag = s.formatTag;
    std::int64_t end = at + (size == 14 ? 14 : 16);
    if (size >= 18) {
        std::uint32_t extra = std::min<std::uint32_t>(size - 18, r.U16(at + 16));
        if (tag == 0xFFFE) {
            if (extra < 22) {
                return std::nullopt;
            }
            // The subformat names the codec; valid bits, when given, count.
            const auto guid = walk.window.At(at + 24, 16);
            if (guid.size() != 16 ||
                !std::equal(kSubformatBase.begin(), kSubformatBase.end(), guid.begin() + 4)) {
                return std::nullopt;
            }
            tag = Le32(guid);
            if (const int valid = static_cast<int>(r.U16(at + 18)); valid != 0) {
                bits = valid;
            }
            extra -= 22;
        }
        // Extra data cut short fails the header.
        if (!r.Ok() || at + size > walk.header.fileSize) {
            return std::nullopt;
        }
        s.extradata = extra > 0;
        end = at + size;
    }
    const auto codec = AudioCodecOf(tag, bits);
    if (!r.Ok() || !codec || s.sampleRate <= 0) {
        return std::nullopt;
    }
    s.codec = codec->kind;
    s.bitsPerSample = codec->bits;
    s.leastBitsPerSample = codec->leastBits;
    s.formatTag = static_cast<std::uint16_t>(tag);
    if (s.sampleSize != 0 && s.blockAlign != 0 && s.sampleSize != s.blockAlign) {
        s.sampleSize = s.blockAlign;
    }
    const bool aacFlacMp2 = s.formatTag == 0x00FF || s.formatTag == 0x0050;
    if (aacFlacMp2 && s.blockAlign <= 4) {
        s.blockAlign = 0;
    }
    if ((s.formatTag == 0x00FF && s.blockAlign == 1024 && s.sampleSize == 1024) ||
        (s.formatTag == 0x00FF && s.blockAlign == 4096 && s.sampleSize == 4096) ||
        (s.formatTag == 0x0055 && s.blockAlign == 1152 && s.sampleSize == 1152)) {
        s.sampleSize = 0;
    }
    return end + (size & 1);
}

// A video stream's BITMAPINFOHEADER: the offset libavformat reads on from.
std::optional<std::int64_t> ReadVideoFormat(Walk& walk, Stream& s, std::int64_t at,
                                            std::uint32_t size) {
    Reads& r = walk.reads;
    const std::uint32_t headerSize = r.U32(at);
    const auto height = static_cast<std::int32_t>(r.U32(at + 8));
    const std::uint32_t compression = r.U32(at + 16);
    // Subtitles in a video stream's clothes; a height libavformat refuses.
    if (!r.Ok() || compression == Tag("DXSB") || compression == Tag("DXSA") ||
        height == std::numeric_limits<std::int32_t>::min()) {
        return std::nullopt;
    }
    s.type = StreamType::kVideo;
    s.compression = compression;
    // Without a codec tag libavformat adds a "BottomUp" marker as extradata.
    s.extradata = compression == 0 && height > 0;
    std::int64_t end = at + 40;
    if (size > 40 && size < (1U << 30) && size < walk.header.fsize) {
        const std::uint32_t extra =
            headerSize == size - 1 && (headerSize & 1) != 0 ? headerSize - 40 : size - 40;
        if (end + extra > walk.header.fileSize) {
            return std::nullopt;
        }
        end += extra + (extra & 1);
        s.extradata = s.extradata || extra > 0;
    }
    return end;
}

// The stream format chunk (strf): the offset to read on from, or nothing.
std::optional<std::int64_t> ReadStreamFormat(Walk& walk, std::int64_t at, std::uint32_t size) {
    Header& h = walk.header;
    const StreamType type = walk.nextType;
    if (size == 0 && (type == StreamType::kAudio || type == StreamType::kVideo)) {
        return at;
    }
    if (h.streams.empty()) {
        return at + size;
    }
    if (at < walk.listEnd) {
        size = static_cast<std::uint32_t>(std::min<std::int64_t>(size, walk.listEnd - at));
    }
    Stream& s = h.streams.back();
    if (s.type != StreamType::kUnknown) {
        return at + size;
    }
    s.formatChunk = walk.ordinal;
    switch (type) {
        case StreamType::kVideo:
            return ReadVideoFormat(walk, s, at, size);
        case StreamType::kAudio:
            s.type = StreamType::kAudio;
            return ReadAudioFormat(walk, s, at, size);
        default:
            s.type = type;
            return at + size;
    }
}

// The extra codec data chunk (strd): the offset to read on from.
std::optional<std::int64_t> ReadStreamData(Walk& walk, std::int64_t at, std::uint32_t size) {
    if (walk.header.streams.empty() || walk.header.streams.back().extradata ||
        walk.header.streams.back().compression == Tag("H264")) {
        return at + size;
    }
    if (at < walk.listEnd) {
        size = static_cast<std::uint32_t>(std::min<std::int64_t>(size, walk.listEnd - at));
    }
    if (size >= (1U << 30)) {
        return at + size;
    }
    if (at + size > walk.header.fileSize) {
        return std::nullopt;  // extradata cut short fails the header
    }
    walk.header.streams.back().extradata = size > 0;
    return at + size + (size & 1);
}

// One chunk of the header at offset at: the offset of the next, or nothing
// when the walk is left to libavformat; done once the movi list is found.
std::optional<std::int64_t> Step(Walk& walk, std::int64_t at, bool& done) {
    Reads& r = walk.reads;
    Header& h = walk.header;
    const std::uint32_t tag = r.U32(at);
    const std::uint32_t size = r.U32(at + 4);
    if (!r.Ok()) {
        return std::nullopt;
    }
    const std::int64_t data = at + 8;
    const std::int64_t padded = data + size + (size & 1);
    if (tag == Tag("LIST")) {
        walk.listEnd = data + size;
        const std::uint32_t type = r.U32(data);
        if (!r.Ok()) {
            return std::nullopt;
        }
        if (type == Tag("movi")) {
            h.moviList = data;
            h.moviEnd = size != 0 ? h.moviList + size + (size & 1) : h.fsize;
            done = true;
            return data;
        }
        // INFO tags are read by their own rules: left to libavformat unless
        // their sub-chunks tile the list; Nikon's tags likewise, always.
        if (type == Tag("ncdt")) {
            return std::nullopt;
        }
        if (type == Tag("INFO")) {
            std::int64_t sub = data + 4;
            while (sub + 8 <= walk.listEnd) {
                const std::uint32_t subSize = r.U32(sub + 4);
                if (subSize > kLargestHeaderChunk) {
                    return std::nullopt;
                }
                sub += 8 + subSize + (subSize & 1);
            }
            if (sub != walk.listEnd || walk.listEnd > h.fileSize || size < 4) {
                return std::nullopt;
            }
            return walk.listEnd;
        }
        return data + 4;
    }
    // Larger chunks are taken for the data by libavformat, or held whole
    // (codec data, tags) beyond what the module lets it allocate.
    if (size > kLargestHeaderChunk) {
        return std::nullopt;
    }
    if (tag == Tag("avih")) {
        walk.framePeriod = r.U32(data);
        return size >= 40 ? std::optional<std::int64_t>(data + size) : std::nullopt;
    }
    if (tag == Tag("strh")) {
        if (!ReadStreamHeader(walk, data, size)) {
            return std::nullopt;
        }
        return data + size;
    }
    if (tag == Tag("strf")) {
        return ReadStreamFormat(walk, data, size);
    }
    if (tag == Tag("strd")) {
        return ReadStreamData(walk, data, size);
    }
    if (tag == Tag("indx")) {
        h.odml.push_back(OdmlChunk{data, walk.ordinal, h.streams.size()});
        return data + size;
    }
    if (tag == Tag("vprp")) {
        return data + size;
    }
    if (tag == Tag("amvh")) {
        return std::nullopt;
    }
    // Tags of the last stream (strn and the like), dmlh, IDIT, JUNK, idx1 and
    // anything unknown: skipped with the pad byte.
    return padded;
}

}  // namespace

std::optional<Header> ReadHeader(FileWindow& window) {
    Walk walk{Header{}, window, Reads(window)};
    Header& h = walk.header;
    h.fileSize = window.Size();
    // In file order: a read before the window's start would read it again.
    const std::uint32_t riff = walk.reads.U32(0);
    h.riffEnd = std::int64_t{walk.reads.U32(4)} + 8;
    if (!walk.reads.Ok() || riff != Tag("RIFF") || walk.reads.U32(8) != Tag("AVI ")) {
        return std::nullopt;
    }
    h.fsize = h.fileSize;
    if (h.fsize <= 0 || h.fsize < h.riffEnd) {
        h.fsize = h.riffEnd == 8 ? std::numeric_limits<std::int64_t>::max() : h.riffEnd;
    }
    std::int64_t at = 12;
    bool done = false;
    for (; !done; ++walk.ordinal) {
        if (walk.ordinal >= kMaxChunks || at + 8 > h.fileSize) {
            return std::nullopt;
        }
        const auto next = Step(walk, at, done);
        if (!next || *next < at) {
            return std::nullopt;
        }
        at = *next;
    }
    if (h.streams.empty()) {
        return std::nullopt;
    }
    return h;
}

}  // namespace kelvaron::avi
