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
// whose headers state none, the samples its chunks hold. A file cut short
// or joined to others with `cat` (its bytes are not exactly its RIFF
// chunks) is left to the module to read its packets to the end: the frames
// there, not those the header states, are what plays. Anything else this
// reader is not sure libavformat would measure the same is left to the
// module as it stands.
#pragma once

#include <cstdint>
#include <optional>

#include "media/media_file.h"
#include "media/reader.h"

namespace kelvaron {

// The reader table's answer for the file.
ReaderAnswer AviAnswer(const MediaFile& file);

// The length, when the answer is one.
std::optional<std::int64_t> AviLengthMilliseconds(const MediaFile& file);

}  // namespace kelvaron
