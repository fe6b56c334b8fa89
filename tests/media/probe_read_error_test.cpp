// ProbeMedia tells a file that could not be read from one that is not media.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "media/probe.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

// A mono 8-bit PCM WAV at 8000 Hz, one second long.
void WriteOneSecondWav(const fs::path& path) {
    std::string bytes = "RIFF";
    const auto le = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    le(36 + 8000, 4);
    bytes += "WAVEfmt ";
    for (const auto& [value, size] :
         {std::pair{16u, 4}, {1u, 2}, {1u, 2}, {8000u, 4}, {8000u, 4}, {1u, 2}, {8u, 2}}) {
        le(value, size);
    }
    bytes += "data";
    le(8000, 4);
    bytes.append(8000, '\x80');
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ProbeMedia, AFailureToReadIsToldApartFromNoMedia) {
    std::string pattern = (fs::temp_directory_path() / "kelvaron-read-error-XXXXXX").native();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    WriteOneSecondWav(dir / "tone.wav");
    std::ofstream(dir / "notes.txt") << "no media here\n";
    fs::create_symlink(dir / "gone.wav", dir / "dangling.wav");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::int64_t raw;  // ten-thousandths of a second
        int error;
    } cases[] = {
        {"tone.wav", 10'000, 0},    {"notes.txt", 0, 0},         {"pipe", 0, 0},
        {"missing.wav", 0, ENOENT}, {"dangling.wav", 0, ENOENT}, {"tone.wav/x", 0, ENOTDIR},
    };
    for (const auto& c : cases) {
        const ProbeMediaResult result = ProbeMedia(dir / c.name, nullptr);
        EXPECT_EQ(result.length, Fixed4::FromRaw(c.raw)) << c.name;
        EXPECT_EQ(result.readError, c.error) << c.name;
        // The length alone, as the window's drops take it, is the same.
        EXPECT_EQ(ProbeMediaLength(dir / c.name), result.length) << c.name;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvaron
