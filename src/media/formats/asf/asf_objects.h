// The objects of an ASF header as the length reader reads them: their GUIDs,
// a bounded cursor over the header's bytes, tag names, and what an audio
// stream's format says for the checks of a stated length.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "media/bounds.h"
#include "media/bytes.h"

namespace kelvaron::asf {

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

// The next GUID of a header as it lies in the file; all zeros (and the
// cursor failed) when the bytes end first.
Guid ReadGuid(ByteCursor& cursor);

// Passes over count bytes of a header, as libavformat skips a stated length:
// a negative count, or more than are left, fails the cursor.
bool SkipBytes(ByteCursor& cursor, std::int64_t count);

// A name of a tag as libavformat reads it: UTF-16LE up to a NUL, a broken
// surrogate pair or maxLength bytes, the rest of the maxLength skipped; code
// points beyond ASCII as 0x80, enough to compare it with ASCII names.
// Nothing when libavformat would not end at maxLength (a surrogate pair cut
// by it) or the bytes end first.
std::optional<std::string> ReadName(ByteCursor& cursor, std::int64_t maxLength);

// The bytes libavformat reads for an aspect ratio tag, by the value's type
// (a BOOL takes boolBytes), whatever length the tag states.
std::int64_t AspectValueBytes(std::uint32_t type, std::int64_t boolBytes);

enum class TagEffect { kNone, kPicture, kUnknown };

// What a tag does to the streams: a byte array named WM/Picture may add one
// (a cover picture), one named ID3 any number (from an ID3v2 tag that may
// reach past the object).
TagEffect EffectOfTag(std::string_view name, std::uint32_t type);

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
std::optional<Stream> ReadWaveFormat(ByteCursor cursor, std::int64_t size);

}  // namespace kelvaron::asf
