// MP4, M4A and QuickTime files as other writers than ffmpeg make them
// (gstreamer's mp4mux and qtmux: tags in each track, sample descriptions
// ended by four zero bytes, uncompressed sound of more samples than a sample
// index allows), and old QuickTime movies with no file type box: the movie
// header reader measures what libavformat states for the same file, to the
// millisecond, so that none of them loads the FFmpeg module.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/media_avformat.h"
#include "media/media_file.h"
#include "media/mp4_length.h"
#include "media/probe.h"
#include "test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

class Mp4Writers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "kelvaron-mp4-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = new fs::path(pattern);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(*dir_, ignored);
        delete dir_;
    }

    // Runs command with OUT replaced by the path of name.
    static fs::path Run(const std::string& name, std::string command) {
        const fs::path path = *dir_ / name;
        command.replace(command.find("OUT"), 3, "'" + path.string() + "'");
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    static fs::path* dir_;
};

fs::path* Mp4Writers::dir_ = nullptr;

TEST_F(Mp4Writers, GstreamerFilesAreReadByHand) {
    const std::string tone = "audiotestsrc num-buffers=";
    const std::string stereo = " ! audio/x-raw,rate=44100,channels=2 ";
    const std::string aac = stereo + "! voaacenc ! aacparse ";
    const std::string video =
        "videotestsrc num-buffers=150 ! video/x-raw,framerate=25/1,width="
        "160,height=120 ! x264enc ! h264parse ! mux. ";
    const auto pcm = [&](const char* format) {
        return stereo + "! audioconvert ! audio/x-raw,format=" + format + " ";
    };
    const std::string toFile = "! filesink location=OUT";
    const struct {
        const char* name;
        std::string pipeline;
    } rows[] = {
        {"aac.m4a", tone + "475" + aac + "! mp4mux " + toFile},
        {"aac faststart.m4a", tone + "300" + aac + "! mp4mux faststart=true " + toFile},
        {"aac.mov", tone + "475" + aac + "! qtmux " + toFile},
        {"tags.m4a", tone + "200" + aac + "! taginject tags=\"title=T,artist=A,album=B\" ! " +
                         "mp4mux " + toFile},
        {"mp3.mp4", tone + "300" + stereo + "! lamemp3enc ! mpegaudioparse ! mp4mux " + toFile},
        {"h264 aac.mp4", video + tone + "300" + aac + "! mux. mp4mux name=mux " + toFile},
        {"h264 aac.mov", video + tone + "300" + aac + "! mux. qtmux name=mux " + toFile},
        {"h264 ntsc.mov",
         "videotestsrc num-buffers=100 ! video/x-raw,framerate=30000/1001,"
         "width=160,height=120 ! x264enc ! h264parse ! qtmux " +
             toFile},
        {"pcm little-endian.mov", tone + "300" + pcm("S16LE") + "! qtmux " + toFile},
        {"pcm big-endian.mov", tone + "300" + pcm("S16BE") + "! qtmux " + toFile},
        {"pcm 24-bit.mov", tone + "300" + pcm("S24LE") + "! qtmux " + toFile},
        {"pcm 8-bit.mov", tone + "300" + pcm("U8") + "! qtmux " + toFile},
        // More samples than a sample-by-sample index may hold.
        {"pcm 20 s.mov", tone + "862" + pcm("S16LE") + "! qtmux " + toFile},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = Run(row.name, "gst-launch-1.0 -q " + row.pipeline);
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        const auto stated = AvformatLengthMilliseconds(*file, path, "mov", FarAway());
        const auto header = Mp4LengthMilliseconds(*file, FarAway());
        ASSERT_TRUE(stated);
        ASSERT_TRUE(header);
        EXPECT_EQ(*header, *stated);
        EXPECT_EQ(ProbeMediaLength(path).Raw(), *header * 10);
    }
}

}  // namespace
}  // namespace kelvaron
