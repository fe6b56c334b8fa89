// A fuzzer's input as a regular file, for the readers that take a MediaFile
// or a path: an anonymous file in memory (memfd), rewritten for each input,
// reached through links whose names end in the extensions the probe looks at.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "media/media_file.h"

namespace kelvaron::fuzzing {

class MemoryFile {
public:
    // Names the probe treats apart: CD track files, MP3 and raw streams
    // libavformat guesses weakly, and no extension at all.
    static constexpr std::array<const char*, 6> kExtensions{"",     ".cda", ".mp3",
                                                            ".aac", ".m4v", ".h263"};

    MemoryFile() {
        fd_ = memfd_create("kelvaron-fuzz", MFD_CLOEXEC);
        char pattern[] = "/tmp/kelvaron-fuzz-XXXXXX";
        if (fd_ < 0 || mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        dir_ = pattern;
        const std::string target = "/proc/self/fd/" + std::to_string(fd_);
        for (std::size_t i = 0; i < kExtensions.size(); ++i) {
            std::filesystem::create_symlink(target, Link(i));
        }
    }
    ~MemoryFile() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        ::close(fd_);
    }

    // Makes the file hold exactly size bytes of data.
    void Hold(const std::uint8_t* data, std::size_t size) {
        if (::ftruncate(fd_, 0) != 0 ||
            (size > 0 && ::pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))) {
            std::abort();
        }
    }

    // The path of the file under the name ending in kExtensions[index].
    std::filesystem::path Link(std::size_t index) const {
        return dir_ / ("input" + std::string(kExtensions[index % kExtensions.size()]));
    }

    MediaFile Open() const {
        auto file = MediaFile::OpenRegular(Link(0));
        if (!file) {
            std::abort();
        }
        return std::move(*file);
    }

private:
    int fd_ = -1;
    std::filesystem::path dir_;
};

// One file for the whole run: the fuzzer calls its target on one thread.
inline MemoryFile& TheFile() {
    static MemoryFile file;
    return file;
}

// The one file holding the input, open, with the probe's time limit for a
// file in memory (20 s).
inline MediaFile HeldFile(const std::uint8_t* data, std::size_t size) {
    auto& memory = TheFile();
    memory.Hold(data, size);
    MediaFile file = memory.Open();
    file.SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    return file;
}

}  // namespace kelvaron::fuzzing
