// The hand readers that replace libavformat's reading of whole files (MPEG
// audio frames, MPEG-TS timestamps, Ogg pages, MP4 movie headers) give the lengths libavformat
// gives for the same files, to the millisecond, and refuse what is not theirs.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/media_avformat.h"
#include "media/media_file.h"
#include "media/media_headers.h"
#include "media/mp3_frames.h"
#include "media/mp4_length.h"
#include "media/mpeg_ts.h"
#include "media/ogg_length.h"
#include "media/probe.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

std::chrono::steady_clock::time_point FarAway() {
    return std::chrono::steady_clock::now() + std::chrono::hours(1);
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::int64_t> Ms(std::optional<SampleCount> samples) {
    if (!samples) {
        return std::nullopt;
    }
    return RoundedMilliseconds(samples->count, samples->rate);
}

class FastReaders : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "kelvaron-fast-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = new fs::path(pattern);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(*dir_, ignored);
        delete dir_;
    }

    // Writes name with the ffmpeg command line; the test fails when it cannot.
    static fs::path Make(const std::string& name, const std::string& arguments) {
        const fs::path path = *dir_ / name;
        const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments +
                                    " '" + path.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    static fs::path* dir_;
};

fs::path* FastReaders::dir_ = nullptr;

// The frame count of MPEG audio without a usable header against libavformat
// reading every packet: CBR and VBR, MPEG 1, 2 and 2.5, layer II, tags at
// both ends, a Xing header counting more than a cut file holds, and a file
// cut in the middle of a frame.
TEST_F(FastReaders, Mp3FramesAgreeWithPacketReading) {
    const std::string vbr = "-f lavfi -i aevalsrc='if(lt(t\\,1)\\,0\\,random(0)-0.5)':s=";
    const std::string tone = "-f lavfi -i sine=f=440:r=";
    const struct {
        const char* name;
        std::string arguments;
        std::size_t cutTo;                              // 0: whole
        std::optional<std::int64_t> ms = std::nullopt;  // unless as libavformat measures
    } rows[] = {
        {"cbr.mp3", tone + "44100:d=2.5 -c:a libmp3lame -b:a 128k -write_xing 0", 0},
        {"vbr.mp3", vbr + "44100:d=3 -ac 2 -c:a libmp3lame -q:a 2 -write_xing 0", 0},
        {"mpeg2 mono.mp3", vbr + "22050:d=2 -ac 1 -c:a libmp3lame -q:a 5 -write_xing 0", 0},
        {"mpeg2.5.mp3", tone + "8000:d=2 -ac 2 -c:a libmp3lame -b:a 16k -write_xing 0", 0},
        {"48k 320.mp3", tone + "48000:d=1.7 -c:a libmp3lame -b:a 320k -write_xing 0", 0},
        {"32k.mp3", tone + "32000:d=1.3 -c:a libmp3lame -b:a 64k -write_xing 0", 0},
        {"id3v1.mp3", tone + "44100:d=2 -c:a libmp3lame -b:a 96k -write_xing 0 -write_id3v1 1", 0},
        // libavformat gives the first frame no duration (its parser takes it
        // for MP3 until its header says layer II): one frame short of the 92.
        {"layer2.mp2", tone + "48000:d=2.2 -c:a mp2 -b:a 192k -f mp2", 0, 92 * 1152 / 48},
        {"layer2 mpeg2.mp2", tone + "24000:d=1.1 -c:a mp2 -b:a 64k -f mp2", 0},
        {"xing cut short.mp3", vbr + "44100:d=4 -ac 2 -c:a libmp3lame -q:a 2", 40000},
        {"cut mid-frame.mp3", tone + "44100:d=2 -c:a libmp3lame -b:a 128k -write_xing 0", 20001},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = Make(row.name, row.arguments);
        if (row.cutTo != 0) {
            auto bytes = ReadBytes(path);
            ASSERT_GT(bytes.size(), row.cutTo);
            bytes.resize(row.cutTo);
            WriteBytes(path, bytes);
        }
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        const auto packets = AvformatLengthMilliseconds(*file, path, "mp3", FarAway(), true);
        const auto counted = Ms(Mp3FrameLength(*file, Id3v2End(*file), FarAway()));
        ASSERT_TRUE(packets);
        ASSERT_TRUE(counted);
        EXPECT_NEAR(static_cast<double>(*counted), static_cast<double>(row.ms.value_or(*packets)),
                    1.0);
        EXPECT_EQ(ProbeMediaLength(path).Raw(), *counted * 10);
    }
}

