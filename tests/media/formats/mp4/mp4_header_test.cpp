// The movie header of MP4, M4A and QuickTime files against the length
// libavformat states for the same bytes, to the millisecond: the shapes
// ffmpeg and gstreamer write and old QuickTime movies with no file type box
// are read by hand, so that none of them loads the FFmpeg module; what the
// reader leaves to the module measures what the module measures.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/avformat/media_avformat.h"
#include "media/formats/made_files.h"
#include "media/formats/mp4/mp4_length.h"
#include "media/formats/mp4/mp4_reader.h"
#include "media/media_file.h"
#include "media/probe.h"
#include "media/test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

using Mp4Headers = testing::MadeFiles;

// The movie header reader gives path the length libavformat states, and the
// probe measures that.
void ExpectStatedLength(const fs::path& path) {
    const auto file = MediaFile::OpenRegular(path);
    ASSERT_TRUE(file);
    const auto stated = AvformatLengthMilliseconds(*file, path, "mov");
    const auto header = Mp4LengthMilliseconds(*file);
    ASSERT_TRUE(stated);
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, *stated);
    EXPECT_EQ(ProbeMediaLength(path).Raw(), *header * 10);
}

// The offset of the first box of this type in bytes (its size field).
std::size_t BoxAt(const std::vector<std::uint8_t>& bytes, const char* type) {
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find(type);
    EXPECT_NE(at, std::string::npos) << type;
    return at == std::string::npos ? 0 : at - 4;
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
TEST_F(Mp4Headers, AgreeWithLibavformat) {
    const fs::path chapters = Folder() / "chapters.txt";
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
        {"mjpeg pcm.mov", video + "15:d=3 " + tone + "44100:d=3.2 -c:v mjpeg -c:a pcm_s16le"},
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
    paths.push_back(Folder() / "itunes gapless.m4a");
    WriteBytes(paths.back(),
               AppendInto(ReadBytes(paths.front()), {"moov", "udta", "meta", "ilst"}, gapless));
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.filename().string());
        ExpectStatedLength(path);
    }
}

// What the movie header reader leaves to the module, which then measures the
// file as before: fragments, a delayed track (two edits), layouts and codecs
// it does not read, a movie box past the bounded read, sample tables that
// point past the end of a cut file, a still picture's brand (AVIF), and
// damaged fields.
TEST_F(Mp4Headers, ShapesLeftToLibavformat) {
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
        {"still picture brand.m4a", "", patched("ftyp", 8, 0x61766966)},  // avif
        {"edit at half rate.m4a", "", patched("elst", 24, 0x8000)},
        {"media time scale 0.m4a", "", patched("mdhd", 20, 0)},
        {"media duration unknown.m4a", "", patched("mdhd", 24, 0xFFFFFFFF)},
        {"two sample descriptions.m4a", "", patched("stsd", 12, 2)},
        {"sample count damaged.m4a", "", patched("stsz", 16, 0x7FFFFFFF)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path path = Folder() / row.name;
        if (row.arguments.empty()) {
            WriteBytes(path, row.bytes);
        } else {
            path = Make(row.name, row.arguments);
        }
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        EXPECT_FALSE(Mp4LengthMilliseconds(*file));
        const auto stated = AvformatLengthMilliseconds(*file, path, "mov");
        EXPECT_EQ(ProbeMediaLength(path).Raw(), stated.value_or(0) * 10);
    }
}

// The file without its file type box, as QuickTime wrote movies before
// there was one: the chunk offsets of the movie box at the end moved with
// the media.
std::vector<std::uint8_t> WithoutFileType(std::vector<std::uint8_t> bytes) {
    const std::uint32_t size = Be32At(bytes, 0);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), "ftyp");
    bytes.erase(bytes.begin(), bytes.begin() + size);
    const std::string text(bytes.begin(), bytes.end());
    for (std::size_t at = text.find("stco", text.rfind("moov")); at != std::string::npos;
         at = text.find("stco", at + 4)) {
        const std::uint32_t count = Be32At(bytes, at + 8);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t entry = at + 12 + 4 * std::size_t{i};
            PutBe32(bytes, entry, Be32At(bytes, entry) - size);
        }
    }
    return bytes;
}

