// The length of an Ogg Vorbis, Opus or FLAC file from its granule positions.
//
// In: an open regular file and a deadline. Out: the length in whole
// milliseconds of a file that holds one logical stream of Vorbis, Opus or
// FLAC: the granule position of its last page, less the Opus pre-skip, at the
// rate its identification header states. Nothing for anything else (several
// streams at once, chained streams, a stream that does not start at zero,
// damaged headers), which libavformat then measures. Read by hand because
// opening the file through libavformat costs several times more: only the
// first pages and the last one are read, checksums unchecked.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "media/media_file.h"

namespace kelvaron {

std::optional<std::int64_t> OggLengthMilliseconds(const MediaFile& file,
                                                  std::chrono::steady_clock::time_point deadline);

}  // namespace kelvaron
