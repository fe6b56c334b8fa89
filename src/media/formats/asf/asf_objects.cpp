/*
 * Decodes small pieces of an ASF header from a cursor and turns them into plain values for a
 * caller that walks the objects. Running out of bytes is recorded in the cursor, so several fields
 * can be read in a row and checked once. A name from ReadName, with its value type, is what
 * EffectOfTag judges. ReadWaveFormat stands apart and yields a Stream or nothing.
 */
#include "media/formats/asf/asf_objects.h"

#include <algorithm>

namespace kelvaron::asf {

Guid ReadGuid(ByteCursor& cursor) {
    Guid guid{};
    const auto bytes = cursor.Take(guid.size());
    std::copy(bytes.begin(), bytes.end(), guid.begin());
    return guid;
}

bool SkipBytes(ByteCursor& cursor, std::int64_t count) {
    if (count < 0) {
        cursor.Take(cursor.Left() + 1);  // fails the cursor
        return false;
    }
    return cursor.Skip(static_cast<std::size_t>(count));
}

std::optional<std::string> ReadName(ByteCursor& cursor, std::int64_t maxLength) {
    const auto start = static_cast<std::int64_t>(cursor.At());
    std::int64_t taken = 0;
    std::string name;
    // An odd maxLength leaves its last byte to the final skip: with 5, two units are read and one
    // byte is passed over.
    while (taken + 1 < maxLength) {
        taken += 2;
        const std::uint32_t unit = cursor.Le16();
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            taken += 2;
            // With maxLength 6, a surrogate as third unit brings taken to 8, so its partner would
            // lie past the name.
            if (taken > maxLength) {
                return std::nullopt;
            }
            const std::uint32_t low = cursor.Le16();
            // A lone low surrogate ends the name too, but only after the unit behind it has been
            // consumed.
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
    // A negative maxLength skips the loop and arrives here as a negative count, which gives
    // nothing; zero gives an empty name.
    if (!SkipBytes(cursor, start + maxLength - static_cast<std::int64_t>(cursor.At()))) {
        return std::nullopt;
    }
    return name;
}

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

TagEffect EffectOfTag(std::string_view name, std::uint32_t type) {
    if (type != 1) {
        return TagEffect::kNone;
    }
    if (name == "WM/Picture") {
        return TagEffect::kPicture;
    }
    return name == "ID3" ? TagEffect::kUnknown : TagEffect::kNone;
}

std::optional<Stream> ReadWaveFormat(ByteCursor cursor, std::int64_t size) {
    if (size < 18) {
        return std::nullopt;
    }
    const std::uint32_t tag = cursor.Le16();
    const std::int64_t channels = cursor.Le16();
    const std::int64_t rate = cursor.Le32();
    // Widened before the multiplication, since a 32-bit byte rate times 8 can need 35 bits.
    const std::int64_t bitRate = std::int64_t{cursor.Le32()} * 8;
    cursor.Le16();  // block alignment
    const std::int64_t bits = cursor.Le16();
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
    // A rate below the minimum still yields a stream, only marked as not playing.
    stream.plays = rate >= kMinSampleRate;
    stream.bitRate = bitRate;
    // 44100 Hz, 2 channels and 16 bits give 176400 bytes a second; without channels the default
    // floor stays.
    if (fixedBits > 0 && channels > 0 && rate >= kMinSampleRate) {
        stream.leastBytesPerSecond = std::max(kMinBytesPerSecond, rate * channels * fixedBits / 8);
    }
    return stream;
}

}  // namespace kelvaron::asf
