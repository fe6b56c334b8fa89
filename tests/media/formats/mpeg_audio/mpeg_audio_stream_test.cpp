// The MPEG audio frame counter against libavformat reading every packet,
// and what it takes for a stream and what it refuses.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/avformat/media_avformat.h"
#include "media/formats/mpeg_audio/mpeg_audio_stream.h"
#include "media/media_file.h"
#include "media/probe.h"
#include "media/test_bytes.h"
#include "mpeg_test_folder.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

using testing::Ms;

class MpegAudioStream : public mpeg_test::Folder {};

// The frame count of MPEG audio without a usable header against libavformat
// reading every packet: CBR and VBR, MPEG 1, 2 and 2.5, layer II, tags at
// both ends, a Xing header counting more than a cut file holds (a decoder
// still skips its LAME tag's delay and its own 529 samples at the start,
// which libavformat's packets keep), and a file cut in the middle of a frame.
TEST_F(MpegAudioStream, Mp3FramesAgreeWithPacketReading) {
    const std::string vbr = "-f lavfi -i aevalsrc='if(lt(t\\,1)\\,0\\,random(0)-0.5)':s=";
    const std::string tone = "-f lavfi -i sine=f=440:r=";
    const struct {
        const char* name;
        std::string arguments;
        std::size_t cutTo;                              // 0: whole
        std::optional<std::int64_t> ms = std::nullopt;  // unless as libavformat measures
        std::int64_t skipped = 0;  // samples at 44.1 kHz a decoder plays fewer than the packets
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
        {"xing cut short.mp3", vbr + "44100:d=4 -ac 2 -c:a libmp3lame -q:a 2", 40000, std::nullopt,
         576 + 529},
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
        const auto packets = AvformatLengthMilliseconds(*file, path, "mp3", true);
        const auto counted = Ms(Mp3FrameLength(*file, Id3v2End(*file)));
        ASSERT_TRUE(packets);
        ASSERT_TRUE(counted);
        EXPECT_NEAR(static_cast<double>(*counted),
                    static_cast<double>(row.ms.value_or(*packets)) -
                        static_cast<double>(row.skipped) * 1000.0 / 44100.0,
                    1.0);
        EXPECT_EQ(ProbeMediaLength(path).Raw(), *counted * 10);
    }
}

// What the frame counter takes for MPEG audio and what it refuses: a stream
// behind less junk than it holds is found, a damaged stretch is passed over, and random bytes or
// a few frames followed by anything else are not audio.
TEST_F(MpegAudioStream, Mp3FramesAreFoundOnlyInRunsOfFrames) {
    const fs::path source = Make("source.mp3",
                                 "-f lavfi -i sine=f=440:r=44100:d=2 -c:a libmp3lame -b:a 128k "
                                 "-write_xing 0 -id3v2_version 0");
    const std::vector<std::uint8_t> frames = ReadBytes(source);
    ASSERT_GT(frames.size(), 20'000u);
    // 128 kbit/s at 44.1 kHz: 417 or 418 bytes a frame, 1152 samples each.
    const auto whole = Mp3FrameLength(*MediaFile::OpenRegular(source), 0);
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
    // A tone's samples repeat every 200 bytes: a frame-like header among
    // them (free-format layer I, 48 kHz) chains into copies of one "frame".
    std::vector<std::uint8_t> tone(24, 0x20);
    for (int period = 0; period < 150; ++period) {
        tone.insert(tone.end(), {0xFF, 0xFF, 0x05, 0x6B});
        tone.insert(tone.end(), noise.begin(), noise.begin() + 196);
    }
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
        // Frame-like headers after junk are a stream only where they cover
        // most of the file (a program holds runs of a few).
        {"more junk than frames", join(join(noise, std::vector<std::uint8_t>(9000, 0x20)), frames),
         std::nullopt, std::nullopt},
        {"a tone after a header", tone, std::nullopt, std::nullopt},
        {"1000 bytes of a stream zeroed", damaged, samples - 4 * 1152, samples - 2 * 1152},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path path = *dir_ / "row.mp3";
        WriteBytes(path, row.bytes);
        const auto length = Mp3FrameLength(*MediaFile::OpenRegular(path), 0);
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

}  // namespace
}  // namespace kelvaron