// What the frame counter takes for MPEG audio and what it refuses: a stream
// behind junk is found, a damaged stretch is passed over, and random bytes or
// a few frames followed by anything else are not audio.
TEST_F(FastReaders, Mp3FramesAreFoundOnlyInRunsOfFrames) {
    const fs::path source = Make("source.mp3",
                                 "-f lavfi -i sine=f=440:r=44100:d=2 -c:a libmp3lame -b:a 128k "
                                 "-write_xing 0 -id3v2_version 0");
    const std::vector<std::uint8_t> frames = ReadBytes(source);
    ASSERT_GT(frames.size(), 20'000u);
    // 128 kbit/s at 44.1 kHz: 417 or 418 bytes a frame, 1152 samples each.
    const auto whole = Mp3FrameLength(*MediaFile::OpenRegular(source), 0, FarAway());
    ASSERT_TRUE(whole);
    const std::int64_t samples = whole->count;
    std::vector<std::uint8_t> noise(40'000);
    std::uint32_t x = 12345;
    for (auto& byte : noise) {
        x = x * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(x >> 16);
    }
    const auto join = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::size_t threeFramesBytes = 0;
    for (int i = 0; i < 3; ++i) {
        const auto frame = ReadMpegAudioHeader(&frames.at(threeFramesBytes));
        ASSERT_TRUE(frame);
        threeFramesBytes += static_cast<std::size_t>(frame->bytes);
    }
    const std::vector<std::uint8_t> threeFrames(
        frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(threeFramesBytes));
    std::vector<std::uint8_t> damaged = frames;
    std::fill(damaged.begin() + 10'000, damaged.begin() + 11'000, 0);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<std::int64_t> least;  // samples, at the least
        std::optional<std::int64_t> most;
    } rows[] = {
        {"random bytes", noise, std::nullopt, std::nullopt},
        {"three frames, then random bytes", join(threeFrames, noise), std::nullopt, std::nullopt},
        {"three frames alone", threeFrames, 3 * 1152, 3 * 1152},
        {"junk before the frames", join(std::vector<std::uint8_t>(5000, 0x20), frames), samples,
         samples},
        {"1000 bytes of a stream zeroed", damaged, samples - 4 * 1152, samples - 2 * 1152},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path path = *dir_ / "row.mp3";
        WriteBytes(path, row.bytes);
        const auto length = Mp3FrameLength(*MediaFile::OpenRegular(path), 0, FarAway());
        if (!row.least) {
            EXPECT_FALSE(length) << length->count;
            EXPECT_EQ(ProbeMediaLength(path).Raw(), 0);
            continue;
        }
        ASSERT_TRUE(length);
        EXPECT_GE(length->count, *row.least);
        EXPECT_LE(length->count, *row.most);
        EXPECT_EQ(length->rate, 44100);
    }
}

// The last granule position of Ogg Vorbis, Opus and FLAC against the length
// libavformat states for the same file, over rates, channels and lengths.
TEST_F(FastReaders, OggGranulesAgreeWithLibavformat) {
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
        const auto stated = AvformatLengthMilliseconds(*file, path, "ogg", FarAway());
        const auto granules = OggLengthMilliseconds(*file, FarAway());
        ASSERT_TRUE(stated);
        ASSERT_TRUE(granules);
        EXPECT_NEAR(static_cast<double>(*granules), static_cast<double>(*stated), 1.0);
        EXPECT_EQ(ProbeMediaLength(path).Raw(), *granules * 10);
    }
}

