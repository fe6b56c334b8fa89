// The AVI reader gives the length libavformat gives for the same file, to the
// millisecond, for the files ffmpeg, gstreamer and mencoder write, whole and
// cut short; and leaves every file it is not sure of to libavformat.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/avformat/media_avformat.h"
#include "media/formats/avi/avi_length.h"
#include "media/formats/made_files.h"
#include "media/media_file.h"
#include "media/probe.h"
#include "test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

struct Lengths {
    std::optional<std::int64_t> module;   // libavformat's, through the FFmpeg module
    std::optional<std::int64_t> packets;  // the module's, its packets read to the end
    std::optional<std::int64_t> reader;
    std::int64_t probe = 0;  // ProbeMediaLength's, in milliseconds
};

Lengths Measure(const fs::path& path) {
    Lengths lengths;
    const auto file = MediaFile::OpenRegular(path);
    EXPECT_TRUE(file);
    if (file) {
        lengths.module = AvformatLengthMilliseconds(*file, path, "avi");
        lengths.packets = AvformatLengthMilliseconds(*file, path, "avi", true);
        lengths.reader = AviLengthMilliseconds(*file);
    }
    lengths.probe = ProbeMediaLength(path).Raw() / 10;
    return lengths;
}

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Where the first chunk tag (four letters) lies in bytes.
std::size_t Find(const std::vector<std::uint8_t>& bytes, const char* tag) {
    for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, tag, 4) == 0) {
            return at;
        }
    }
    ADD_FAILURE() << tag << " not found";
    return 0;
}

class AviLength : public testing::MadeFiles {
protected:
    // Runs command with OUT replaced by the quoted path of name.
    static fs::path Make(const std::string& name, const std::string& command) {
        EXPECT_NE(command.find("OUT"), std::string::npos);
        return Run(name, command + " >/dev/null 2>&1");
    }

    // The first size bytes of path, as `head -c` leaves a download cut short.
    static fs::path Cut(const fs::path& path, std::size_t size) {
        std::vector<std::uint8_t> bytes = ReadBytes(path);
        bytes.resize(std::min(size, bytes.size()));
        const fs::path cut = path.string() + ".cut.avi";
        WriteBytes(cut, bytes);
        return cut;
    }

    // path twice over, as `cat path path` joins it.
    static fs::path Joined(const fs::path& path) {
        std::vector<std::uint8_t> bytes = ReadBytes(path);
        const std::size_t size = bytes.size();
        bytes.resize(2 * size);
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size),
                  bytes.begin() + static_cast<std::ptrdiff_t>(size));
        const fs::path joined = path.string() + ".joined.avi";
        WriteBytes(joined, bytes);
        return joined;
    }
};

const std::string kFfmpeg = "ff ";
const std::string kVideo = "-f lavfi -i testsrc=size=96x64:rate=25:d=3.3 ";
const std::string kTone = "-f lavfi -i sine=f=440:r=44100:d=3.7 ";
const std::string kGst = "gst-launch-1.0 -q ";
const std::string kMencoder = "mencoder -really-quiet ";
const std::string kGstVideo =
    "videotestsrc num-buffers=80 ! video/x-raw,width=96,height=64,framerate=25/1 ! ";
const std::string kGstTone =
    "audiotestsrc num-buffers=150 ! audio/x-raw,rate=44100,channels=2,format=S16LE ! ";

