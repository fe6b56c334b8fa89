// The length of an MPEG audio stream (MP3, MP2, MP1): the samples a player
// plays from the start of the file to its end.
//
// In: an open regular file and the offset where its stream starts (after any
// ID3v2 tags). Out: the samples of the stream at its rate; nothing when the
// bytes are not such a stream. Read by hand because libavformat believes the
// first frame's count (and applies only the first part's LAME tag) where
// files were joined with `cat`, and measures a stream without one only by
// demuxing and parsing every packet to the end, checksums included; reading
// the four bytes of each frame header is enough.
#pragma once

#include <cstdint>
#include <optional>

#include "media/bounds.h"
#include "media/formats/id3/id3_tags.h"
#include "media/formats/mpeg_audio/mpeg_audio_header.h"
#include "media/media_file.h"

namespace kelvaron {

// A layer III stream at offset start whose first frame holds a Xing or Info
// header with a frame count and the stream's size, and whose size reaches
// exactly to the end of the file's stream (MpegAudioEnd): what a decoder
// outputs, with the delay and padding of a LAME tag removed. Nothing
// otherwise (no such header; a file cut short, joined to others or followed
// by more: its frames are counted instead).
std::optional<SampleCount> Mp3GaplessLength(const MediaFile& file, std::int64_t start);

// The frames of the stream from start to MpegAudioEnd, as the parts of
// streams joined end to end: each part's own first frame with a Xing/Info
// header and LAME tag counts for that part (PlayedSamples), the frames that
// follow a stated count count too, and tags between parts are stepped over.
// A part may have another rate: the sum is then given at kAllMpegRates.
// Free-format frames are sized by where the next header starts.
//
// The stream must begin within kMaxLeadingJunk bytes of start with
// kSyncFrames frames in a row (or all of a shorter stream), so random bytes
// are not taken for audio; a stream that does not begin at start must cover
// more than half of the bytes after it (a few frame-like headers in a
// program are not a stream), must not be free format nor copies of one
// frame (a tone's samples in another container); and frames whose bytes
// repeat a pattern shorter than a frame are no stream. After a damaged stretch counting goes
// on at the next run within kMaxLeadingJunk, and ends without one. Nothing
// when the file's deadline passes. framed: a frame header starts at start
// (the file is told at once that it will be read to its end).
std::optional<SampleCount> Mp3FrameLength(const MediaFile& file, std::int64_t start,
                                          bool framed = false);

inline constexpr int kSyncFrames = 4;
inline constexpr std::int64_t kMaxLeadingJunk = 64 * 1024;
// The least common multiple of every MPEG audio sample rate.
inline constexpr std::int64_t kAllMpegRates = 14'112'000;

}  // namespace kelvaron