// The files gstreamer's mp4mux and qtmux write: tags in each track, sample
// descriptions ended by four zero bytes, 8-bit sound, Motion JPEG, and
// uncompressed sound of more samples than a sample-by-sample index allows.
TEST_F(Mp4Headers, GstreamerFilesAreReadByHand) {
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
        {"mjpeg.mov", "videotestsrc num-buffers=50 ! jpegenc ! qtmux " + toFile},
        // More samples than a sample-by-sample index may hold.
        {"pcm 20 s.mov", tone + "862" + pcm("S16LE") + "! qtmux " + toFile},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = Run(row.name, "gst-launch-1.0 -q " + row.pipeline);
        ExpectStatedLength(path);
    }
}

// Old QuickTime movies: no file type box (a wide box first, the media, the
// movie box), MPEG layer II and big-endian PCM sound, with Motion JPEG
// video or none, read by hand; with a video codec the reader leaves to the
// module (Cinepak), measured by its "mov" demuxer, not by the MPEG audio
// frames inside the media.
TEST_F(Mp4Headers, QuickTimeMoviesWithoutFileTypeAreMovies) {
    const std::string ffmpeg = "ff ";
    const std::string tone = "-f lavfi -i sine=f=440:r=44100:d=14.04 ";
    const struct {
        const char* name;
        std::string arguments;
        bool byHand;
    } rows[] = {
        {"mp2.mov", tone + "-c:a mp2", true},
        {"pcm.mov", tone + "-c:a pcm_s16be", true},
        // Cinepak video, as such movies had: a codec left to the module.
        {"cinepak mp2.mov",
         "-f lavfi -i testsrc=size=160x120:rate=10:d=14.04 " + tone + "-c:v cinepak -c:a mp2",
         false},
        {"mjpeg mp2.mov",
         "-f lavfi -i testsrc=size=160x120:rate=10:d=14.04 " + tone + "-c:v mjpeg -c:a mp2", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path made = Run(row.name, ffmpeg + row.arguments + " -f mov OUT");
        const fs::path path = Folder() / (std::string("old ") + row.name);
        WriteBytes(path, WithoutFileType(ReadBytes(made)));
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        const auto stated = AvformatLengthMilliseconds(*file, path, "mov");
        ASSERT_TRUE(stated);
        const auto header = Mp4LengthMilliseconds(*file);
        EXPECT_EQ(header.has_value(), row.byHand);
        if (header) {
            EXPECT_EQ(*header, *stated);
        }
        EXPECT_EQ(ProbeMediaLength(path).Raw(), *stated * 10);
    }
}

// Files cut short by head before their movie box (at the end, where ffmpeg
// and gstreamer put it by default), which libavformat does not open: the
// reader says they are no media without asking the module, wherever the cut
// falls (in the media data, or right after the file type box).
TEST_F(Mp4Headers, FilesCutBeforeTheirMovieAreNoMedia) {
    const fs::path ffmpeg = Make("whole.m4a", "-f lavfi -i sine=f=440:r=44100:d=3 -c:a aac");
    const fs::path gst = Run("whole.mov",
                             "gst-launch-1.0 -q audiotestsrc num-buffers=100 ! "
                             "voaacenc ! aacparse ! qtmux ! filesink location=OUT");
    const struct {
        const char* name;
        fs::path whole;
        std::size_t keep;
    } rows[] = {
        {"ffmpeg half.m4a", ffmpeg, ReadBytes(ffmpeg).size() / 2},
        {"ffmpeg past the file type.m4a", ffmpeg, 48},
        {"gst half.mov", gst, ReadBytes(gst).size() / 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> bytes = ReadBytes(row.whole);
        bytes.resize(row.keep);
        const fs::path path = Folder() / row.name;
        WriteBytes(path, bytes);
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        const ReaderInput input{*file, path, bytes, 0, bytes};
        ASSERT_TRUE(kMp4Reader.looksLikeMine(input));
        EXPECT_EQ(kMp4Reader.measure(input).kind, ReaderAnswer::Kind::kNotMedia);
        EXPECT_EQ(AvformatLengthMilliseconds(*file, path, "mov").value_or(0), 0);
    }
}

}  // namespace
}  // namespace kelvaron
