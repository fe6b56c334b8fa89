// Matroska and WebM Opus files as browsers, live writers and muxers leave
// them (no Duration, a Segment of unknown size, a first block at 5 s, cut
// short), made by ffmpeg, gstreamer and mkvmerge, each measured as long as
// it plays: the samples encoded less the codec delay, or where bytes are
// missing what a decoder makes of the rest.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/probe.h"
#include "media/test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

class MatroskaShapes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "kelvaron-mkv-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = new fs::path(pattern);
        ASSERT_EQ(Shell("sox -r 48000 -n -c 2 -b 16 b.wav synth 576000s pinknoise vol 0.5 && "
                        "opusenc --quiet b.wav b.opus && sox -r 48000 -n -c 2 -b 16 t.wav synth "
                        "576000s sine 440 "
                        "&& opusenc --quiet t.wav t.opus"),
                  0);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(*dir_, ignored);
        delete dir_;
    }

    static int Shell(const std::string& command) {
        const std::string line = "cd '" + dir_->string() + "' && { " + command + "; } >/dev/null";
        return std::system(line.c_str());
    }

    // The samples ffmpeg decodes from the file.
    static std::int64_t DecodedSamples(const std::string& name) {
        const std::string command = "cd '" + dir_->string() + "' && ffmpeg -v error -nostdin -i '" +
                                    name + "' -f s16le -ac 1 - | wc -c";
        FILE* pipe = popen(command.c_str(), "r");
        long long bytes = -1;
        if (pipe == nullptr || std::fscanf(pipe, "%lld", &bytes) != 1) {
            bytes = -1;
        }
        if (pipe != nullptr) {
            pclose(pipe);
        }
        return bytes / 2;
    }

    static double Seconds(const std::string& name) {
        return ProbeMediaLength(*dir_ / name).ToDouble();
    }

    static fs::path* dir_;
};

fs::path* MatroskaShapes::dir_ = nullptr;

const std::string kGstOpus =
    "gst-launch-1.0 -q audiotestsrc num-buffers=470 samplesperbuffer=1024 ";
const std::string kGstCaps = "! audio/x-raw,rate=48000,channels=2 ! opusenc ! ";

// Replaces the Duration element of the file (8 bytes of float) by a Void
// element of the same size, as a writer that never went back leaves it.
void DropDuration(const fs::path& path) {
    std::vector<std::uint8_t> bytes = ReadBytes(path);
    const std::vector<std::uint8_t> duration{0x44, 0x89, 0x88};
    const auto at = std::search(bytes.begin(), bytes.end(), duration.begin(), duration.end());
    ASSERT_NE(at, bytes.end());
    // Void, a size of 1 + 8 - 2 bytes in one byte, then zeros.
    std::fill(at, at + 11, 0);
    at[0] = 0xEC;
    at[1] = 0x80 | 9;
    WriteBytes(path, bytes);
}

// Opus with no Duration and with one: 12 s of samples from ffmpeg and
// mkvmerge, 470 buffers of 1,024 from gstreamer, to the millisecond.
TEST_F(MatroskaShapes, OpusMeasuresItsSamplesLessTheCodecDelay) {
    const double gst = static_cast<double>((470 * 1024 * 1000 + 24000) / 48000) / 1000;
    const struct {
        const char* name;
        std::string make;
        double seconds;
    } rows[] = {
        {"pipe.webm", "ffmpeg -v error -nostdin -i b.wav -c:a libopus -f webm - >pipe.webm", 12.0},
        {"pipe.mka", "ffmpeg -v error -nostdin -i b.wav -c:a libopus -f matroska - >pipe.mka",
         12.0},
        {"live.webm", "ffmpeg -v error -nostdin -i b.wav -c:a libopus -live 1 live.webm", 12.0},
        {"streamable.webm",
         kGstOpus + kGstCaps + "webmmux streamable=true ! filesink location=streamable.webm", gst},
        {"offset.webm",
         kGstOpus + "timestamp-offset=5000000000 " + kGstCaps +
             "webmmux streamable=true ! filesink location=offset.webm",
         gst},
        // With a Duration that says the same.
        {"gst.webm", kGstOpus + kGstCaps + "webmmux ! filesink location=gst.webm", gst},
        // mkvmerge laces eight frames to a block: Xiph's lacing for frames
        // of noise, EBML's (sizes as differences) for those of a tone.
        {"mkvmerge.webm", "mkvmerge -q -o mkvmerge.webm --webm b.opus", 12.0},
        {"mkvmerge tone.webm", "mkvmerge -q -o 'mkvmerge tone.webm' --webm t.opus", 12.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Shell(row.make), 0) << row.make;
        if (std::string(row.name).starts_with("mkvmerge")) {
            DropDuration(*dir_ / row.name);
        }
        EXPECT_NEAR(Seconds(row.name), row.seconds, 0.0011);
    }
}

// A recording cut short measures the blocks it holds whole, as a decoder
// plays them.
TEST_F(MatroskaShapes, OpusCutShortMeasuresWhatDecodes) {
    ASSERT_EQ(Shell("ffmpeg -v error -nostdin -i b.wav -c:a libopus -f webm - | head -c 50000 "
                    ">cut.webm && ffmpeg -v error -nostdin -i b.wav -c:a libopus whole.webm && "
                    "head -c 60000 whole.webm >'cut with duration.webm'"),
              0);
    for (const char* name : {"cut.webm", "cut with duration.webm"}) {
        SCOPED_TRACE(name);
        const std::int64_t samples = DecodedSamples(name);
        ASSERT_GT(samples, 0);
        EXPECT_NEAR(Seconds(name), static_cast<double>(samples) / 48000, 0.0011);
    }
}

}  // namespace
}  // namespace kelvaron
