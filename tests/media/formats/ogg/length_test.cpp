// The Ogg reader against libavformat: whole streams of one link measure
// what libavformat states for them (less the Opus pre-skip), and streams side
// by side are left to it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "media/avformat/media_avformat.h"
#include "media/formats/made_files.h"
#include "media/formats/ogg/ogg_length.h"
#include "media/media_file.h"
#include "media/probe.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

class OggLength : public testing::MadeFiles {
protected:
};

// The last granule position of Ogg Vorbis, Opus and FLAC against the length
// libavformat states for the same file, over rates, channels and lengths.
TEST_F(OggLength, OggGranulesAgreeWithLibavformat) {
    const std::string vbr = "-f lavfi -i aevalsrc='if(lt(t\\,1)\\,0\\,random(0)-0.5)':s=";
    const std::string tone = "-f lavfi -i sine=f=440:r=";
    const struct {
        const char* name;
        std::string arguments;
    } rows[] = {
        {"vorbis.ogg", vbr + "44100:d=3.4 -ac 2 -c:a libvorbis -q:a 3"},
        {"vorbis mono 22k.ogg", tone + "22050:d=1.234 -c:a libvorbis"},
        {"vorbis 48k long.ogg", tone + "48000:d=61.5 -c:a libvorbis -q:a 0"},
        {"opus.opus", vbr + "48000:d=3.125 -ac 2 -c:a libopus -b:a 64k"},
        {"opus 44k source.opus", tone + "44100:d=2.01 -c:a libopus -b:a 32k"},
        {"opus 60 ms.opus", tone + "48000:d=1.5 -c:a libopus -frame_duration 60"},
        {"flac.oga", tone + "44100:d=2.345 -c:a flac -f ogg"},
        {"flac 96k.oga", tone + "96000:d=1.1 -ac 2 -c:a flac -f ogg"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = Make(row.name, row.arguments);
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        const auto stated = AvformatLengthMilliseconds(*file, path, "ogg");
        const auto granules = OggLengthMilliseconds(*file);
        ASSERT_TRUE(stated);
        ASSERT_TRUE(granules);
        EXPECT_NEAR(static_cast<double>(*granules), static_cast<double>(*stated), 1.0);
        EXPECT_EQ(ProbeMediaLength(path).Raw(), *granules * 10);
    }
}

// Ogg streams side by side (video beside audio) are left to libavformat.
TEST_F(OggLength, OggOfStreamsSideBySideIsLeftToLibavformat) {
    const fs::path video = Make("video.ogv",
                                "-f lavfi -i testsrc=size=64x48:rate=25:d=2 -f lavfi -i "
                                "sine=r=44100:d=2.5 -c:v libtheora -c:a libvorbis");
    const auto file = MediaFile::OpenRegular(video);
    ASSERT_TRUE(file);
    EXPECT_FALSE(OggLengthMilliseconds(*file));
    const auto stated = AvformatLengthMilliseconds(*file, video, "ogg");
    ASSERT_TRUE(stated);
    EXPECT_EQ(ProbeMediaLength(video).Raw(), *stated * 10);
}

}  // namespace
}  // namespace kelvaron
