// MPEG transport streams as people have them, against libavformat reading
// every packet: the shapes ffmpeg and gstreamer write, and recordings joined
// with cat (each clock restarting, or starting elsewhere, or the programs on
// other PIDs), which measure the sum of their parts; a file cut short
// measures what is there.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/avformat/media_avformat.h"
#include "media/formats/made_files.h"
#include "media/formats/mpegts/mpeg_ts.h"
#include "media/media_file.h"
#include "media/played_stretches.h"
#include "media/probe.h"
#include "media/test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

// Stretches of one stream in ticks: a restart counts apart however short the
// part before it, packets a little out of order do not, and a pause within
// the largest gap is played through.
TEST(PlayedStretches, CountsEachRunOfPacketsThatFollowOneAnother) {
    const struct {
        const char* what;
        std::vector<std::int64_t> times;  // each packet lasts 10
        std::int64_t played;
    } rows[] = {
        {"in order", {0, 10, 20, 30}, 40},
        {"clock restarts after a short part", {100, 110, 120, 130, 100, 110}, 60},
        {"clock restarts far behind", {5000, 5010, 0, 10}, 40},
        {"jump forward past the largest gap", {0, 10, 2000, 2010}, 40},
        {"pause within the largest gap", {0, 10, 500}, 510},
        {"reordered within the allowance", {0, 30, 10, 20, 40}, 50},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PlayedStretches stretches(1000, 25);
        for (const std::int64_t time : row.times) {
            stretches.Extend(time, 10);
        }
        EXPECT_EQ(stretches.Played(), row.played);
    }
}

class TransportStreams : public testing::MadeFiles {
protected:
    static fs::path Ffmpeg(const std::string& name, const std::string& arguments) {
        return Make(name, arguments + " -f mpegts");
    }
    static fs::path Gstreamer(const std::string& name, const std::string& pipeline) {
        return Run(name, "gst-launch-1.0 -q " + pipeline +
                             " mpegtsmux name=mux ! filesink "
                             "location=OUT");
    }

    // The parts' bytes one after another, the last cut to keep bytes (all
    // when 0), as cat and head make them.
    static fs::path Join(const std::string& name, const std::vector<fs::path>& parts,
                         std::size_t keep = 0) {
        std::vector<std::uint8_t> bytes;
        for (const fs::path& part : parts) {
            std::vector<std::uint8_t> more = ReadBytes(part);
            if (&part == &parts.back() && keep != 0) {
                more.resize(keep);
            }
            bytes.insert(bytes.end(), more.begin(), more.end());
        }
        const fs::path path = Folder() / name;
        WriteBytes(path, bytes);
        return path;
    }
};

