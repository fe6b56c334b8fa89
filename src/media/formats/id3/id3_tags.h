// The tags that MP3 (and other headerless) streams carry beside their frames:
// ID3v2 before a stream (several may follow one another), ID3v1 and APEv2
// after it, and any of them between the parts of streams joined with `cat`.
//
// In: an open regular file, or the bytes at a place in a stream. Out: where
// the tags end or how many bytes a tag takes; 0 where there is none.
#pragma once

#include <cstdint>
#include <span>

#include "media/media_file.h"

namespace kelvaron {

// The offset just after the ID3v2 tags at the start of the file (0 without).
std::int64_t Id3v2End(const MediaFile& file);

// The offset where a stream's frames end: the file's size less an ID3v1 tag
// and an APEv2 tag at its end.
std::int64_t MpegAudioEnd(const MediaFile& file);

// The bytes needed to tell a tag by TagBytes.
inline constexpr std::size_t kTagHeadBytes = 32;

// The size of the ID3v2 tag, ID3v1 tag or APEv2 tag (with its header) that
// head (kTagHeadBytes, or fewer at the end of a file) starts with, 0 for
// none.
std::int64_t TagBytes(std::span<const std::uint8_t> head);

}  // namespace kelvaron
