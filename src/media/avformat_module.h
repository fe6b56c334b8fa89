// The libavformat path as the rest of the media library sees it. FFmpeg is
// not linked to the programs: it comes with a module of ours
// (avformat_module_file.h), loaded on the first call here, once per process,
// so that files the hand-written readers measure never load it.
//
// In: what AvformatLengthMilliseconds (media_avformat.h) takes. Out: its
// answer, or nothing when the module cannot be loaded, for this and every
// later call; the first call then writes one line on stderr saying why. Safe
// to call from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "media/container_head.h"  // DemuxerForHead: the names of demuxer below
#include "media/media_file.h"

namespace kelvaron {

std::optional<std::int64_t> AvformatModuleLengthMilliseconds(
    const MediaFile& file, const std::filesystem::path& path, const char* demuxer,
    std::chrono::steady_clock::time_point deadline, bool readPackets = false);

}  // namespace kelvaron
