// Transport streams that ffmpeg writes with no stated duration, measured by
// the probe from their packets.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ffmpeg_fixtures.h"
#include "media/probe.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

// MPEG transport streams as ffmpeg's muxer writes them (camcorder and
// broadcast recordings are such streams): H.264 at 24 fps and AAC at 48 kHz,
// several AAC frames to a PES packet, only the first with a timestamp and
// none with a duration. Measured from their packets within two frames; the
// audio's last frame, padded, ends 21 ms after the video.
TEST(TransportStream, MeasuredFromPacketsWithinTwoFrames) {
    std::string pattern = (fs::temp_directory_path() / "kelvaron-ts-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir(pattern);
    for (const double seconds : {0.5, 3.0, 600.0}) {
        SCOPED_TRACE(seconds);
        const fs::path path = dir / (std::to_string(seconds) + ".ts");
        const std::string command =
            "ff -f lavfi -i color=size=32x32:rate=24 "
            "-f lavfi -i anullsrc=r=48000:cl=mono -t " +
            std::to_string(seconds) +
            " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mpegts '" +
            path.string() + "'";
        ASSERT_EQ(std::system(testing::BashLine(command).c_str()), 0) << command;
        EXPECT_NEAR(ProbeMediaLength(path).ToDouble(), seconds, 0.05);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvaron
