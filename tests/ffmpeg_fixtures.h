// The C++ tests' side of tests/ffmpeg-fixtures.bash, the one maker of media
// files with ffmpeg: its functions in a shell line, and what that script
// alone knows, asked of it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace kelvaron::testing {

// The shell line that runs command (a line of bash) with the fixture script's
// functions at hand: ff (ffmpeg, quiet, no terminal input, files
// overwritten) and ffmpeg_only.
inline std::string BashLine(const std::string& command) {
    const std::string script = ". '" KELVARON_FFMPEG_FIXTURES "'; " + command;
    std::string quoted = "'";
    for (const char c : script) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return "bash -c " + quoted + "'";
}

// Writes a 440 Hz tone of seconds at stem, with the extension of the kind of
// file that only FFmpeg reads appended, and gives its path; empty on a
// failure.
inline std::filesystem::path MakeFfmpegOnlyFile(const std::filesystem::path& stem, int seconds) {
    const std::string command = "bash '" KELVARON_FFMPEG_FIXTURES "' ffmpeg-only '" +
                                stem.string() + "' " + std::to_string(seconds);
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) {
        return {};
    }
    std::string path;
    for (int c = std::fgetc(out); c != EOF && c != '\n'; c = std::fgetc(out)) {
        path += static_cast<char>(c);
    }
    return ::pclose(out) == 0 ? std::filesystem::path(path) : std::filesystem::path();
}

}  // namespace kelvaron::testing
