// Lengths through libavformat, for every container not read by hand.
//
// In: an open regular file, its path (used only for the name: it is never
// opened again), an optional demuxer name when the first bytes already tell
// the container, and a deadline. Out: the playing length in whole
// milliseconds, or nothing when the file is not media. With readPackets the
// container's stated length is passed over and the packets are read to the
// end. Safe to call from several threads at once.
//
// Built into the loadable module only (avformat_module_entry.cpp exports it):
// the rest of the media library reaches it through avformat_module.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "media/media_file.h"

namespace kelvaron {

std::optional<std::int64_t> AvformatLengthMilliseconds(
    const MediaFile& file, const std::filesystem::path& path, const char* demuxer,
    std::chrono::steady_clock::time_point deadline, bool readPackets = false);

}  // namespace kelvaron
