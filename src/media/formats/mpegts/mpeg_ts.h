// The length of an MPEG transport stream from its timestamps.
//
// In: an open regular file (with its deadline). Out: the playing length in
// whole milliseconds of a transport stream whose programs hold video
// (MPEG-1/2, MPEG-4, H.264, HEVC) and audio (ADTS AAC, MPEG audio) alone;
// nothing for any other stream type, scrambled or damaged packets, or when
// the deadline passes, which libavformat then measures. Each stream plays
// from its first timestamp to the end of its last PES packet (audio: the
// frames it holds; video: the gap before it), stretches of it that do not
// follow one another (a jump forward of more than 10 s, a clock that
// restarts) counted apart; the length is the longest stream's, summed over
// the parts of a file whose program tables change (recordings joined with
// cat). Read by hand because
// libavformat measures a transport stream only by demuxing and parsing every
// frame to the end; reading the packet and PES headers is enough.
#pragma once

#include <cstdint>
#include <optional>

#include "media/media_file.h"

namespace kelvaron {

// Whether the file starts with transport packets: a sync byte at the start
// of each of its first packets, 188 bytes apart (192 with a time code before
// each, 204 with error correction after).
bool LooksLikeMpegTs(const MediaFile& file);

std::optional<std::int64_t> MpegTsLengthMilliseconds(const MediaFile& file);

}  // namespace kelvaron
