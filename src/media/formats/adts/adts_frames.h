// ADTS AAC: its frame headers, decoded in one place for the stream reader,
// the transport stream reader, the module's packet reading and the signature
// check, and the length of a stream of them.
//
// In: the bytes of a frame header, or an open regular file and the offset
// where its stream starts. Out: the header's fields, or the samples of the
// stream at its rate; nothing for bytes that are not such frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "media/bounds.h"
#include "media/media_file.h"

namespace kelvaron {

// The sample rates of MPEG-4 audio's rate index, as an ADTS header and an
// MP4 file's AAC decoder configuration state it; 13 and up are reserved.
inline constexpr std::array<std::int64_t, 13> kAacSampleRates{
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// The bytes of an ADTS header without its CRC.
inline constexpr std::size_t kAdtsHeaderBytes = 7;

// The fields of one ADTS frame header.
struct AdtsHeader {
    std::int64_t length = 0;    // the whole frame, header included
    std::size_t rateIndex = 0;  // 13 and up are reserved
    std::int64_t blocks = 0;    // raw data blocks
    bool crc = false;           // a CRC for each block follows the header
};

// Whether the kAdtsHeaderBytes at h start an ADTS header (a 12-bit sync and
// layer 0), as libavformat's probe takes it (no check of the rate or the
// length); header gets its fields. Inline, and into the caller's struct: a
// stream's walk decodes every frame's header.
inline bool ReadAdtsFields(const std::uint8_t* h, AdtsHeader& header) {
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) {
        return false;
    }
    header.rateIndex = (h[2] >> 2) & 0x0F;
    header.length =
        std::int64_t{h[3] & 0x03u} << 11 | std::int64_t{h[4]} << 3 | std::int64_t{h[5]} >> 5;
    header.blocks = std::int64_t{h[6] & 0x03u} + 1;
    header.crc = (h[1] & 0x01) == 0;
    return true;
}

// The samples and rate of the ADTS frame whose header starts bytes; nothing
// when they do not start with one of a known rate that holds its raw data
// blocks (4 bytes each even for silence).
std::optional<SampleCount> AdtsFrameSamples(const std::uint8_t* bytes, std::size_t size);

// An ADTS AAC stream at offset start: 1024 samples a raw data block, counted
// over every frame header up to the end of the stream. Read by hand because
// libavformat gives ADTS packets no durations without decoding them (its
// parser leaves them open for HE-AAC), and its stated length is a bitrate
// estimate. A frame counts when it holds a raw data block after its header.
// Nothing unless at least the first three frames (or all of a shorter file)
// are valid, or when the file's deadline passes.
std::optional<SampleCount> AdtsLength(const MediaFile& file, std::int64_t start);

}  // namespace kelvaron
