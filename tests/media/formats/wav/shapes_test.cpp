// WAV files as sox, ffmpeg and gstreamer write them, left unfinished, cut
// with head, joined with cat: each measures what a player plays.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/formats/shape_table.h"

namespace kelvaron {
namespace {

using namespace shapes;
using Shapes = ShapeTable;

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
const std::string kTone8k = "ff -f lavfi -i sine=r=8000:d=2.00075 ";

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
TEST_F(Shapes, WavPlaysItsDataChunkAsFarAsTheBytesGo) {
    Measure({
        {"sox.wav", kSox8k + "-b 16 sox.wav synth 16006s sine 440", 16006 / 8000.0, 0.001},
        {"ffmpeg 24 bit.wav",
         "ff -f lavfi -i sine=r=48000:d=1.5 -ac 2 -c:a pcm_s24le "
         "'ffmpeg 24 bit.wav'",
         1.5, 0.001},
        // wavenc puts a LIST chunk after the data.
        {"gstreamer.wav",
         "gst-launch-1.0 -q audiotestsrc num-buffers=10 samplesperbuffer=1601 ! "
         "audio/x-raw,rate=8000,channels=1 ! wavenc ! filesink location=gstreamer.wav",
         16010 / 8000.0, 0.001},
        {"rf64.wav", kTone8k + "-c:a pcm_s16le -rf64 always rf64.wav", 2.00075, 0.001},
        // Written to a pipe, ffmpeg leaves RF64's sizes 0 and 0xFFFFFFFF; it
        // and sox then decode nothing, but the recording's samples are there.
        {"rf64 of a pipe.wav",
         kTone8k + "-c:a pcm_s16le -rf64 always -f wav - > 'rf64 of a pipe.wav'", 2.00075, 0.001},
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

// Headerless mu-law prompts under a .au name: nothing in the bytes says their
// rate, so nothing is measured; a real .au header is read.
TEST_F(Shapes, HeaderlessAuMeasuresNothing) {
    Measure({
        {"prompt.au", kTone8k + "-f mulaw prompt.au", 0, 0},
        {"noise.au", "ff -f lavfi -i anoisesrc=r=8000:d=2:a=0.3 -f mulaw noise.au", 0, 0},
        {"sun.au", kTone8k + "-f au sun.au", 2.00075, 0.001},
    });
}

}  // namespace
}  // namespace kelvaron
