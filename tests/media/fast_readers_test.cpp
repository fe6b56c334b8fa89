// The hand readers that replace libavformat's reading of whole files (MPEG
// audio frames) or its opening of them (AIFF headers) give the lengths
// libavformat gives for the same files, to the millisecond, and refuse what
// is not theirs.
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
#include "media/formats/aiff/aiff_length.h"
#include "media/media_file.h"
#include "media/media_headers.h"
#include "media/mp3_frames.h"
#include "media/probe.h"
#include "test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

std::optional<std::int64_t> Ms(std::optional<SampleCount> samples) {
    if (!samples) {
        return std::nullopt;
    }
    return RoundedMilliseconds(samples->count, samples->rate);
}

class FastReaders : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "kelvaron-fast-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = new fs::path(pattern);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(*dir_, ignored);
        delete dir_;
    }

    // Writes name with the ffmpeg command line; the test fails when it cannot.
    static fs::path Make(const std::string& name, const std::string& arguments) {
        const fs::path path = *dir_ / name;
        const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments +
                                    " '" + path.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    static fs::path* dir_;
};

fs::path* FastReaders::dir_ = nullptr;

// The frame count of MPEG audio without a usable header against libavformat
// reading every packet: CBR and VBR, MPEG 1, 2 and 2.5, layer II, tags at
// both ends, a Xing header counting more than a cut file holds, and a file
// cut in the middle of a frame.
TEST_F(FastReaders, Mp3FramesAgreeWithPacketReading) {
    const std::string vbr = "-f lavfi -i aevalsrc='if(lt(t\\,1)\\,0\\,random(0)-0.5)':s=";
    const std::string tone = "-f lavfi -i sine=f=440:r=";
    const struct {
        const char* name;
        std::string arguments;
        std::size_t cutTo;                              // 0: whole
        std::optional<std::int64_t> ms = std::nullopt;  // unless as libavformat measures
    } rows[] = {
        {"cbr.mp3", tone + "44100:d=2.5 -c:a libmp3lame -b:a 128k -write_xing 0", 0},
        {"vbr.mp3", vbr + "44100:d=3 -ac 2 -c:a libmp3lame -q:a 2 -write_xing 0", 0},
        {"mpeg2 mono.mp3", vbr + "22050:d=2 -ac 1 -c:a libmp3lame -q:a 5 -write_xing 0", 0},
        {"mpeg2.5.mp3", tone + "8000:d=2 -ac 2 -c:a libmp3lame -b:a 16k -write_xing 0", 0},
        {"48k 320.mp3", tone + "48000:d=1.7 -c:a libmp3lame -b:a 320k -write_xing 0", 0},
        {"32k.mp3", tone + "32000:d=1.3 -c:a libmp3lame -b:a 64k -write_xing 0", 0},
        {"id3v1.mp3", tone + "44100:d=2 -c:a libmp3lame -b:a 96k -write_xing 0 -write_id3v1 1", 0},
        // libavformat gives the first frame no duration (its parser takes it
        // for MP3 until its header says layer II): one frame short of the 92.
        {"layer2.mp2", tone + "48000:d=2.2 -c:a mp2 -b:a 192k -f mp2", 0, 92 * 1152 / 48},
        {"layer2 mpeg2.mp2", tone + "24000:d=1.1 -c:a mp2 -b:a 64k -f mp2", 0},
        {"xing cut short.mp3", vbr + "44100:d=4 -ac 2 -c:a libmp3lame -q:a 2", 40000},
        {"cut mid-frame.mp3", tone + "44100:d=2 -c:a libmp3lame -b:a 128k -write_xing 0", 20001},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = Make(row.name, row.arguments);
        if (row.cutTo != 0) {
            auto bytes = ReadBytes(path);
            ASSERT_GT(bytes.size(), row.cutTo);
            bytes.resize(row.cutTo);
            WriteBytes(path, bytes);
        }
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        const auto packets = AvformatLengthMilliseconds(*file, path, "mp3", FarAway(), true);
        const auto counted = Ms(Mp3FrameLength(*file, Id3v2End(*file), FarAway()));
        ASSERT_TRUE(packets);
        ASSERT_TRUE(counted);
        EXPECT_NEAR(static_cast<double>(*counted), static_cast<double>(row.ms.value_or(*packets)),
                    1.0);
        EXPECT_EQ(ProbeMediaLength(path).Raw(), *counted * 10);
    }
}

