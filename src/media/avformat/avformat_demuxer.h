// libavformat's demuxer over a file that is already open, confined to it.
//
// In: an open regular file (read until its deadline), its path (used only for the name: it
// is never opened again) and an optional demuxer name. Out: an opened
// AVFormatContext whose every read goes through the file, or a failure for a
// refused demuxer, a guess too weak to believe, or any error of libavformat.
// Reads past the deadline fail; reads at the end set by EndReadsAt find the
// end of the file. Safe to use from several threads at once, one demuxer each.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

#include "media/media_file.h"

struct AVFormatContext;
struct AVIOContext;

namespace kelvaron {

// The custom I/O context and the demuxer, freed together.
class Demuxer {
public:
    explicit Demuxer(const MediaFile& file);
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    ~Demuxer();

    // Opens the file with the named demuxer, or the one libavformat's probe
    // finds; false for a refused demuxer or a failure.
    bool Open(const char* url, const char* demuxerName);

    AVFormatContext* Context() const noexcept { return context_; }

    // Where the reads of the file have got to; libavformat may not have
    // looked at all of it yet.
    std::int64_t ReadPosition() const noexcept { return reader_.position; }
    // Reads from offset on find the end of the file.
    void EndReadsAt(std::int64_t offset) noexcept { reader_.end = offset; }
    // Whether the deadline has passed; what was read until then does not count.
    bool TimedOut() noexcept { return reader_.PastDeadline(); }

private:
    // Reads of the already opened file, through libavformat's custom I/O, so
    // that the path is never handed to libavformat's protocols (no "file:" URL
    // parsing of names with ':' or '?' in them, no second open).
    // Reads end, as at the end of the file, at end. Past the deadline every
    // read and seek fails: libavformat looks at its interrupt callback only
    // between packets and in its own protocols, so a demuxer reading a header
    // (chunk after chunk of a sparse file's holes) would otherwise run on for
    // minutes.
    struct FileReader {
        const MediaFile* file = nullptr;
        std::chrono::steady_clock::time_point deadline;
        std::int64_t position = 0;
        std::int64_t end = std::numeric_limits<std::int64_t>::max();
        bool timedOut = false;

        bool PastDeadline() {
            timedOut = timedOut || std::chrono::steady_clock::now() >= deadline;
            return timedOut;
        }
        static int Read(void* opaque, std::uint8_t* buffer, int size);
        static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);
        static int Interrupted(void* opaque);
    };

    FileReader reader_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* context_ = nullptr;
    bool opened_ = false;
};

}  // namespace kelvaron
