// The length of an ASF file (WMA, WMV) from its header.
//
// In: an open regular file that starts with the ASF Header Object (with its
// deadline). Out: the playing length in whole milliseconds, exactly as
// libavformat's "asf" demuxer and our plausibility checks of it
// (avformat/media_avformat.cpp) give it: the File Properties' play duration less the
// preroll, for a file whose audio (WMA, MP3, integer PCM) and video streams
// the header describes in full. Nothing for anything this reader is not sure
// libavformat would measure the same (a broadcast file, a stated file size
// other than the real one, a damaged or unusual header, DRM, codecs whose
// checks it cannot repeat, a length thin enough that libavformat would look
// at the packets), which libavformat then measures.
#pragma once

#include <cstdint>
#include <optional>

#include "media/media_file.h"

namespace kelvaron {

std::optional<std::int64_t> AsfLengthMilliseconds(const MediaFile& file);

}  // namespace kelvaron
