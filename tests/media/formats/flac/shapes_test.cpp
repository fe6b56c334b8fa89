// FLAC files as flac, ffmpeg and gstreamer write them, cut with head,
// joined with cat: each measures what a player plays.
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

// FLAC from flac, ffmpeg and gstreamer, cut short at several points: each
// plays up to its last whole frame, which a decoder outputs. Two joined with
// cat play the first stream's total: flac -d and sox stop at the second
// stream's header (ffmpeg finds its frames again, less a few at the joint).
TEST_F(Shapes, FlacPlaysUpToItsLastWholeFrame) {
    const std::string wav = "sox -V1 -R -r 44100 -c 2 -n -b 16 s.wav synth 486379s sine 440 && ";
    const std::string flac = wav + "flac -s -f -o s.flac s.wav && ";
    const std::string ffmpeg = "ff -f lavfi -i anoisesrc=r=44100:d=3 -ac 2 -c:a flac f.flac && ";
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

}  // namespace
}  // namespace kelvaron