// The shapes users have: video with PCM or compressed audio (the audio
// longer than the video: libavformat states the streams with a length of
// frames, and PCM audio's chunks state none), video alone, PCM alone in its
// sample formats (whose packets the module reads: the reader counts the
// chunks' samples), VBR and CBR MP3, as ffmpeg's, gstreamer's and
// mencoder's muxers write them; each also cut in half (a download cut
// short) and joined to itself with `cat`: those measure the packets their
// bytes hold, as the module reads them to the end (their headers state
// other frames: libavformat scales those of a cut file by the share of the
// file left), which the reader counts itself for PCM alone.
TEST_F(AviLength, AgreesWithLibavformat) {
    const std::string source =
        "'" +
        Make("source.avi", kFfmpeg + kVideo + kTone + "-c:v mjpeg -c:a pcm_s16le OUT").string() +
        "'";
    const struct {
        const char* name;
        std::string command;
        std::int64_t plays;  // ms, the longest stream that states a length
    } rows[] = {
        {"mjpeg pcm.avi", kFfmpeg + kVideo + kTone + "-c:v mjpeg -c:a pcm_s16le OUT", 3320},
        {"mpeg4 mp3.avi", kFfmpeg + kVideo + kTone + "-c:v mpeg4 -c:a libmp3lame OUT", 3736},
        {"mpeg4 mp3 cbr.avi", kFfmpeg + kVideo + kTone + "-c:v mpeg4 -c:a libmp3lame -b:a 128k OUT",
         3736},
        {"h264 ac3.avi", kFfmpeg + kVideo + kTone + "-c:v libx264 -c:a ac3 OUT", 3831},
        {"raw video aac.avi",
         kFfmpeg + kVideo + kTone + "-c:v rawvideo -pix_fmt yuv420p -c:a aac OUT", 3738},
        {"mpeg4 ms adpcm.avi", kFfmpeg + kVideo + kTone + "-c:v mpeg4 -c:a adpcm_ms OUT", 3320},
        {"ntsc.avi", kFfmpeg + "-f lavfi -i testsrc=size=96x64:rate=30000/1001:d=4 -c:v mpeg4 OUT",
         4004},
        {"pcm.avi", kFfmpeg + kTone + "-c:a pcm_s16le OUT", 3700},
        {"pcm 24.avi", kFfmpeg + kTone + "-c:a pcm_s24le OUT", 3700},
        {"pcm u8 mono.avi", kFfmpeg + kTone + "-ac 1 -c:a pcm_u8 OUT", 3700},
        {"float.avi", kFfmpeg + kTone + "-c:a pcm_f32le OUT", 3700},
        {"mu-law.avi", kFfmpeg + kTone + "-ar 8000 -c:a pcm_mulaw OUT", 3700},
        {"six channels.avi", kFfmpeg + kTone + "-ac 6 -c:a pcm_s16le OUT", 3700},
        {"two audio.avi",
         kFfmpeg + kVideo + kTone + "-f lavfi -i sine=r=48000:d=2.5 -map 0 -map 1 -map 2 " +
             "-c:v mjpeg -c:a pcm_s16le OUT",
         3320},
        {"mp3.avi", kFfmpeg + kTone + "-c:a libmp3lame OUT", 3736},
        {"gst mjpeg pcm.avi",
         kGst + kGstVideo + "jpegenc ! mux. " + kGstTone +
             "avimux name=mux ! filesink location=OUT",
         3200},
        {"gst x264 mp3.avi",
         kGst + kGstVideo + "x264enc ! mux. " + kGstTone +
             "lamemp3enc ! avimux name=mux ! filesink location=OUT",
         3200},
        {"gst pcm.avi", kGst + kGstTone + "avimux ! filesink location=OUT", 3483},
        {"gst raw video.avi",
         kGst + kGstVideo +
             "videoconvert ! video/x-raw,format=I420 ! avimux ! filesink location=OUT",
         3200},
        {"mencoder mpeg4 mp3.avi",
         kMencoder + source + " -ovc lavc -lavcopts vcodec=mpeg4 -oac mp3lame -o OUT", 3736},
        {"mencoder mjpeg pcm.avi",
         kMencoder + source + " -ovc lavc -lavcopts vcodec=mjpeg -oac pcm -o OUT", 3320},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = Make(row.name, row.command);
        const Lengths whole = Measure(path);
        ASSERT_TRUE(whole.module);
        ASSERT_TRUE(whole.reader);
        EXPECT_EQ(*whole.reader, *whole.module);
        EXPECT_EQ(*whole.reader, row.plays);
        EXPECT_EQ(whole.probe, row.plays);
        const Lengths half = Measure(Cut(path, fs::file_size(path) / 2));
        ASSERT_TRUE(half.packets);
        EXPECT_EQ(half.probe, *half.packets);
        EXPECT_LT(half.probe, row.plays * 7 / 10);
        EXPECT_EQ(half.reader.value_or(*half.packets), *half.packets);
        const Lengths joined = Measure(Joined(path));
        ASSERT_TRUE(joined.packets);
        EXPECT_EQ(joined.probe, *joined.packets);
        EXPECT_GT(joined.probe, row.plays * 3 / 2);
    }
}

// Files whose length libavformat would not take from the header as it
// stands, which the reader leaves to it: a stated length longer than the
// bytes could hold (the module then reads the packets), compressed audio
// alone whose chunks state no length, a video of one frame (a still, which
// the module does not count), a header cut short and bytes of no AVI.
TEST_F(AviLength, LeavesTheRestToLibavformat) {
    const fs::path video = Make("length.avi", kFfmpeg + kVideo + "-c:v mjpeg OUT");
    std::vector<std::uint8_t> bytes = ReadBytes(video);
    PutLe32(bytes, Find(bytes, "strh") + 8 + 32, 0x7FFFFFFF);
    const fs::path damaged = *dir_ / "damaged length.avi";
    WriteBytes(damaged, bytes);

    const fs::path paths[] = {
        damaged,
        Make("ima adpcm.avi", kFfmpeg + kTone + "-c:a adpcm_ima_wav OUT"),
        Make("still.avi", kFfmpeg + "-f lavfi -i testsrc=size=32x32:d=0.04 -c:v mjpeg OUT"),
        Cut(video, 100),
        Make("not avi.avi", kFfmpeg + kTone + "-c:a pcm_s16le -f wav OUT"),
    };
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.filename().string());
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(AviLengthMilliseconds(*file), std::nullopt);
    }
}

// Header fields other muxers write otherwise than ffmpeg does: a stream
// header of scale and rate 0 (libavformat falls back on the main header's
// frame period), and a stated start (which the index's timestamps begin at
// but no length counts).
TEST_F(AviLength, HeaderFieldsAsLibavformatReadsThem) {
    const fs::path video = Make("fields.avi", kFfmpeg + kVideo + kTone + "-c:v mjpeg -c:a mp2 OUT");
    std::vector<std::uint8_t> bytes = ReadBytes(video);
    const std::size_t strh = Find(bytes, "strh") + 8;
    PutLe32(bytes, strh + 20, 0);
    PutLe32(bytes, strh + 24, 0);
    PutLe32(bytes, strh + 28, 5);
    const fs::path patched = *dir_ / "no rate.avi";
    WriteBytes(patched, bytes);
    const Lengths lengths = Measure(patched);
    ASSERT_TRUE(lengths.reader);
    EXPECT_EQ(lengths.reader, lengths.module);
}

}  // namespace
}  // namespace kelvaron
