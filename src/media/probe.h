// The playing length of one media file.
//
// In: a path, as the file system gives it. Out: the length in seconds, whole
// milliseconds, 0 for anything that is not a playable local media file.
// The file is opened once (media_file.h, which holds its time limit) and
// shown to the readers of the table (readers.cpp) in turn, one folder each
// under formats/: wav, aiff, flac, midi, cda, mpeg_audio (after id3 tags),
// adts, ogg, mpegts, mp4, matroska, asf, avi. The first that takes the file
// answers with a length, "not media", or "ask the FFmpeg module"; a file no
// reader takes goes to the non-media check (signature/), then to libavformat
// in the FFmpeg module (avformat/), confined to the one file (no playlists,
// no network, the time limit).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "duration/fixed4.h"
#include "media/media_file.h"

namespace kelvaron {

// The playing length of the file at path, in whole milliseconds / 1000; 0 for
// anything that cannot be opened as media. Only regular local files are read.
// Blocks for as long as the file takes to read (bounded by a time limit), so
// call it off the user-interface thread. Safe to call from several threads.
Fixed4 ProbeMediaLength(const std::filesystem::path& path);

// As ProbeMediaLength, telling limitKnown the file's time limit (as
// ProbeTimeLimit gives it) once the file is open, before it is read, for a
// caller that watches over the measurement. Not called for anything that is
// not a regular file: its limit is the 20 seconds.
// kind: what the folder's listing told of path (MediaFile::OpenRegular).
Fixed4 ProbeMediaLength(const std::filesystem::path& path,
                        void (*limitKnown)(std::chrono::seconds) noexcept,
                        KnownKind kind = KnownKind::kUnknown);

// What measuring a file gave: its length (as ProbeMediaLength gives it), and
// the errno of the failure to read it: ENOENT for a missing path or a
// dangling link, EACCES for a file or a folder that may not be read, EIO for
// a failing disk ...; 0 when it was read, media or not (a folder that can be
// listed, a FIFO or a device is not read at all, and is no failure). A file
// that could not be read has the length 0.
struct ProbeMediaResult {
    Fixed4 length;
    int readError = 0;
};

// As ProbeMediaLength with limitKnown, telling a file that could not be read
// from one that is not media.
ProbeMediaResult ProbeMedia(const std::filesystem::path& path,
                            void (*limitKnown)(std::chrono::seconds) noexcept,
                            KnownKind kind = KnownKind::kUnknown);

// As ProbeMediaLength, but measuring until deadline instead of the time limit: 0 once it
// has passed. Every reader, by hand or through libavformat, gives up at the
// first read past it.
Fixed4 ProbeMediaLengthUntil(const std::filesystem::path& path,
                             std::chrono::steady_clock::time_point deadline);

// The time limit ProbeMediaLength gives a file that holds storedBytes on disk:
// 20 seconds, and one more for every 50 MiB.
std::chrono::seconds ProbeTimeLimit(std::int64_t storedBytes) noexcept;

// The time limit for the file at path; the 20 seconds for anything that is not
// a regular file. Opens the file (without reading it) for its size on disk.
std::chrono::seconds ProbeTimeLimit(const std::filesystem::path& path);

}  // namespace kelvaron
