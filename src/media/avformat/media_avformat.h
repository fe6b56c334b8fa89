// Lengths through libavformat, for every container not read by hand.
//
// In: an open regular file, read until its deadline, its path (used only for
// the name: it is never opened again) and an optional demuxer name when the
// first bytes already tell the container (DemuxerForHead). Out: the playing length in
// whole milliseconds, or nothing when the file is not media. A stated length
// is believed only when the file's bytes hold it (at the fewest bytes a second
// the stream's codec takes) and, when it leaves fewer than
// kThinBytesPerSecond to each second, when the first packets bear it out;
// otherwise, and always with readPackets, the packets are read to the end.
// Safe to call from several threads at once.
//
// FFmpeg is not linked to the programs. AvformatLengthMilliseconds reaches
// LinkedAvformatLengthMilliseconds, the code linked against libavformat,
// through a loadable module of ours (avformat_module_file.h), loaded on the
// first call, once per process: files the hand-written readers measure never
// load FFmpeg. When the module cannot be loaded, it answers nothing for this
// and every later call, and the first call writes one line on stderr saying why.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "media/container_head.h"
#include "media/media_file.h"

namespace kelvaron {

std::optional<std::int64_t> AvformatLengthMilliseconds(const MediaFile& file,
                                                       const std::filesystem::path& path,
                                                       const char* demuxer,
                                                       bool readPackets = false);

// In the module (avformat_module_entry.cpp exports it) and in the fuzz
// targets only: the rest of the media library cannot link it.
std::optional<std::int64_t> LinkedAvformatLengthMilliseconds(const MediaFile& file,
                                                             const std::filesystem::path& path,
                                                             const char* demuxer,
                                                             bool readPackets = false);

}  // namespace kelvaron
