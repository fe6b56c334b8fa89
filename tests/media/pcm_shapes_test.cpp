// WAV, AIFF and FLAC files as people have them: made by sox, ffmpeg, flac and
// gstreamer, joined with cat, cut with head, left unfinished. Each measures
// what a player plays: the samples encoded where the file states them, or
// what a decoder (ffmpeg) makes of a file cut short.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/probe.h"
#include "test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

// What a row expects: a length in seconds, or a decode of the file by ffmpeg.
constexpr double kDecoded = -1;

struct Shape {
    const char* name;
    std::string command;  // run in the folder; writes name
    double seconds;       // or kDecoded
    double tolerance;
    std::function<void(std::vector<std::uint8_t>&)> patch = nullptr;
};

class PcmShapes : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelvaron-pcm-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // What command prints, run in the folder; the test fails when it fails.
    std::string Run(const std::string& command) const {
        const std::string line = "cd '" + dir_.string() + "' && " + command;
        std::string out;
        FILE* pipe = popen(line.c_str(), "r");
        if (pipe == nullptr) {
            ADD_FAILURE() << line;
            return out;
        }
        std::array<char, 256> buffer{};
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            out.append(buffer.data(), got);
        }
        EXPECT_EQ(pclose(pipe), 0) << line;
        return out;
    }

    // The seconds of the samples ffmpeg decodes from name, at its own rate.
    double Decoded(const std::string& name) const {
        const std::string quoted = "'" + name + "'";
        const double rate =
            std::stod(Run("ffprobe -v error -show_entries stream=sample_rate "
                          "-of csv=p=0 " +
                          quoted));
        const double bytes =
            std::stod(Run("ffmpeg -v quiet -nostdin -i " + quoted + " -f s16le -ac 1 - | wc -c"));
        return bytes / 2 / rate;
    }

    void Measure(const std::vector<Shape>& shapes) const {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(shape.name);
            Run(shape.command);
            const fs::path path = dir_ / shape.name;
            if (shape.patch) {
                std::vector<std::uint8_t> bytes = ReadBytes(path);
                shape.patch(bytes);
                WriteBytes(path, bytes);
            }
            const double plays = shape.seconds == kDecoded ? Decoded(shape.name) : shape.seconds;
            EXPECT_NEAR(ProbeMediaLength(path).ToDouble(), plays, shape.tolerance + 0.0005);
        }
    }

    fs::path dir_;
};

