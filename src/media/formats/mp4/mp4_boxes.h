// The boxes of MP4 and QuickTime files and what the movie header reader
// gathers from them, shared by its parts: the box walk, the sample
// descriptions, the sample tables and the movie's tracks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "media/bytes.h"

namespace kelvaron::mp4 {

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

struct Box {
    std::uint32_t type = 0;
    Bytes body;
};

// The boxes that fill bytes exactly, in order; nothing when one runs past the
// end or is shorter than its header, or when there are more than real files
// have in one box (a few dozen metadata items). A size of 0 ("to the end")
// is taken only at the top level.
std::optional<std::vector<Box>> Children(Bytes bytes);
// The boxes of a sample description entry after its fields. QuickTime
// writers (gstreamer's qtmux) may end them with four zero bytes, which
// libavformat passes over as too short for a box.
std::optional<std::vector<Box>> EntryChildren(Bytes bytes);
// av_rescale: a * b / c rounded to nearest, halves away from zero, for a >= 0.
std::optional<std::int64_t> Rescale(std::uint64_t a, std::int64_t b, std::int64_t c);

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

// Whether libavformat reads the track a chunk at a time: audio whose one
// run of sample times is of one tick each (uncompressed samples).
inline bool Chunked(const Track& track) {
    return track.type == MediaType::kAudio && track.everySampleOneTick;
}

struct Movie {
    std::int64_t timescale = 0;
    std::vector<Track> tracks;
    std::vector<std::uint32_t> chapterTracks;  // the last chapter reference wins
};

// libavformat's media type rule for a handler box inside a track: later
// handlers (a data handler in the media information) may set it again.
bool ApplyHandler(Track& track, Bytes body);
// The sample description box: one entry, of a codec read here.
bool ReadSampleDescription(Track& track, Bytes body);
// The sample table box and its tables, the description first.
bool ReadSampleTable(Track& track, Bytes body);
// Whether the sample tables agree (as many samples in the chunks as sizes and
// times) and every chunk lies inside the file; the bytes of the samples.
std::optional<std::int64_t> SampleBytes(const Track& track, std::int64_t fileSize);
// The movie box: its header, tracks and user data.
std::optional<Movie> ReadMovie(Bytes body);

}  // namespace kelvaron::mp4
