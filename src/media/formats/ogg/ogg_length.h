// The length of an Ogg Vorbis, Opus or FLAC file from its granule positions.
//
// In: an open regular file, read until its deadline. Out: the length in whole
// milliseconds of a file that holds one logical stream of Vorbis, Opus or
// FLAC after another (a chain, as files joined with cat and radio rips are):
// for each link, its last granule position less its first sample's (the
// first audio page's granule position less the samples of the packets on
// it), less the Opus pre-skip, at the rate its identification header
// states; summed over the links. A file cut short ends with its last whole
// page; bytes cut out of the middle (a rip started part-way) are skipped to
// the next page whose checksum holds. Nothing for anything else (streams
// side by side, another codec, damaged headers, granule positions that run
// backwards), which libavformat then measures. Read by hand because
// libavformat measures only a chain's last link and counts neither a late
// start nor the pre-skip; the pages are walked by their headers, and only
// the first pages of each link are read whole.
#pragma once

#include <cstdint>
#include <optional>

#include "media/media_file.h"

namespace kelvaron {

std::optional<std::int64_t> OggLengthMilliseconds(const MediaFile& file);

}  // namespace kelvaron
