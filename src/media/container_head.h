// The container a file's first bytes show, named as libavformat names its
// demuxers. Pure: no FFmpeg library is needed to ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvaron {

// The demuxer for a file whose first bytes show its container unmistakably
// (MP4, Matroska, Ogg, AIFF, ASF, AVI, MPEG-PS); nullptr when they do not.
const char* DemuxerForHead(const std::uint8_t* head, std::size_t size);

// Whether head shows the container that libavformat's demuxer of that name
// reads (DemuxerForHead names it).
bool HeadShows(std::span<const std::uint8_t> head, const char* demuxer);

}  // namespace kelvaron
