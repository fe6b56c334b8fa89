// The header of an AVI file (its chunks up to the movi list), read chunk by
// chunk in the order and with the quirks of libavformat 5.1's "avi" demuxer
// (avidec.c), so that the lengths built on it are the ones the FFmpeg module
// would state for the same bytes.
//
// In: a window on an open regular file that starts "RIFF....AVI ". Out: the
// streams as that demuxer sets them up, or nothing for a header whose reading
// this code does not repeat exactly (DV, AMV, unknown stream types, short or
// damaged chunks, audio formats whose checks it does not know), which the
// module then reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "media/file_window.h"

namespace kelvaron::avi {

enum class StreamType : std::uint8_t { kUnknown, kVideo, kAudio, kSubtitle, kData };

// What a PCM codec or a compressed one counts for the plausibility checks.
enum class AudioCodec : std::uint8_t { kNone, kPcm, kCompressed };

struct Stream {
    StreamType type = StreamType::kUnknown;  // set by the stream's format chunk
    std::uint32_t fccType = 0;               // the stream header's type
    std::uint32_t scale = 0;                 // ticks of scale / rate seconds
    std::uint32_t rate = 0;
    std::int64_t frames = 0;     // the stream header's length
    std::int64_t duration = -1;  // the length libavformat states, in ticks; -1: none
    std::int64_t cumulated = 0;  // where the index's timestamps start (the header's start)
    int sampleSize = 0;          // bytes a tick, 0 for a tick a chunk
    int blockAlign = 0;          // the audio format's, as libavformat keeps it for timing
    // The audio format (WAVEFORMATEX).
    AudioCodec codec = AudioCodec::kNone;
    std::uint16_t formatTag = 0;
    int channels = 0;
    std::int64_t sampleRate = 0;
    std::int64_t bitRate = 0;       // bits a second, 0 when unknown
    int bitsPerSample = 0;          // the codec's own, for PCM
    int leastBitsPerSample = 0;     // what the module's bytes-hold check counts
    int formatChunk = -1;           // the ordinal of the chunk that set the format
    std::uint32_t compression = 0;  // the video format's codec tag
    bool extradata = false;         // codec data held from the format chunks
};

// An OpenDML index chunk met in the header, read there (before later streams
// exist) by libavformat.
struct OdmlChunk {
    std::int64_t offset = 0;  // of its data
    int ordinal = 0;          // of the chunk among the header's chunks
    std::size_t streamsBefore = 0;
};

struct Header {
    std::vector<Stream> streams;
    std::int64_t fileSize = 0;
    std::int64_t riffEnd = 0;
    std::int64_t fsize = 0;  // the file's size as the demuxer bounds it
    std::int64_t moviList = 0;
    std::int64_t moviEnd = 0;
    std::vector<OdmlChunk> odml;
};

std::optional<Header> ReadHeader(FileWindow& window);

}  // namespace kelvaron::avi
