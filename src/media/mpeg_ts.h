// The length of an MPEG transport stream from its timestamps.
//
// In: an open regular file and a deadline. Out: the playing length in whole
// milliseconds of a transport stream whose programs hold video (MPEG-1/2,
// MPEG-4, H.264, HEVC) and audio (ADTS AAC, MPEG audio) alone; nothing for any
// other stream type, scrambled or damaged packets, or when the deadline
// passes, which libavformat then measures. Each stream plays from its first
// timestamp to the end of its last PES packet (audio: the frames it holds;
// video: the gap before it), stretches of it further apart than 10 s counted
// apart; the length is the longest stream's. Read by hand because
// libavformat measures a transport stream only by demuxing and parsing every
// frame to the end; reading the packet and PES headers is enough.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "media/media_file.h"

namespace kelvaron {

// Whether the file starts with transport packets: a sync byte at the start
// of each of its first packets, 188 bytes apart (192 with a time code before
// each, 204 with error correction after).
bool LooksLikeMpegTs(const MediaFile& file);

std::optional<std::int64_t> MpegTsLengthMilliseconds(
    const MediaFile& file, std::chrono::steady_clock::time_point deadline);

}  // namespace kelvaron
