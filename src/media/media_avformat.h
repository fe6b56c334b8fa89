// Lengths through libavformat, for every container not read by hand.
//
// In: an open regular file, its path (used only for the name: it is never
// opened again), an optional demuxer name when the first bytes already tell
// the container, and a deadline. Out: the playing length in whole
// milliseconds, or nothing when the file is not media. A stated length is
// believed only when the file's bytes hold it (at the fewest bytes a second
// the stream's codec takes) and, when it leaves fewer than
// kThinBytesPerSecond to each second, when the first packets bear it out;
// otherwise, and always with readPackets, the packets are read to the end.
// Safe to call from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "media/media_file.h"

namespace kelvaron {

// The demuxer for a file whose first bytes show its container unmistakably
// (MP4, Matroska, Ogg, AIFF, ASF, AVI, MPEG-PS); nullptr when they do not.
const char* DemuxerForHead(const std::uint8_t* head, std::size_t size);

std::optional<std::int64_t> AvformatLengthMilliseconds(
    const MediaFile& file, const std::filesystem::path& path, const char* demuxer,
    std::chrono::steady_clock::time_point deadline, bool readPackets = false);

}  // namespace kelvaron
