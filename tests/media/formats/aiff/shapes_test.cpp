// AIFF and AIFF-C files as sox writes them, cut with head, joined with cat:
// each measures what a player plays.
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

// AIFF from sox with the least header (54 bytes): 87,784 frames at 44.1 kHz
// and 27,922 at 48 kHz round up to a millisecond that needs a few more bytes
// than the file has, and still measure their frames.
TEST_F(Shapes, AiffMeasuresItsFrames) {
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

}  // namespace
}  // namespace kelvaron
