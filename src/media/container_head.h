// The container a file's first bytes show, named as libavformat names its
// demuxers. Pure: no FFmpeg library is needed to ask.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvaron {

// The demuxer for a file whose first bytes show its container unmistakably
// (MP4, Matroska, Ogg, AIFF, ASF, AVI, MPEG-PS); nullptr when they do not.
const char* DemuxerForHead(const std::uint8_t* head, std::size_t size);

}  // namespace kelvaron
