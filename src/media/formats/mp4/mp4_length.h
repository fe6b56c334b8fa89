// The length of an MP4, M4A or QuickTime file from its movie header, as
// libavformat's "mov" demuxer states it.
//
// In: an open regular file (with its deadline). Out: the length in whole
// milliseconds that the FFmpeg module would give for the file: the longest
// playing track's duration (its media header, lowered to its sample times
// and to its single edit), subject to the module's checks of what the bytes
// can hold. Nothing for any shape this reader does not know to the byte
// (fragments, several edits, several sample descriptions, codecs and boxes
// outside a small known set, sample tables that point past the end of the
// file, a movie header past the bounded read), which the module then
// measures as before. Old QuickTime movies with no file type box are read
// alike.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "media/media_file.h"

namespace kelvaron {

// Whether a file of fileSize bytes starts as an old QuickTime movie with no
// file type box: a box QuickTime put first (media data, the movie, free
// space, a preview) of a size the file can hold (media data may be cut off)
// or a 64-bit size. The MPEG audio scan asks it too: such a movie's media
// data holds MPEG audio chunks that are no stream of their own.
bool LooksLikeQuickTime(std::span<const std::uint8_t> head, std::int64_t fileSize);

std::optional<std::int64_t> Mp4LengthMilliseconds(const MediaFile& file);

// Whether the file's top-level boxes (all of the kinds a movie file has)
// end, or reach a box of media data or free space cut off by the end of the
// file, before any movie box: a download cut short, which libavformat does
// not open.
bool Mp4MovieMissing(const MediaFile& file);

}  // namespace kelvaron
