// A WAV file beyond 4 GiB, measured by the probe.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "media/probe.h"
#include "media/test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

// A WAV file beyond 4 GiB (sparse: nothing is written) whose 32-bit data size
// has wrapped; at 1000 one-byte samples a second its length, some 4.3 million
// seconds, is also beyond a 32-bit count of milliseconds.
TEST(WavLength, BeyondFourGibibytes) {
    std::string pattern = (fs::temp_directory_path() / "kelvaron-wav-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path path = fs::path(pattern) / "huge.wav";
    constexpr std::int64_t kData = (std::int64_t{1} << 32) + 1'234'567;
    std::vector<std::uint8_t> header{'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W',  'A',
                                     'V', 'E', 'f', 'm', 't',  ' ',  16,   0,    0,    0,
                                     1,   0,   1,   0,   0xE8, 0x03, 0,    0,    0xE8, 0x03,
                                     0,   0,   1,   0,   8,    0,    'd',  'a',  't',  'a'};
    for (int shift = 0; shift < 32; shift += 8) {
        header.push_back(static_cast<std::uint8_t>(kData >> shift));  // wraps: the low 32 bits
    }
    WriteBytes(path, header);
    const bool sized = truncate(path.c_str(), static_cast<off_t>(header.size()) + kData) == 0;
    if (sized) {
        EXPECT_EQ(ProbeMediaLength(path).Raw(), kData * 10);  // kData ms
    }
    fs::remove_all(pattern);
    if (!sized) {
        GTEST_SKIP() << "the temporary folder cannot hold a sparse file of 4 GiB";
    }
}

}  // namespace
}  // namespace kelvaron