// Ogg files of more than one stream are left to libavformat: a chain (one
// stream after another) and video beside audio.
TEST_F(FastReaders, OggOfSeveralStreamsIsLeftToLibavformat) {
    const fs::path first = Make("first.ogg", "-f lavfi -i sine=r=44100:d=1.5 -c:a libvorbis");
    const fs::path second = Make("second.ogg", "-f lavfi -i sine=r=44100:d=2 -c:a libvorbis");
    const fs::path chain = *dir_ / "chain.ogg";
    {
        std::vector<std::uint8_t> bytes = ReadBytes(first);
        const std::vector<std::uint8_t> more = ReadBytes(second);
        bytes.insert(bytes.end(), more.begin(), more.end());
        WriteBytes(chain, bytes);
    }
    const fs::path video = Make("video.ogv",
                                "-f lavfi -i testsrc=size=64x48:rate=25:d=2 -f lavfi -i "
                                "sine=r=44100:d=2.5 -c:v libtheora -c:a libvorbis");
    for (const fs::path& path : {chain, video}) {
        SCOPED_TRACE(path.filename().string());
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        EXPECT_FALSE(OggLengthMilliseconds(*file, FarAway()));
        const auto stated = AvformatLengthMilliseconds(*file, path, "ogg", FarAway());
        ASSERT_TRUE(stated);
        EXPECT_EQ(ProbeMediaLength(path).Raw(), *stated * 10);
    }
}

// The timestamps of transport streams against libavformat reading every
// packet: video alone, video with ADTS or MPEG audio (several audio frames to
// a PES packet), audio alone, 192-byte packets, and a long recording.
TEST_F(FastReaders, TransportStreamTimestampsAgreeWithPacketReading) {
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
        const auto packets = AvformatLengthMilliseconds(*file, path, nullptr, FarAway());
        const auto timestamps = MpegTsLengthMilliseconds(*file, FarAway());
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

// The offset of the first box of this type in bytes (its size field).
std::size_t BoxAt(const std::vector<std::uint8_t>& bytes, const char* type) {
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find(type);
    EXPECT_NE(at, std::string::npos) << type;
    return at == std::string::npos ? 0 : at - 4;
}

void PutBe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + static_cast<std::size_t>(i)) =
            static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

std::uint32_t Be32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes.at(at)} << 24 | std::uint32_t{bytes.at(at + 1)} << 16 |
           std::uint32_t{bytes.at(at + 2)} << 8 | std::uint32_t{bytes.at(at + 3)};
}

std::string BoxText(const char* type, const std::string& body) {
    const auto size = static_cast<std::uint32_t>(8 + body.size());
    std::string box{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                    static_cast<char>(size >> 8), static_cast<char>(size)};
    return box + type + body;
}

// bytes with insertion put at the end of the box that the types lead to (each
// the first of its type after the one before), every box on the way grown
// by it: for a file whose movie box comes last, so that no offset moves.
std::vector<std::uint8_t> AppendInto(std::vector<std::uint8_t> bytes,
                                     std::initializer_list<const char*> types,
                                     const std::string& insertion) {
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::size_t> boxes;
    std::size_t from = 0;
    for (const char* type : types) {
        const std::size_t at = text.find(type, from);
        EXPECT_NE(at, std::string::npos) << type;
        boxes.push_back(at - 4);
        from = at + 4;
    }
    const std::size_t end = boxes.back() + Be32At(bytes, boxes.back());
    for (const std::size_t box : boxes) {
        PutBe32(bytes, box, Be32At(bytes, box) + static_cast<std::uint32_t>(insertion.size()));
    }
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(end), insertion.begin(),
                 insertion.end());
    return bytes;
}