// What the frame counter takes for MPEG audio and what it refuses: a stream
// behind junk is found, a damaged stretch is passed over, and random bytes or
// a few frames followed by anything else are not audio.
TEST_F(FastReaders, Mp3FramesAreFoundOnlyInRunsOfFrames) {
    const fs::path source = Make("source.mp3",
                                 "-f lavfi -i sine=f=440:r=44100:d=2 -c:a libmp3lame -b:a 128k "
                                 "-write_xing 0 -id3v2_version 0");
    const std::vector<std::uint8_t> frames = ReadBytes(source);
    ASSERT_GT(frames.size(), 20'000u);
    // 128 kbit/s at 44.1 kHz: 417 or 418 bytes a frame, 1152 samples each.
    const auto whole = Mp3FrameLength(*MediaFile::OpenRegular(source), 0, FarAway());
    ASSERT_TRUE(whole);
    const std::int64_t samples = whole->count;
    std::vector<std::uint8_t> noise(40'000);
    std::uint32_t x = 12345;
    for (auto& byte : noise) {
        x = x * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(x >> 16);
    }
    const auto join = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::size_t threeFramesBytes = 0;
    for (int i = 0; i < 3; ++i) {
        const auto frame = ReadMpegAudioHeader(&frames.at(threeFramesBytes));
        ASSERT_TRUE(frame);
        threeFramesBytes += static_cast<std::size_t>(frame->bytes);
    }
    const std::vector<std::uint8_t> threeFrames(
        frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(threeFramesBytes));
    std::vector<std::uint8_t> damaged = frames;
    std::fill(damaged.begin() + 10'000, damaged.begin() + 11'000, 0);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<std::int64_t> least;  // samples, at the least
        std::optional<std::int64_t> most;
    } rows[] = {
        {"random bytes", noise, std::nullopt, std::nullopt},
        {"three frames, then random bytes", join(threeFrames, noise), std::nullopt, std::nullopt},
        {"three frames alone", threeFrames, 3 * 1152, 3 * 1152},
        {"junk before the frames", join(std::vector<std::uint8_t>(5000, 0x20), frames), samples,
         samples},
        {"1000 bytes of a stream zeroed", damaged, samples - 4 * 1152, samples - 2 * 1152},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path path = *dir_ / "row.mp3";
        WriteBytes(path, row.bytes);
        const auto length = Mp3FrameLength(*MediaFile::OpenRegular(path), 0, FarAway());
        if (!row.least) {
            EXPECT_FALSE(length) << length->count;
            EXPECT_EQ(ProbeMediaLength(path).Raw(), 0);
            continue;
        }
        ASSERT_TRUE(length);
        EXPECT_GE(length->count, *row.least);
        EXPECT_LE(length->count, *row.most);
        EXPECT_EQ(length->rate, 44100);
    }
}

// AIFF headers against libavformat: what ffmpeg and sox write (chunks of
// text and tags beside the sound, AIFF-C of plain samples), 8 to 24 bits, a
// COMM chunk after the sound. The shapes left to libavformat still measure
// what it measures: compressed or float AIFF-C, a file cut short, a count
// the bytes cannot hold, a FORM chunk that ends before its chunks, and a
// thin stream of 8-bit samples at 1 kHz.
TEST_F(FastReaders, AiffHeadersAgreeWithLibavformat) {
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
        const auto stated = AvformatLengthMilliseconds(*file, path, "aiff", FarAway());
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
        const auto module = AvformatLengthMilliseconds(*file, path, "aiff", FarAway());
        EXPECT_EQ(ProbeMediaLength(path).Raw(), module.value_or(0) * 10);
    }
}

}  // namespace
}  // namespace kelvaron
