// The AIFF header reader, which replaces libavformat's opening of files,
// gives the lengths libavformat gives for the same files, to the
// millisecond, and refuses what is not its own.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/avformat/media_avformat.h"
#include "media/bounds.h"
#include "media/formats/aiff/aiff_length.h"
#include "media/formats/made_files.h"
#include "media/media_file.h"
#include "media/probe.h"
#include "media/test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

using testing::Ms;

class AiffHeaders : public testing::MadeFiles {
protected:
};

// AIFF headers against libavformat: what ffmpeg and sox write (chunks of
// text and tags beside the sound, AIFF-C of plain samples), 8 to 24 bits, a
// COMM chunk after the sound. The shapes left to libavformat still measure
// what it measures: compressed or float AIFF-C, a file cut short, a count
// the bytes cannot hold, a FORM chunk that ends before its chunks, and a
// thin stream of 8-bit samples at 1 kHz.
TEST_F(AiffHeaders, AiffHeadersAgreeWithLibavformat) {
    const std::string tone = "-f lavfi -i sine=f=440:r=";
    const auto sox = [](const std::string& name, const std::string& arguments) {
        const fs::path path = *dir_ / name;
        const std::string command =
            "sox -n " + arguments + " '" + path.string() + "' synth 1.5 sine 440";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    };
    const fs::path plain = Make("plain.aiff", tone + "44100:d=1.5 -ac 2 -c:a pcm_s16be");
    // COMM after SSND: the chunks of plain.aiff in the other order.
    const fs::path late = *dir_ / "comm last.aiff";
    {
        const std::vector<std::uint8_t> b = ReadBytes(plain);
        std::vector<std::uint8_t> reordered(b.begin(), b.begin() + 12);
        reordered.insert(reordered.end(), b.begin() + 12 + 26, b.end());
        reordered.insert(reordered.end(), b.begin() + 12, b.begin() + 12 + 26);
        WriteBytes(late, reordered);
    }
    const std::vector<fs::path> agree = {
        plain,
        late,
        Make("24 bit.aiff", tone + "48000:d=1.234 -c:a pcm_s24be"),
        Make("8 bit.aiff", tone + "8000:d=2.001 -c:a pcm_s8"),
        Make("tagged.aiff", tone + "44100:d=1 -c:a pcm_s16be -write_id3v2 1 -metadata title=x"),
        Make("96k.aiff", tone + "96000:d=0.777 -ac 2 -c:a pcm_s16be"),
        sox("sox.aiff", "-r 44100 -c 2 -b 16"),
        sox("sox.aifc", "-r 22050 -c 1 -b 16"),
    };
    for (const fs::path& path : agree) {
        SCOPED_TRACE(path.filename().string());
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        const auto stated = AvformatLengthMilliseconds(*file, path, "aiff");
        const auto own = Ms(AiffLength(*file));
        ASSERT_TRUE(stated);
        ASSERT_TRUE(own);
        EXPECT_EQ(*own, *stated);
        EXPECT_EQ(ProbeMediaLength(path).Raw(), *own * 10);
    }

    const auto patched = [&](const std::string& name, auto change) {
        std::vector<std::uint8_t> b = ReadBytes(plain);
        change(b);
        WriteBytes(*dir_ / name, b);
        return *dir_ / name;
    };
    const std::vector<fs::path> declined = {
        Make("float.aiff", tone + "22050:d=0.7 -c:a pcm_f32be"),
        patched("cut short.aiff", [](auto& b) { b.resize(b.size() / 2); }),
        patched("count beyond.aiff", [&](auto& b) { PutBe32(b, 12 + 10, 10'000'000); }),
        patched("form short.aiff", [&](auto& b) { PutBe32(b, 4, 30); }),
        Make("thin.aiff", tone + "1000:d=3 -c:a pcm_s8"),
    };
    for (const fs::path& path : declined) {
        SCOPED_TRACE(path.filename().string());
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        EXPECT_FALSE(AiffLength(*file));
        const auto module = AvformatLengthMilliseconds(*file, path, "aiff");
        EXPECT_EQ(ProbeMediaLength(path).Raw(), module.value_or(0) * 10);
    }
}

}  // namespace
}  // namespace kelvaron