// The movie header of MP4, M4A and QuickTime files against the length the
// module states for the same file, to the millisecond, in the shapes users
// have: ffmpeg's defaults (an edit for the AAC encoder delay), the movie box
// before the media, video with B-frames longer or shorter than the audio,
// ALAC, MPEG audio, PCM and AAC in QuickTime's sound descriptions of
// versions 0 and 1, a cover picture, chapters, rates and channels, and
// a track time scale whose durations pass 32 bits, iTunes' free-form tags.
TEST_F(FastReaders, Mp4MovieHeaderAgreesWithLibavformat) {
    const fs::path chapters = *dir_ / "chapters.txt";
    {
        std::ofstream out(chapters);
        out << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=3000\ntitle=Two\n";
    }
    const std::string tone = "-f lavfi -i sine=f=440:r=";
    const std::string video = "-f lavfi -i testsrc=size=64x48:rate=";
    const std::string x264 = " -c:v libx264 -pix_fmt yuv420p";
    const struct {
        const char* name;
        std::string arguments;
    } rows[] = {
        {"aac.m4a", tone + "44100:d=2.345 -ac 2 -c:a aac -b:a 96k"},
        {"aac faststart.m4a", tone + "44100:d=2.345 -c:a aac -movflags +faststart"},
        {"video longest.mp4", video + "25:d=3" + " " + tone + "48000:d=2.5" + x264 + " -c:a aac"},
        {"audio longest.mp4",
         video + "30000/1001:d=3" + " " + tone + "44100:d=4.1" + x264 + " -c:a aac"},
        {"hevc.mp4",
         video + "25:d=2 -c:v libx265 -preset ultrafast -x265-params log-level=0 -tag:v hvc1"},
        {"alac.m4a", tone + "44100:d=2.2 -c:a alac"},
        {"alac 24-bit.m4a", tone + "96000:d=1.9 -ac 2 -c:a alac -sample_fmt s32p"},
        {"mp3.mp4", tone + "44100:d=2.2 -ac 2 -c:a libmp3lame"},
        {"pcm.mov", tone + "48000:d=2.2 -c:a pcm_s16le"},
        {"pcm 5.1.mov", tone + "44100:d=1.3 -ac 6 -c:a pcm_s16le"},
        {"pcm 24-bit.mov", tone + "44100:d=2.3 -ac 2 -c:a pcm_s24le"},
        {"pcm float.mov", tone + "44100:d=1.3 -c:a pcm_f32le"},
        {"quicktime aac.mov", tone + "48000:d=2.5 -ac 2 -c:a aac"},
        {"quicktime h264 aac.mov", video + "25:d=3 " + tone + "44100:d=1.9" + x264 + " -c:a aac"},
        {"cover.m4a", tone + "44100:d=2.2 -f lavfi -i testsrc=size=32x32:d=1 -map 0 -map 1 "
                             "-frames:v 1 -c:a aac -c:v png -disposition:v attached_pic"},
        // A text track of chapter titles, referred to by the audio track.
        {"chapters.m4a",
         tone + "44100:d=3 -i '" + chapters.string() + "' -map_metadata 1 -c:a aac"},
        {"timescale 1e9.mp4", video + "24:d=5 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                                      "-video_track_timescale 1000000000"},
        {"8 kHz.m4a", tone + "8000:d=1.7 -c:a aac"},
        {"22 kHz.m4a", tone + "22050:d=1.7 -c:a aac"},
        {"96 kHz.m4a", tone + "96000:d=1.7 -c:a aac"},
        {"six channels.m4a", tone + "44100:d=3.1 -ac 6 -c:a aac"},
        {"audiobook.m4b", tone + "22050:d=2.2 -c:a aac -f ipod"},
        {"phone.3gp", tone + "16000:d=2.2 -c:a aac -ac 1"},
    };
    // iTunes' gapless playback info, a free-form item of the metadata.
    const std::string zero(4, '\0');
    const std::string gapless = BoxText(
        "----", BoxText("mean", zero + "com.apple.iTunes") + BoxText("name", zero + "iTunSMPB") +
                    BoxText("data", std::string("\0\0\0\1", 4) + zero +
                                        " 00000000 00000840 000001CA 0000000000018A36"));
    std::vector<fs::path> paths;
    for (const auto& row : rows) {
        paths.push_back(Make(row.name, row.arguments));
    }
    paths.push_back(*dir_ / "itunes gapless.m4a");
    WriteBytes(paths.back(),
               AppendInto(ReadBytes(paths.front()), {"moov", "udta", "meta", "ilst"}, gapless));
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.filename().string());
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

// What the movie header reader leaves to the module, which then measures the
// file as before: fragments, a delayed track (two edits), layouts and codecs
// it does not read, a movie box past the bounded read, sample tables that
// point past the end of a cut file, and damaged fields.
TEST_F(FastReaders, Mp4ShapesLeftToLibavformat) {
    const std::string tone = "-f lavfi -i sine=f=440:r=44100:d=";
    const fs::path plain = Make("plain.m4a", tone + "2.5 -c:a aac");
    const fs::path faststart = Make("faststart.m4a", tone + "2.5 -c:a aac -movflags +faststart");
    const std::vector<std::uint8_t> front = ReadBytes(faststart);
    const auto patched = [&](const char* type, std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bytes = front;
        PutBe32(bytes, BoxAt(bytes, type) + at, value);
        return bytes;
    };
    // Free boxes between the file type and the movie: more than the reader
    // looks through before the movie box.
    const auto movieAt = static_cast<std::ptrdiff_t>(BoxAt(front, "moov"));
    std::vector<std::uint8_t> farMovie(front.begin(), front.begin() + movieAt);
    for (int i = 0; i < 80; ++i) {
        farMovie.insert(farMovie.end(), {0, 0, 0, 8, 'f', 'r', 'e', 'e'});
    }
    farMovie.insert(farMovie.end(), front.begin() + movieAt, front.end());
    std::vector<std::uint8_t> cut = front;
    cut.resize(front.size() - 4000);
    // The media first and the movie box at the end: cut off with the end.
    std::vector<std::uint8_t> noMovie = ReadBytes(plain);
    noMovie.resize(10000);
    const struct {
        const char* name;
        std::string arguments;  // empty: bytes
        std::vector<std::uint8_t> bytes = {};
    } rows[] = {
        {"fragments.m4a", tone + "3 -c:a aac -movflags +frag_keyframe+empty_moov"},
        {"delayed track.m4a", tone + "2.2 -itsoffset 0.5 " + tone + "1 -map 0 -map 1 -c:a aac"},
        // A rate past 16 bits: a sound description of version 2.
        {"pcm 96 kHz.mov", "-f lavfi -i sine=r=96000:d=1.3 -ac 2 -c:a pcm_s16le"},
        {"quicktime alac.mov", tone + "2.2 -c:a alac"},
        {"opus.mp4", "-f lavfi -i sine=r=48000:d=2.2 -c:a libopus"},
        {"cut short.m4a", "", noMovie},
        {"tables past the end.m4a", "", cut},
        {"movie past the bounded read.m4a", "", farMovie},
        {"two edits.m4a", "", patched("elst", 12, 2)},
        {"edit at half rate.m4a", "", patched("elst", 24, 0x8000)},
        {"media time scale 0.m4a", "", patched("mdhd", 20, 0)},
        {"media duration unknown.m4a", "", patched("mdhd", 24, 0xFFFFFFFF)},
        {"two sample descriptions.m4a", "", patched("stsd", 12, 2)},
        {"sample count damaged.m4a", "", patched("stsz", 16, 0x7FFFFFFF)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path path = *dir_ / row.name;
        if (row.arguments.empty()) {
            WriteBytes(path, row.bytes);
        } else {
            path = Make(row.name, row.arguments);
        }
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        EXPECT_FALSE(Mp4LengthMilliseconds(*file, FarAway()));
        const auto stated = AvformatLengthMilliseconds(*file, path, "mov", FarAway());
        EXPECT_EQ(ProbeMediaLength(path).Raw(), stated.value_or(0) * 10);
    }
}

}  // namespace
}  // namespace kelvaron
