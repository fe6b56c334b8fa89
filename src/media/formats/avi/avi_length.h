// The length of an AVI file, read by hand rather than through libavformat:
// its header states each stream's length, and opening it through
// libavformat costs loading the FFmpeg module first (tens of milliseconds a
// process).
//
// In: an open regular file that starts "RIFF....AVI " (read until its
// deadline). Out:
// the playing length in whole milliseconds exactly as libavformat 5.1's
// "avi" demuxer and the module's checks of it (media_avformat.cpp) give it:
// the longest length the stream headers state for a stream that plays
// (frames of scale / rate seconds for video and chunked audio, as much of
// them as a file cut short still holds), or, for a file of PCM audio alone,
// whose headers state none, the samples its chunks hold. Nothing for
// anything this reader is not sure libavformat would measure the same,
// which the module then measures.
#pragma once

#include <cstdint>
#include <optional>

#include "media/media_file.h"

namespace kelvaron {

std::optional<std::int64_t> AviLengthMilliseconds(const MediaFile& file);

}  // namespace kelvaron
