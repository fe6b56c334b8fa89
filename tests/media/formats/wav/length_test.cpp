// What the WAV reader leaves to libavformat: codecs whose samples only a
// decoder counts (MP3 in WAV, whose encoder delay the decoder drops), and a
// block codec whose fmt chunk disagrees with itself. The probe then measures
// what the module measures.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ffmpeg_fixtures.h"
#include "media/avformat/media_avformat.h"
#include "media/formats/wav/wav_length.h"
#include "media/media_file.h"
#include "media/probe.h"
#include "media/test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

TEST(WavLength, LeavesWhatOnlyADecoderCountsToTheModule) {
    std::string pattern = (fs::temp_directory_path() / "kelvaron-wav-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir(pattern);
    const std::string tone = "ff -f lavfi -i sine=r=8000:d=2.00075 ";
    const auto make = [&](const std::string& name, const std::string& arguments) {
        const std::string command = tone + arguments + " '" + (dir / name).string() + "'";
        EXPECT_EQ(std::system(testing::BashLine(command).c_str()), 0) << command;
        return dir / name;
    };
    const auto patched = [&](const fs::path& from, const std::string& name,
                             const std::function<void(std::vector<std::uint8_t>&)>& change) {
        std::vector<std::uint8_t> bytes = ReadBytes(from);
        change(bytes);
        WriteBytes(dir / name, bytes);
        return dir / name;
    };
    const fs::path ima = make("ima.wav", "-c:a adpcm_ima_wav");
    // The fmt chunk's samples a block (18 bytes into its body) one short of
    // what its block size holds.
    const auto samplesPerBlock = [](std::vector<std::uint8_t>& b) { b.at(20 + 18) -= 1; };
    const std::vector<fs::path> left = {
        make("mp3.wav", "-c:a libmp3lame -b:a 32k"),
        make("g726.wav", "-c:a g726"),
        patched(ima, "samples a block.wav", samplesPerBlock),
    };
    for (const fs::path& path : left) {
        SCOPED_TRACE(path.filename().string());
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        EXPECT_FALSE(WavLength(*file));
        const auto module = AvformatLengthMilliseconds(*file, path, "wav");
        EXPECT_EQ(ProbeMediaLength(path).Raw(), module.value_or(0) * 10);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvaron
