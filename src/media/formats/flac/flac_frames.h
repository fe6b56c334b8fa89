// Where a native FLAC stream's frames end, read from the frames at the end of
// the file.
//
// In: an open regular file, the offset of its first frame and its
// STREAMINFO. Out: the samples up to the end of the last whole frame, found
// by a bounded search backwards from the end of the file. Each frame header
// carries its frame number (fixed block size) or first sample number
// (variable block size) under a CRC-8, and each frame ends in a CRC-16 of all
// its bytes: a file cut short (an interrupted download) plays up to its last
// whole frame, which a decoder outputs and the partial one after it it does
// not.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "media/media_file.h"

namespace kelvaron {

// What a STREAMINFO block says of the frames; sizes of 0 are unknown.
struct FlacStreamInfo {
    std::int64_t minBlock = 0;
    std::int64_t maxBlock = 0;
    std::int64_t minFrame = 0;
    std::int64_t maxFrame = 0;
    std::int64_t rate = 0;
    std::int64_t channels = 0;
    std::int64_t bits = 0;
    std::int64_t total = 0;
};

// The fields of the 34-byte STREAMINFO body at info.
FlacStreamInfo ReadFlacStreamInfo(const std::uint8_t* info);

// The samples of the frame whose header starts frame, from its block size
// code alone (and the bytes after its coded number that code 6 and 7 name);
// nothing without a frame's sync or with the reserved code. For a packet of
// FLAC in Ogg, which holds one frame.
std::optional<std::int64_t> FlacFrameBlockSize(std::span<const std::uint8_t> frame);

// The samples that the frames of the stream whose first frame starts at
// framesStart reach: the end of its last whole frame. The last header that
// counts agrees with info, lies where frames of info's sizes can reach, and
// follows a whole frame (proven by its CRC-16) that leads up to its first
// sample, or is the first frame; its own frame counts when it runs whole to
// the end of the file (or to an ID3v1 tag there). 0 for a file cut before
// its first frame. Nothing when no such header lies within a few frames'
// bytes of the end (a damaged stream, frames larger than info allows, a
// fixed-size stream whose blocks are not info's largest).
std::optional<std::int64_t> FlacFramesEnd(const MediaFile& file, std::int64_t framesStart,
                                          const FlacStreamInfo& info);

}  // namespace kelvaron
