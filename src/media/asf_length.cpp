// Read by hand rather than through libavformat: an ASF file states its length
// in the first kilobytes, and opening it through libavformat costs loading
// the FFmpeg module first (135 shared libraries, 40-50 ms a process). Each
// rule below repeats what libavformat 5.1's "asf" demuxer (asfdec_f.c) and
// media_avformat.cpp's checks do with the same bytes; wherever this reader
// cannot repeat them exactly, it declines and the module measures the file.
#include "media/asf_length.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "media/media_headers.h"

namespace kelvaron {
namespace {

using Guid = std::array<std::uint8_t, 16>;

// GUIDs as they lie in the file (the first three fields little-endian).
constexpr Guid kHeaderObject{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kDataObject{0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kFileProperties{0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                               0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kStreamProperties{0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kHeaderExtension{0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kExtendedStreamProperties{0xCB, 0xA5, 0xE6, 0x14, 0x72, 0xC6, 0x32, 0x43,
                                         0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A};
constexpr Guid kExtendedContentDescription{0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                           0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr Guid kMetadata{0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                         0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
constexpr Guid kMetadataLibrary{0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};
constexpr Guid kContentEncryption{0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                                  0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E};
constexpr Guid kExtendedContentEncryption{0x14, 0xE6, 0x8A, 0x29, 0x22, 0x26, 0x17, 0x4C,
                                          0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C};
constexpr Guid kAudioMedia{0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                           0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
constexpr Guid kVideoMedia{0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                           0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
constexpr Guid kCommandMedia{0xC0, 0xCF, 0xDA, 0x59, 0xE6, 0x59, 0xD0, 0x11,
                             0xA3, 0xAC, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};

constexpr std::int64_t kObjectHead = 24;  // GUID and 64-bit size
constexpr std::int64_t kHeaderHead = 30;  // the Header Object's: and a count, two reserved bytes
constexpr std::int64_t kDataHead = 50;    // the Data Object's: and a file GUID, a packet count
// Headers are a few kilobytes, tens or hundreds with cover art; a larger one
// is left to libavformat rather than read whole.
constexpr std::int64_t kMaxHeaderBytes = 4 * 1024 * 1024;
// libavformat refuses a stream met when it holds this many already.
constexpr std::size_t kMaxStreams = 127;
// ASF stream numbers are 7 bits.
constexpr std::size_t kStreamNumbers = 128;

__extension__ typedef __int128 Wide;

// Sequential little-endian reads of the header's bytes up to an end, as
// libavformat reads them; a read past the end fails the cursor and gives 0.
class Cursor {
public:
    Cursor(std::span<const std::uint8_t> bytes, std::int64_t at, std::int64_t end)
        : bytes_(bytes), at_(at), end_(end) {}

    bool Ok() const noexcept { return ok_; }
    std::int64_t At() const noexcept { return at_; }

    std::uint64_t Read(int count) {
        if (!ok_ || end_ - at_ < count) {
            ok_ = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = count - 1; i >= 0; --i) {
            value = value << 8 | bytes_[static_cast<std::size_t>(at_ + i)];
        }
        at_ += count;
        return value;
    }
    std::uint32_t U16() { return static_cast<std::uint32_t>(Read(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Read(4)); }
    std::uint64_t U64() { return Read(8); }
    Guid ReadGuid() {
        Guid guid{};
        if (Skip(16)) {
            std::memcpy(guid.data(), &bytes_[static_cast<std::size_t>(at_ - 16)], 16);
        }
        return guid;
    }
    bool Skip(std::int64_t count) {
        if (!ok_ || count < 0 || end_ - at_ < count) {
            ok_ = false;
        } else {
            at_ += count;
        }
        return ok_;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::int64_t at_;
    std::int64_t end_;
    bool ok_ = true;
};

// A name of a tag as libavformat reads it: UTF-16LE up to a NUL, a broken
// surrogate pair or maxLength bytes, the rest of the maxLength skipped; code
// points beyond ASCII as 0x80, enough to compare it with ASCII names.
// Nothing when libavformat would not end at maxLength (a surrogate pair cut
// by it) or the bytes end first.
std::optional<std::string> ReadName(Cursor& cursor, std::int64_t maxLength) {
    const std::int64_t start = cursor.At();
    std::int64_t taken = 0;
    std::string name;
    while (taken + 1 < maxLength) {
        taken += 2;
        const std::uint32_t unit = cursor.U16();
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            taken += 2;
            if (taken > maxLength) {
                return std::nullopt;
            }
            const std::uint32_t low = cursor.U16();
            if (unit > 0xDBFF || low < 0xDC00 || low > 0xDFFF) {
                break;
            }
            name.push_back('\x80');
            continue;
        }
        if (unit == 0) {
            break;
        }
        name.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x80');
    }
    if (!cursor.Skip(start + maxLength - cursor.At())) {
        return std::nullopt;
    }
    return name;
}

// The bytes libavformat reads for an aspect ratio tag, by the value's type
// (a BOOL takes boolBytes), whatever length the tag states.
std::int64_t AspectValueBytes(std::uint32_t type, std::int64_t boolBytes) {
    switch (type) {
        case 2:
            return boolBytes;
        case 3:
            return 4;
        case 4:
            return 8;
        case 5:
            return 2;
        default:
            return 0;
    }
}

enum class TagEffect { kNone, kPicture, kUnknown };

// What a tag does to the streams: a byte array named WM/Picture may add one
// (a cover picture), one named ID3 any number (from an ID3v2 tag that may
// reach past the object).
TagEffect EffectOfTag(std::string_view name, std::uint32_t type) {
    if (type != 1) {
        return TagEffect::kNone;
    }
    if (name == "WM/Picture") {
        return TagEffect::kPicture;
    }
    return name == "ID3" ? TagEffect::kUnknown : TagEffect::kNone;
}

struct Stream {
    unsigned number = 0;
    bool plays = false;
    std::int64_t bitRate = 0;  // bits a second; 0: none stated
    std::int64_t leastBytesPerSecond = kMinBytesPerSecond;
};

// What libavformat takes from an audio stream's WAVEFORMATEX for the checks
// of a stated length; nothing for a format whose checks this reader does not
// repeat: shorter forms, WAVEFORMATEXTENSIBLE, codecs other than WMA, MPEG
// audio and integer PCM (ADPCM and float PCM are sized otherwise), and what
// libavformat refuses or resets (no sample rate, a bitrate past 31 bits).
std::optional<Stream> ReadWaveFormat(Cursor cursor, std::int64_t size) {
    if (size < 18) {
        return std::nullopt;
    }
    const std::uint32_t tag = cursor.U16();
    const std::int64_t channels = cursor.U16();
    const std::int64_t rate = cursor.U32();
    const std::int64_t bitRate = std::int64_t{cursor.U32()} * 8;
    cursor.U16();  // block alignment
    const std::int64_t bits = cursor.U16();
    if (!cursor.Ok() || rate <= 0 || rate > 0x7FFF'FFFF || bitRate > 0x7FFF'FFFF) {
        return std::nullopt;
    }
    std::int64_t fixedBits = 0;  // bits a sample of a codec that takes that many, else 0
    switch (tag) {
        case 0x0160:  // WMA 1
        case 0x0161:  // WMA 2
        case 0x0162:  // WMA Pro
        case 0x0163:  // WMA Lossless
        case 0x000A:  // WMA Voice
        case 0x0050:  // MPEG audio layer I/II
        case 0x0055:  // MP3
            break;
        case 0x0001:  // integer PCM of whole bytes
            if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
                return std::nullopt;
            }
            fixedBits = bits;
            break;
        default:
            return std::nullopt;
    }
    Stream stream;
    stream.plays = rate >= kMinSampleRate;
    stream.bitRate = bitRate;
    if (fixedBits > 0 && channels > 0 && rate >= kMinSampleRate) {
        stream.leastBytesPerSecond = std::max(kMinBytesPerSecond, rate * channels * fixedBits / 8);
    }
    return stream;
}

bool BytesHold(std::int64_t bytes, std::int64_t ms, std::int64_t bitsPerSecond,
               std::int64_t leastBytesPerSecond) {
    if (Wide{ms} * leastBytesPerSecond > Wide{bytes} * 1000) {
        return false;
    }
    return bitsPerSecond <= 0 || Wide{ms} * bitsPerSecond <= Wide{bytes} * 8 * 1000 * kBitrateSlack;
}

// The walk over the header's objects in libavformat's order: the children of
// the Header Object one after another, those of the Header Extension Object
// among them as if they were its own, and after an Extended Stream Properties
// Object the Stream Properties Object it may embed, up to the Data Object.
class HeaderWalk {
public:
    HeaderWalk(std::span<const std::uint8_t> bytes, std::int64_t headerSize, std::int64_t fileSize)
        : bytes_(bytes), headerSize_(headerSize), fileSize_(fileSize) {}

    std::optional<std::int64_t> Length() {
        if (!Walk() || !fileProperties_) {
            return std::nullopt;
        }
        // A stream of the same number as another would take its bitrate.
        for (Stream& stream : streams_) {
            if (stream.bitRate == 0) {
                stream.bitRate = leakRates_[stream.number];
            }
        }
        // Every stream states the same length, the play duration less the
        // preroll; as unsigned 64-bit numbers, so a preroll longer wraps to
        // a negative one, which states none.
        const auto ms = static_cast<std::int64_t>(fileProperties_->playTime / 10'000 -
                                                  fileProperties_->preroll);
        bool plays = false;
        for (const Stream& stream : streams_) {
            if (!stream.plays) {
                continue;
            }
            plays = true;
            if (ms > 0 && !BytesHold(fileSize_, ms, stream.bitRate, stream.leastBytesPerSecond)) {
                return std::nullopt;
            }
        }
        // A thin length would be checked against the first packets.
        if (!plays || ms <= 0 || Wide{fileSize_} * 1000 < Wide{ms} * kThinBytesPerSecond) {
            return std::nullopt;
        }
        return ms;
    }

private:
    struct FileProperties {
        std::uint64_t playTime = 0;  // 100 ns units
        std::uint64_t preroll = 0;   // ms
    };

    bool Walk() {
        std::int64_t at = kHeaderHead;
        std::int64_t extensionEnd = 0;  // while within the Header Extension Object
        std::int64_t embeddedEnd = 0;   // where a Stream Properties Object must end
        for (;;) {
            if (extensionEnd != 0 && at == extensionEnd) {
                extensionEnd = 0;
            }
            Cursor head(bytes_, at, static_cast<std::int64_t>(bytes_.size()));
            const Guid guid = head.ReadGuid();
            const std::uint64_t size = head.U64();
            if (!head.Ok()) {
                return false;
            }
            // Its children must fill the Header Object exactly.
            if (guid == kDataObject) {
                return at == headerSize_ && extensionEnd == 0 && embeddedEnd == 0 &&
                       size >= kDataHead &&
                       size <= static_cast<std::uint64_t>(fileSize_ - headerSize_);
            }
            if (size < kObjectHead || size > static_cast<std::uint64_t>(headerSize_ - at)) {
                return false;
            }
            const std::int64_t end = at + static_cast<std::int64_t>(size);
            if (extensionEnd != 0 && end > extensionEnd) {
                return false;
            }
            if (embeddedEnd != 0) {
                if (guid != kStreamProperties || end != embeddedEnd) {
                    return false;
                }
                embeddedEnd = 0;
            }
            Cursor body(bytes_, at + kObjectHead, end);
            if (guid == kHeaderExtension) {
                // Two reserved fields and the size of the children, which
                // libavformat walks as the Header Object's own.
                body.Skip(18);
                if (extensionEnd != 0 || body.U32() != size - 46 || !body.Ok()) {
                    return false;
                }
                extensionEnd = end;
                at = body.At();
                continue;
            }
            if (guid == kExtendedStreamProperties) {
                if (!ReadExtendedStreamProperties(body)) {
                    return false;
                }
                if (body.At() < end) {
                    embeddedEnd = end;
                }
                at = body.At();
                continue;
            }
            bool read = true;
            if (guid == kFileProperties) {
                read = ReadFileProperties(body);
            } else if (guid == kStreamProperties) {
                read = ReadStreamProperties(body, static_cast<std::int64_t>(size));
            } else if (guid == kExtendedContentDescription) {
                read = ReadContentDescriptors(body);
            } else if (guid == kMetadata || guid == kMetadataLibrary) {
                read = ReadMetadata(body);
            } else if (guid == kContentEncryption || guid == kExtendedContentEncryption) {
                // DRM: libavformat reads a key blob of a stated size.
                read = false;
            }
            // Anything else (content description, codec list, language list,
            // markers, padding, bitrates) libavformat reads for tags at most.
            if (!read) {
                return false;
            }
            at = end;
        }
    }

    bool ReadFileProperties(Cursor& body) {
        if (fileProperties_) {
            return false;  // the second would apply to the streams after it
        }
        body.Skip(16);  // file GUID
        const std::uint64_t statedSize = body.U64();
        body.Skip(16);  // creation date, packet count
        FileProperties properties;
        properties.playTime = body.U64();
        body.Skip(8);                     // send duration
        properties.preroll = body.U32();  // of a 64-bit field, the low half only
        body.Skip(4);                     //
        const std::uint32_t flags = body.U32();
        const std::uint32_t minPacket = body.U32();
        body.Skip(8);  // largest packet, bitrate
        // A broadcast file states no length; a stated size other than the
        // real one is taken within a twentieth (a file cut short or grown).
        if (!body.Ok() || (flags & 1) != 0 || minPacket >= (1u << 29) ||
            statedSize != static_cast<std::uint64_t>(fileSize_)) {
            return false;
        }
        fileProperties_ = properties;
        return true;
    }

    bool ReadStreamProperties(Cursor& body, std::int64_t size) {
        // A stream before the File Properties would have no length.
        if (!fileProperties_ || streams_.size() + pictures_ >= kMaxStreams) {
            return false;
        }
        const Guid type = body.ReadGuid();
        body.Skip(16 + 8);  // error correction type, time offset
        const std::int64_t typeSize = body.U32();
        body.Skip(4);  // error correction data length
        const unsigned number = body.U16() & 0x7F;
        body.Skip(4);  // reserved
        if (!body.Ok() || numbers_[number]) {
            return false;
        }
        numbers_[number] = true;
        Stream stream;
        // The type-specific data starts 78 bytes into the object.
        if (type == kAudioMedia) {
            if (typeSize > size - 78) {
                return false;
            }
            const auto audio = ReadWaveFormat(body, typeSize);
            if (!audio) {
                return false;
            }
            stream = *audio;
        } else if (type == kVideoMedia) {
            // libavformat reads a BITMAPINFOHEADER after 11 bytes when 51
            // fit, and its extra data after it.
            if (size - 78 >= 51) {
                body.Skip(11);
                const auto infoSize = static_cast<std::int32_t>(body.U32());
                if (!body.Ok() || (infoSize > 40 && infoSize - 40 > size - 129)) {
                    return false;
                }
            }
            stream.plays = true;
        } else if (type != kCommandMedia) {
            // JFIF, DVR-MS embedded types; libavformat refuses the rest.
            return false;
        }
        stream.number = number;
        streams_.push_back(stream);
        return true;
    }

    // Its leak rate becomes the bitrate of a stream that states none.
    bool ReadExtendedStreamProperties(Cursor& body) {
        body.Skip(16);  // start and end time
        const std::uint32_t leakRate = body.U32();
        body.Skip(28);
        const std::uint32_t number = body.U16();
        body.Skip(2 + 8);  // language, average time per frame
        const std::uint32_t names = body.U16();
        const std::uint32_t extensions = body.U16();
        for (std::uint32_t i = 0; i < names && body.Ok(); ++i) {
            body.Skip(2);
            body.Skip(body.U16());
        }
        for (std::uint32_t i = 0; i < extensions && body.Ok(); ++i) {
            body.Skip(16 + 2);
            const auto length = static_cast<std::int32_t>(body.U32());
            body.Skip(length);  // a negative one fails
        }
        if (!body.Ok()) {
            return false;
        }
        if (number < kStreamNumbers) {
            leakRates_[number] = leakRate;
        }
        return true;
    }

    bool Count(TagEffect effect) {
        if (effect == TagEffect::kPicture) {
            ++pictures_;
        }
        return effect != TagEffect::kUnknown;
    }

    // The Extended Content Description Object's descriptors, for the cover
    // pictures they add as streams (each counts toward the 127).
    bool ReadContentDescriptors(Cursor& body) {
        const std::uint32_t count = body.U16();
        for (std::uint32_t i = 0; i < count && body.Ok(); ++i) {
            std::int64_t nameLength = body.U16();
            nameLength += nameLength % 2;  // odd lengths are read one longer
            const auto name = ReadName(body, nameLength);
            const std::uint32_t type = body.U16();
            std::int64_t valueLength = body.U16();
            if (type == 0 && valueLength % 2 != 0) {
                ++valueLength;
            }
            if (!name) {
                return false;
            }
            if (*name == "AspectRatioX" || *name == "AspectRatioY") {
                body.Skip(AspectValueBytes(type, 4));
            } else if (Count(EffectOfTag(*name, type))) {
                body.Skip(valueLength);
            } else {
                return false;
            }
        }
        return body.Ok();
    }

    // The Metadata and Metadata Library Objects' records, likewise; a value
    // longer than 64 KiB ends libavformat's reading of them.
    bool ReadMetadata(Cursor& body) {
        const std::uint32_t count = body.U16();
        for (std::uint32_t i = 0; i < count && body.Ok(); ++i) {
            body.Skip(4);  // language, stream number
            const std::int64_t nameLength = body.U16();
            const std::uint32_t type = body.U16();
            const auto valueLength = static_cast<std::int32_t>(body.U32());
            if (!body.Ok()) {
                return false;
            }
            if (valueLength < 0 || valueLength > 0xFFFF) {
                return true;
            }
            const auto name = ReadName(body, nameLength);
            if (!name) {
                return false;
            }
            if (*name == "AspectRatioX" || *name == "AspectRatioY") {
                body.Skip(AspectValueBytes(type, 2));
            } else if (Count(EffectOfTag(*name, type))) {
                body.Skip(valueLength);
            } else {
                return false;
            }
        }
        return body.Ok();
    }

    std::span<const std::uint8_t> bytes_;
    std::int64_t headerSize_;
    std::int64_t fileSize_;
    std::optional<FileProperties> fileProperties_;
    std::vector<Stream> streams_;
    std::array<bool, kStreamNumbers> numbers_{};
    std::array<std::int64_t, kStreamNumbers> leakRates_{};
    std::size_t pictures_ = 0;  // at most this many cover pictures so far
};

}  // namespace

std::optional<std::int64_t> AsfLengthMilliseconds(const MediaFile& file,
                                                  std::chrono::steady_clock::time_point deadline) {
    const std::vector<std::uint8_t> top = file.Bytes(0, kHeaderHead);
    if (top.size() != kHeaderHead ||
        !std::equal(kHeaderObject.begin(), kHeaderObject.end(), top.begin())) {
        return std::nullopt;
    }
    std::uint64_t headerSize = 0;
    for (int i = 7; i >= 0; --i) {
        headerSize = headerSize << 8 | top[16 + static_cast<std::size_t>(i)];
    }
    // The header, and the Data Object's head after it, with data beyond:
    // libavformat fails a file that ends there.
    if (headerSize < kHeaderHead + kObjectHead || headerSize > kMaxHeaderBytes ||
        static_cast<std::int64_t>(headerSize) + kDataHead >= file.Size()) {
        return std::nullopt;
    }
    const auto headerBytes = static_cast<std::int64_t>(headerSize);
    const std::vector<std::uint8_t> bytes =
        file.Bytes(0, static_cast<std::size_t>(headerBytes + kDataHead));
    if (static_cast<std::int64_t>(bytes.size()) != headerBytes + kDataHead ||
        std::chrono::steady_clock::now() >= deadline) {
        return std::nullopt;
    }
    return HeaderWalk(bytes, headerBytes, file.Size()).Length();
}

}  // namespace kelvaron
