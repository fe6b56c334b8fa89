// The one interface of a reader of media files, and what it answers.
//
// A reader is a row of the table that the probe walks in order (readers.h):
// a cheap look at the file's first bytes (is this mine?), then a measurement
// of the open file. It answers with a length, with "not mine" (the next row
// is asked), with "leave it to FFmpeg" (the module, with a demuxer), or with
// "not media" (0). A reader that is not sure asks the module or declines; it
// never guesses.
//
// Adding a container touches its folder (formats/<x>/, which defines its
// row, kXxxReader, in <x>_reader.h) and one row of readers.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "media/media_file.h"

namespace kelvaron {

// What a reader says of a file.
struct ReaderAnswer {
    enum class Kind : std::uint8_t { kLength, kNotMine, kAskModule, kNotMedia };
    Kind kind = Kind::kNotMine;
    std::int64_t milliseconds = 0;  // kLength
    const char* demuxer = nullptr;  // kAskModule: a libavformat demuxer name, or nullptr to probe
    bool readPackets = false;       // kAskModule: read packets to the end

    static constexpr ReaderAnswer Length(std::int64_t ms) {
        return ReaderAnswer{Kind::kLength, ms, nullptr, false};
    }
    static constexpr ReaderAnswer NotMine() { return ReaderAnswer{}; }
    static constexpr ReaderAnswer AskModule(const char* demuxer, bool readPackets = false) {
        return ReaderAnswer{Kind::kAskModule, 0, demuxer, readPackets};
    }
    static constexpr ReaderAnswer NotMedia() {
        return ReaderAnswer{Kind::kNotMedia, 0, nullptr, false};
    }
};

// What a reader is shown: the open file (with its deadline), its path (for
// the name only), its first bytes, and where a stream starts past leading
// ID3v2 tags with that stream's first bytes.
struct ReaderInput {
    const MediaFile& file;
    const std::filesystem::path& path;
    std::span<const std::uint8_t> head;        // the file's first bytes (up to kReaderHeadBytes)
    std::int64_t streamStart = 0;              // past ID3v2 tags
    std::span<const std::uint8_t> streamHead;  // the first bytes at streamStart
};

struct Reader {
    const char* name;                                 // "wav", "mpeg_audio", ...
    bool (*looksLikeMine)(const ReaderInput& input);  // cheap: the head alone
    ReaderAnswer (*measure)(const ReaderInput& input);
};

}  // namespace kelvaron