// The little-endian 32-bit field at the offset of tag plus skip set to value.
void PutLe32At(std::vector<std::uint8_t>& bytes, const char* tag, std::size_t skip,
               std::uint32_t value) {
    const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
    ASSERT_NE(at, bytes.end()) << tag;
    const auto offset = static_cast<std::size_t>(at - bytes.begin()) + skip;
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

const std::string kSox8k = "sox -V1 -R -r 8000 -c 1 -n ";
const std::string kTone8k = "ffmpeg -v error -nostdin -y -f lavfi -i sine=r=8000:d=2.00075 ";

// A recording never finalised: its RIFF and data sizes (and fact count) left 0.
void Unfinished(std::vector<std::uint8_t>& b) {
    PutLe32At(b, "RIFF", 4, 0);
    PutLe32At(b, "data", 4, 0);
    if (std::search(b.begin(), b.end(), "fact", "fact" + 4) != b.end()) {
        PutLe32At(b, "fact", 8, 0);
    }
}

// PCM and block-coded WAV from each writer; what plays of a WAV is its (first)
// data chunk as far as the bytes go: ffmpeg and sox stop at its end, so a WAV
// joined after another with cat is not heard.
TEST_F(PcmShapes, WavPlaysItsDataChunkAsFarAsTheBytesGo) {
    Measure({
        {"sox.wav", kSox8k + "-b 16 sox.wav synth 16006s sine 440", 16006 / 8000.0, 0.001},
        {"ffmpeg 24 bit.wav",
         "ffmpeg -v error -nostdin -y -f lavfi -i sine=r=48000:d=1.5 -ac 2 -c:a pcm_s24le "
         "'ffmpeg 24 bit.wav'",
         1.5, 0.001},
        // wavenc puts a LIST chunk after the data.
        {"gstreamer.wav",
         "gst-launch-1.0 -q audiotestsrc num-buffers=10 samplesperbuffer=1601 ! "
         "audio/x-raw,rate=8000,channels=1 ! wavenc ! filesink location=gstreamer.wav",
         16010 / 8000.0, 0.001},
        {"rf64.wav", kTone8k + "-c:a pcm_s16le -rf64 always rf64.wav", 2.00075, 0.001},
        {"never finalised.wav", kSox8k + "-b 16 'never finalised.wav' synth 16006s sine 440",
         16006 / 8000.0, 0.001, Unfinished},
        {"sizes of a pipe.wav", kTone8k + "-c:a pcm_s16le -f wav - > 'sizes of a pipe.wav'",
         2.00075, 0.001},
        {"cut.wav",
         kSox8k + "-b 16 whole.wav synth 16006s sine 440 && head -c 20001 whole.wav "
                  "> cut.wav",
         kDecoded, 0.001},
        {"joined.wav",
         kSox8k + "-b 16 one.wav synth 16006s sine 440 && " + kSox8k +
             "-b 16 two.wav synth 8000s sine 440 && cat one.wav two.wav > joined.wav",
         16006 / 8000.0, 0.001},
        // The fact chunk counts the samples encoded; decoders output whole
        // blocks of 320 (GSM), 505 (IMA ADPCM) and 1012 (MS ADPCM) samples.
        {"gsm.wav", kSox8k + "-e gsm-full-rate gsm.wav synth 16006s sine 440", 16006 / 8000.0,
         0.001},
        {"ima adpcm.wav", kSox8k + "-e ima-adpcm 'ima adpcm.wav' synth 16006s sine 440",
         16006 / 8000.0, 0.001},
        {"ms adpcm.wav",
         "sox -V1 -R -r 22050 -c 2 -n -e ms-adpcm 'ms adpcm.wav' synth 30001s sine 440",
         30001 / 22050.0, 0.001},
        // ffmpeg's fact counts the last block whole, as its decoder plays it.
        {"ffmpeg gsm.wav", kTone8k + "-c:a libgsm_ms 'ffmpeg gsm.wav'", 16320 / 8000.0, 0.001},
        {"ffmpeg ima.wav", kTone8k + "-c:a adpcm_ima_wav 'ffmpeg ima.wav'", 16328 / 8000.0, 0.001},
        {"ima of a pipe.wav", kTone8k + "-c:a adpcm_ima_wav -f wav - > 'ima of a pipe.wav'",
         16328 / 8000.0, 0.001},
        {"gsm never finalised.wav",
         kSox8k + "-e gsm-full-rate 'gsm never finalised.wav' synth 16006s sine 440",
         16320 / 8000.0, 0.001, Unfinished},
        {"gsm cut.wav",
         kSox8k + "-e gsm-full-rate g.wav synth 16006s sine 440 && head -c 2000 g.wav > "
                  "'gsm cut.wav'",
         kDecoded, 0.001},
    });
}

// AIFF from sox with the least header (54 bytes): 87,784 frames at 44.1 kHz
// and 27,922 at 48 kHz round up to a millisecond that needs a few more bytes
// than the file has, and still measure their frames.
TEST_F(PcmShapes, AiffMeasuresItsFrames) {
    const auto sox = [](const char* rate) {
        return "sox -V1 -R -r " + std::string(rate) + " -c 2 -n -b 16 --comment '' ";
    };
    Measure({
        {"44k.aif", sox("44100") + "44k.aif synth 87784s sine 440", 87784 / 44100.0, 0.001},
        {"48k.aif", sox("48000") + "48k.aif synth 27922s sine 440", 27922 / 48000.0, 0.001},
        {"48k.aifc", sox("48000") + "48k.aifc synth 27922s sine 440", 27922 / 48000.0, 0.001},
        {"cut.aif",
         sox("44100") + "whole.aif synth 87784s sine 440 && head -c 200001 whole.aif "
                        "> cut.aif",
         kDecoded, 0.001},
        // ffmpeg and sox play the first FORM chunk.
        {"joined.aif",
         sox("44100") + "one.aif synth 87784s sine 440 && " + sox("44100") +
             "two.aif synth 10000s sine 440 && cat one.aif two.aif > joined.aif",
         87784 / 44100.0, 0.001},
    });
}

// FLAC from flac, ffmpeg and gstreamer, cut short at several points: each
// plays up to its last whole frame, which a decoder outputs. Two joined with
// cat play the first stream's total: flac -d and sox stop at the second
// stream's header (ffmpeg finds its frames again, less a few at the joint).
TEST_F(PcmShapes, FlacPlaysUpToItsLastWholeFrame) {
    const std::string wav = "sox -V1 -R -r 44100 -c 2 -n -b 16 s.wav synth 486379s sine 440 && ";
    const std::string flac = wav + "flac -s -f -o s.flac s.wav && ";
    const std::string ffmpeg =
        "ffmpeg -v error -nostdin -y -f lavfi -i anoisesrc=r=44100:d=3 -ac 2 -c:a flac f.flac && ";
    const std::string gst =
        "gst-launch-1.0 -q audiotestsrc num-buffers=50 samplesperbuffer=1601 ! "
        "audio/x-raw,rate=44100,channels=2 ! flacenc ! filesink location=g.flac && ";
    const auto cut = [](const char* from, int percent, const char* to) {
        return "head -c $(($(stat -c %s " + std::string(from) + ") * " + std::to_string(percent) +
               " / 100)) " + from + " > '" + to + "'";
    };
    Measure({
        {"whole.flac", flac + "cp s.flac whole.flac", 486379 / 44100.0, 0.001},
        {"half.flac", flac + cut("s.flac", 50, "half.flac"), kDecoded, 0.001},
        {"most.flac", flac + cut("s.flac", 97, "most.flac"), kDecoded, 0.001},
        {"a third.flac", flac + cut("s.flac", 31, "a third.flac"), kDecoded, 0.001},
        {"small blocks.flac",
         wav + "flac -s -f -0 --blocksize=1152 -o b.flac s.wav && " +
             cut("b.flac", 73, "small blocks.flac"),
         kDecoded, 0.001},
        {"ffmpeg.flac", ffmpeg + cut("f.flac", 50, "ffmpeg.flac"), kDecoded, 0.001},
        {"gstreamer.flac", gst + cut("g.flac", 50, "gstreamer.flac"), kDecoded, 0.001},
        {"cut in the metadata.flac", flac + "head -c 2000 s.flac > 'cut in the metadata.flac'", 0,
         0},
        {"joined.flac",
         flac + "flac -s -f --until=100000 -o t.flac s.wav && cat s.flac t.flac > joined.flac",
         486379 / 44100.0, 0.001},
        {"joined short first.flac",
         flac + "flac -s -f --until=100000 -o t.flac s.wav && cat t.flac s.flac > "
                "'joined short first.flac'",
         100000 / 44100.0, 0.001},
    });
}

// Headerless mu-law prompts under a .au name: nothing in the bytes says their
// rate, so nothing is measured; a real .au header is read.
TEST_F(PcmShapes, HeaderlessAuMeasuresNothing) {
    Measure({
        {"prompt.au", kTone8k + "-f mulaw prompt.au", 0, 0},
        {"noise.au",
         "ffmpeg -v error -nostdin -y -f lavfi -i anoisesrc=r=8000:d=2:a=0.3 -f mulaw noise.au", 0,
         0},
        {"sun.au", kTone8k + "-f au sun.au", 2.00075, 0.001},
    });
}

}  // namespace
}  // namespace kelvaron