// The timestamps of transport streams against libavformat reading every
// packet: video alone, video with ADTS or MPEG audio (several audio frames to
// a PES packet), audio alone, 192-byte packets, and a long recording.
TEST_F(TransportStreams, TimestampsAgreeWithPacketReading) {
    const std::string video = "-f lavfi -i testsrc=size=64x48:rate=";
    const std::string audio = " -f lavfi -i sine=f=440:r=";
    const struct {
        const char* name;
        std::string arguments;
        bool read = true;  // false: a stream type left to libavformat
    } rows[] = {
        {"h264.ts", video + "25:d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f mpegts"},
        {"h264 aac.ts", video + "24:d=3" + audio +
                            "48000:d=3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "
                            "-f mpegts"},
        {"mpeg2 mp2.ts",
         video + "25:d=2.4" + audio + "44100:d=2.5 -c:v mpeg2video -c:a mp2 -f mpegts"},
        {"aac 44k alone.ts", "-f lavfi -i sine=f=440:r=44100:d=3.3 -c:a aac -f mpegts"},
        {"hevc.ts",
         video + "30:d=1.5 -c:v libx265 -preset ultrafast -x265-params log-level=0 -f mpegts"},
        {"m2ts.m2ts", video + "25:d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                              "-mpegts_m2ts_mode 1 -f mpegts"},
        // AAC as private data (stream type 6), as Blu-ray streams carry it.
        {"m2ts aac.m2ts",
         video + "25:d=2" + audio +
             "48000:d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "
             "-mpegts_m2ts_mode 1 -f mpegts",
         false},
        {"long.ts",
         "-f lavfi -i color=size=32x32:rate=24 -f lavfi -i anullsrc=r=48000:cl=mono -t 600 "
         "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mpegts"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = Make(row.name, row.arguments);
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        EXPECT_TRUE(LooksLikeMpegTs(*file));
        const auto packets = AvformatLengthMilliseconds(*file, path, nullptr);
        const auto timestamps = MpegTsLengthMilliseconds(*file);
        ASSERT_TRUE(packets);
        if (!row.read) {
            EXPECT_FALSE(timestamps);
            EXPECT_EQ(ProbeMediaLength(path).Raw(), *packets * 10);
            continue;
        }
        ASSERT_TRUE(timestamps);
        EXPECT_NEAR(static_cast<double>(*timestamps), static_cast<double>(*packets), 1.0);
        EXPECT_EQ(ProbeMediaLength(path).Raw(), *timestamps * 10);
    }
}

// What libavformat's packets of one file say it plays.
std::int64_t PacketLength(const fs::path& path) {
    const auto file = MediaFile::OpenRegular(path);
    EXPECT_TRUE(file);
    const auto ms = file ? AvformatLengthMilliseconds(*file, path, nullptr, true) : std::nullopt;
    EXPECT_TRUE(ms) << path;
    return ms.value_or(0);
}

// Recordings joined with cat as people join them: each clock restarting
// (ffmpeg's and gstreamer's alike), a first part that starts at 5 s, the
// second part's programs on other PIDs, the last part cut short by head.
TEST_F(TransportStreams, JoinedRecordingsMeasureTheSumOfTheirParts) {
    const std::string tone = "-f lavfi -i sine=f=440:r=44100:d=";
    const std::string video = "-f lavfi -i testsrc=size=160x120:rate=25:d=";
    const std::string x264 = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p";
    // gstreamer's test sources make buffers of 1,024 samples: 11.029 s.
    const std::string gstTone =
        "audiotestsrc num-buffers=475 ! audio/x-raw,rate=44100 ! voaacenc ! aacparse ! mux. ";
    const fs::path aac = Ffmpeg("part aac.ts", tone + "11.029 -c:a aac");
    const fs::path shortAac = Ffmpeg("short aac.ts", tone + "3 -c:a aac");
    const fs::path mp2 = Ffmpeg("mp2.ts", tone + "4 -c:a mp2");
    const fs::path at5 = Ffmpeg("at 5 s.ts", tone + "10 -c:a aac -output_ts_offset 5");
    const fs::path h264 =
        Ffmpeg("part h264 aac.ts", video + "6 " + tone + "6" + x264 + " -c:a aac");
    const fs::path gst = Gstreamer("gst aac.ts", gstTone);
    const fs::path gstVideo =
        Gstreamer("gst h264 aac.ts",
                  "videotestsrc num-buffers=150 ! video/x-raw,framerate=25/1,width=160,"
                  "height=120 ! x264enc ! h264parse ! mux. " +
                      gstTone);
    const std::size_t cut = ReadBytes(h264).size() / 2;
    const fs::path halfH264 = Join("half h264 aac.ts", {h264}, cut);
    const struct {
        const char* name;
        std::vector<fs::path> parts;
        std::int64_t tolerance;  // ms: the frames at the joints
        std::size_t keep = 0;    // of the last part, as head cuts it
    } rows[] = {
        {"two aac.ts", {aac, aac}, 1},
        {"three short aac.ts", {shortAac, shortAac, shortAac}, 2},
        {"two mp2.ts", {mp2, mp2}, 1},
        {"at 5 s then at 0.ts", {at5, aac}, 1},
        {"two h264 aac.ts", {h264, h264}, 1},
        {"two gst aac.ts", {gst, gst}, 1},
        {"two gst h264 aac.ts", {gstVideo, gstVideo}, 1},
        // The second part's programs on other PIDs.
        {"ffmpeg then gst.ts", {aac, gst}, 1},
        {"gst then ffmpeg cut short.ts", {gstVideo, h264}, 1, cut},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path joined = Join(row.name, row.parts, row.keep);
        std::int64_t sum = 0;
        for (const fs::path& part : row.parts) {
            sum += PacketLength(&part == &row.parts.back() && row.keep != 0 ? halfH264 : part);
        }
        const auto file = MediaFile::OpenRegular(joined);
        ASSERT_TRUE(file);
        const auto measured = MpegTsLengthMilliseconds(*file);
        ASSERT_TRUE(measured);
        EXPECT_NEAR(static_cast<double>(*measured), static_cast<double>(sum),
                    static_cast<double>(row.tolerance));
        EXPECT_EQ(ProbeMediaLength(joined).Raw(), *measured * 10);
    }
}

}  // namespace
}  // namespace kelvaron
