// Tiny WAV files for the tools' tests, whose lengths the prober reads from
// their headers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvaron::testing {

// A mono 8-bit PCM WAV at 8000 Hz of the given length at path (its folders
// made); the path.
inline std::string WriteWav(const std::filesystem::path& path, std::uint32_t milliseconds) {
    std::filesystem::create_directories(path.parent_path());
    const std::uint32_t samples = milliseconds * 8;
    std::string bytes = "RIFF";
    const auto le = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    le(36 + samples, 4);
    bytes += "WAVEfmt ";
    le(16, 4);
    le(1, 2);     // PCM
    le(1, 2);     // one channel
    le(8000, 4);  // samples a second
    le(8000, 4);  // bytes a second
    le(1, 2);     // bytes a sample
    le(8, 2);     // bits a sample
    bytes += "data";
    le(samples, 4);
    bytes.append(samples, '\x80');
    std::ofstream(path, std::ios::binary) << bytes;
    return path.native();
}

}  // namespace kelvaron::testing
