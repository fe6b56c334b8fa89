// Read by hand rather than through libavformat: an ASF file states its length
// in the first kilobytes, and opening it through libavformat costs loading
// the FFmpeg module first (135 shared libraries, 40-50 ms a process). Each
// rule below repeats what libavformat 5.1's "asf" demuxer (asfdec_f.c) and
// media_avformat.cpp's checks do with the same bytes; wherever this reader
// cannot repeat them exactly, it declines and the module measures the file.
#include "media/formats/asf/asf_length.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "media/bounds.h"
#include "media/formats/asf/asf_objects.h"

namespace kelvaron {
namespace {

using namespace asf;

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
            ByteCursor head(bytes_, static_cast<std::size_t>(at));
            const Guid guid = ReadGuid(head);
            const std::uint64_t size = head.Le64();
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
            ByteCursor body(bytes_.first(static_cast<std::size_t>(end)),
                            static_cast<std::size_t>(at + kObjectHead));
            if (guid == kHeaderExtension) {
                // Two reserved fields and the size of the children, which
                // libavformat walks as the Header Object's own.
                body.Skip(18);
                if (extensionEnd != 0 || body.Le32() != size - 46 || !body.Ok()) {
                    return false;
                }
                extensionEnd = end;
                at = static_cast<std::int64_t>(body.At());
                continue;
            }
            if (guid == kExtendedStreamProperties) {
                if (!ReadExtendedStreamProperties(body)) {
                    return false;
                }
                if (static_cast<std::int64_t>(body.At()) < end) {
                    embeddedEnd = end;
                }
                at = static_cast<std::int64_t>(body.At());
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

    bool ReadFileProperties(ByteCursor& body) {
        if (fileProperties_) {
            return false;  // the second would apply to the streams after it
        }
        body.Skip(16);  // file GUID
        const std::uint64_t statedSize = body.Le64();
        body.Skip(16);  // creation date, packet count
        FileProperties properties;
        properties.playTime = body.Le64();
        body.Skip(8);                      // send duration
        properties.preroll = body.Le32();  // of a 64-bit field, the low half only
        body.Skip(4);                      //
        const std::uint32_t flags = body.Le32();
        const std::uint32_t minPacket = body.Le32();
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

    bool ReadStreamProperties(ByteCursor& body, std::int64_t size) {
        // A stream before the File Properties would have no length.
        if (!fileProperties_ || streams_.size() + pictures_ >= kMaxStreams) {
            return false;
        }
        const Guid type = ReadGuid(body);
        body.Skip(16 + 8);  // error correction type, time offset
        const std::int64_t typeSize = body.Le32();
        body.Skip(4);  // error correction data length
        const unsigned number = body.Le16() & 0x7F;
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
                const auto infoSize = static_cast<std::int32_t>(body.Le32());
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
    bool ReadExtendedStreamProperties(ByteCursor& body) {
        body.Skip(16);  // start and end time
        const std::uint32_t leakRate = body.Le32();
        body.Skip(28);
        const std::uint32_t number = body.Le16();
        body.Skip(2 + 8);  // language, average time per frame
        const std::uint32_t names = body.Le16();
        const std::uint32_t extensions = body.Le16();
        for (std::uint32_t i = 0; i < names && body.Ok(); ++i) {
            body.Skip(2);
            body.Skip(body.Le16());
        }
        for (std::uint32_t i = 0; i < extensions && body.Ok(); ++i) {
            body.Skip(16 + 2);
            const auto length = static_cast<std::int32_t>(body.Le32());
            SkipBytes(body, length);  // a negative one fails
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
    bool ReadContentDescriptors(ByteCursor& body) {
        const std::uint32_t count = body.Le16();
        for (std::uint32_t i = 0; i < count && body.Ok(); ++i) {
            std::int64_t nameLength = body.Le16();
            nameLength += nameLength % 2;  // odd lengths are read one longer
            const auto name = ReadName(body, nameLength);
            const std::uint32_t type = body.Le16();
            std::int64_t valueLength = body.Le16();
            if (type == 0 && valueLength % 2 != 0) {
                ++valueLength;
            }
            if (!name) {
                return false;
            }
            if (*name == "AspectRatioX" || *name == "AspectRatioY") {
                SkipBytes(body, AspectValueBytes(type, 4));
            } else if (Count(EffectOfTag(*name, type))) {
                SkipBytes(body, valueLength);
            } else {
                return false;
            }
        }
        return body.Ok();
    }

    // The Metadata and Metadata Library Objects' records, likewise; a value
    // longer than 64 KiB ends libavformat's reading of them.
    bool ReadMetadata(ByteCursor& body) {
        const std::uint32_t count = body.Le16();
        for (std::uint32_t i = 0; i < count && body.Ok(); ++i) {
            body.Skip(4);  // language, stream number
            const std::int64_t nameLength = body.Le16();
            const std::uint32_t type = body.Le16();
            const auto valueLength = static_cast<std::int32_t>(body.Le32());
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
                SkipBytes(body, AspectValueBytes(type, 2));
            } else if (Count(EffectOfTag(*name, type))) {
                SkipBytes(body, valueLength);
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

std::optional<std::int64_t> AsfLengthMilliseconds(const MediaFile& file) {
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
    if (static_cast<std::int64_t>(bytes.size()) != headerBytes + kDataHead || file.PastDeadline()) {
        return std::nullopt;
    }
    return HeaderWalk(bytes, headerBytes, file.Size()).Length();
}

}  // namespace kelvaron
