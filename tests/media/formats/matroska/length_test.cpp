// The Matroska head reader gives the length libavformat gives for the same
// file, to the millisecond, and leaves every file it is not sure of to
// libavformat, whose length the probe then gives.
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/avformat/media_avformat.h"
#include "media/formats/made_files.h"
#include "media/formats/matroska/matroska_length.h"
#include "media/media_file.h"
#include "media/probe.h"
#include "media/test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;
using Bytes = std::vector<std::uint8_t>;

Bytes BigEndian(std::uint64_t value, int count) {
    Bytes bytes;
    for (int i = count - 1; i >= 0; --i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return bytes;
}

// A Duration element of 8 bytes holding value.
Bytes DurationOf(double value) {
    Bytes bytes{0x44, 0x89, 0x88};
    const Bytes number = BigEndian(std::bit_cast<std::uint64_t>(value), 8);
    bytes.insert(bytes.end(), number.begin(), number.end());
    return bytes;
}

// Replaces the bytes of the first element whose ID and size bytes start with
// head by replacement (of the same length as the whole element).
void Replace(const fs::path& path, const Bytes& head, const Bytes& replacement) {
    Bytes bytes = ReadBytes(path);
    const auto at = std::search(bytes.begin(), bytes.end(), head.begin(), head.end());
    ASSERT_NE(at, bytes.end());
    ASSERT_LE(replacement.size(), static_cast<std::size_t>(bytes.end() - at));
    std::copy(replacement.begin(), replacement.end(), at);
    WriteBytes(path, bytes);
}

// The element of the ID bytes id around contents, its size in 8 bytes.
Bytes ElementOf(const Bytes& id, const Bytes& contents) {
    Bytes bytes = id;
    bytes.push_back(0x01);
    const Bytes size = BigEndian(contents.size(), 7);
    bytes.insert(bytes.end(), size.begin(), size.end());
    bytes.insert(bytes.end(), contents.begin(), contents.end());
    return bytes;
}

// The entry of the head SeekHead that ffmpeg wrote for the element of the
// ID bytes id: where its SeekID starts, and the width of its SeekPosition.
std::pair<std::size_t, std::size_t> SeekEntryOf(const Bytes& bytes, const Bytes& id) {
    Bytes pattern{0x53, 0xAB, 0x84};
    pattern.insert(pattern.end(), id.begin(), id.end());
    pattern.insert(pattern.end(), {0x53, 0xAC});
    const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    EXPECT_NE(at, bytes.end());
    const auto start = static_cast<std::size_t>(at - bytes.begin());
    return {start + 3,
            start + pattern.size() < bytes.size() ? bytes[start + pattern.size()] & 0x0Fu : 0};
}

// The SeekPosition of the head SeekHead's entry for id (relative to the
// Segment's contents, which ffmpeg starts 12 bytes after the Segment's ID).
std::uint64_t SeekPositionOf(const Bytes& bytes, const Bytes& id) {
    const auto [at, width] = SeekEntryOf(bytes, id);
    std::uint64_t position = 0;
    for (std::size_t i = 0; i < width; ++i) {
        position = position << 8 | bytes[at + 4 + 3 + i];
    }
    return position;
}

std::uint64_t SegmentStart(const Bytes& bytes) {
    const Bytes id{0x18, 0x53, 0x80, 0x67};
    return static_cast<std::uint64_t>(
               std::search(bytes.begin(), bytes.end(), id.begin(), id.end()) - bytes.begin()) +
           12;
}

// Appends element past the end of the Segment, where a later SeekHead is
// found through the head SeekHead's entry for the Cues, renamed as.
void AppendThroughSeekHead(const fs::path& path, const Bytes& element, const Bytes& as) {
    Bytes bytes = ReadBytes(path);
    const auto [at, width] = SeekEntryOf(bytes, {0x1C, 0x53, 0xBB, 0x6B});
    const std::uint64_t position = bytes.size() - SegmentStart(bytes);
    ASSERT_LT(position, std::uint64_t{1} << (8 * width));
    std::copy(as.begin(), as.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    const Bytes number = BigEndian(position, static_cast<int>(width));
    std::copy(number.begin(), number.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 7));
    bytes.insert(bytes.end(), element.begin(), element.end());
    WriteBytes(path, bytes);
}

const Bytes kSeekHeadId{0x11, 0x4D, 0x9B, 0x74};
const Bytes kTagsId{0x12, 0x54, 0xC3, 0x67};

struct Lengths {
    std::optional<std::int64_t> module;  // libavformat's, through the FFmpeg module
    std::optional<std::int64_t> reader;  // the head reader's
    std::int64_t probe = 0;              // ProbeMediaLength's, in ten-thousandths
};

Lengths Measure(const fs::path& path) {
    Lengths lengths;
    const auto file = MediaFile::OpenRegular(path);
    EXPECT_TRUE(file);
    if (file) {
        lengths.module = AvformatLengthMilliseconds(*file, path, "matroska");
        lengths.reader = MatroskaLengthMilliseconds(*file);
    }
    lengths.probe = ProbeMediaLength(path).Raw();
    return lengths;
}

class MatroskaLength : public testing::MadeFiles {
protected:
    // Writes name with the ffmpeg command line (output options last, then
    // the file); the test fails when it cannot.
    static fs::path Make(const std::string& name, const std::string& arguments,
                         const std::string& output = "") {
        return Run(name, "ff " + arguments + " " + (output.empty() ? "OUT" : output));
    }

    // A subtitle file of two cues.
    static std::string Subtitles() {
        const fs::path path = *dir_ / "cues.srt";
        std::ofstream out(path);
        out << "1\n00:00:00,500 --> 00:00:01,000\nOne\n\n2\n00:00:01,500 --> 00:00:02,000\nTwo\n";
        return "-i '" + path.string() + "'";
    }

    // Chapters in ffmpeg's metadata file.
    static std::string Chapters() {
        const fs::path path = *dir_ / "chapters.txt";
        std::ofstream out(path);
        out << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n";
        return "-i '" + path.string() + "'";
    }

    // Options attaching a cover picture and a text file.
    static std::string Attachments() {
        const fs::path cover = Make("cover.png", "-f lavfi -i color=red:s=32x32 -frames:v 1");
        const fs::path text = *dir_ / "notes.txt";
        std::ofstream(text) << "notes\n";
        return "-attach '" + cover.string() + "' -metadata:s:t:0 mimetype=image/png -attach '" +
               text.string() + "' -metadata:s:t:1 mimetype=text/plain";
    }
};

const std::string kVideo = "-f lavfi -i testsrc=size=64x48:rate=25:d=";
const std::string kTone = "-f lavfi -i sine=f=440:r=";
const std::string kNoise = "-f lavfi -i aevalsrc='random(0)-0.5':s=";

// The shapes users have, as ffmpeg writes them: video with audio (the audio
// longer or shorter), audio alone in the codecs of .mka, WebM, several
// tracks with subtitles and tags, no CRC-32 elements, long recordings, and
// chapters, cues and attached files (a cover, a text) before the Clusters.
TEST_F(MatroskaLength, HeadAgreesWithLibavformat) {
    const struct {
        const char* name;
        std::string arguments;
    } rows[] = {
        {"mjpeg pcm.mkv", kVideo + "3.3 " + kTone + "44100:d=3.3 -c:v mjpeg -c:a pcm_s16le"},
        {"mpeg4 vorbis.mkv", kVideo + "2 " + kTone + "44100:d=2.7 -c:v mpeg4 -c:a libvorbis"},
        {"h264 aac.mkv",
         kVideo + "4.2 " + kTone + "48000:d=3.9 -c:v libx264 -preset ultrafast -c:a aac"},
        {"vorbis.mka", kNoise + "44100:d=2.503 -ac 2 -c:a libvorbis"},
        {"opus.mka", kTone + "48000:d=5.123 -c:a libopus"},
        {"flac.mka", kNoise + "96000:d=1.1 -ac 2 -c:a flac"},
        {"aac.mka", kTone + "44100:d=7.77 -c:a aac"},
        {"mp3.mka", kTone + "44100:d=2.2 -c:a libmp3lame"},
        {"pcm 24.mka", kTone + "48000:d=1.001 -c:a pcm_s24le"},
        {"vp8 opus.webm", kVideo + "2 " + kTone + "48000:d=2.2 -c:v libvpx -c:a libopus"},
        {"vp9 vorbis.webm",
         kVideo + "1.5 " + kTone + "44100:d=1.2 -c:v libvpx-vp9 -deadline realtime -c:a libvorbis"},
        {"audio only.webm", kNoise + "48000:d=3.21 -c:a libopus"},
        {"two audio and subtitles.mkv", kTone + "44100:d=2.5 " + kTone + "22050:d=3.5 " +
                                            Subtitles() +
                                            " -map 0 -map 1 -map 2 -c:a libvorbis -metadata "
                                            "title=Album -metadata:s:a:0 language=jpn"},
        {"no crc.mka", kTone + "44100:d=1.5 -c:a flac -write_crc32 0"},
        {"long opus.mka", kNoise + "48000:d=125.4 -c:a libopus -b:a 32k"},
        {"chapters.mka", kTone + "44100:d=2 " + Chapters() + " -map 0 -map_chapters 1 -c:a flac"},
        {"cues first.mka", kTone + "44100:d=2.5 -c:a flac -reserve_index_space 1024"},
        {"cover and notes.mka", kTone + "44100:d=3.01 -c:a flac " + Attachments()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Lengths lengths = Measure(Make(row.name, row.arguments));
        ASSERT_TRUE(lengths.module);
        ASSERT_TRUE(lengths.reader);
        EXPECT_EQ(*lengths.reader, *lengths.module);
        EXPECT_EQ(lengths.probe, *lengths.reader * 10);
    }
}

// Fields written otherwise than ffmpeg writes them, as other muxers do: a
// Duration of 4 bytes (a float, whose rounding the millisecond must follow),
// a TimecodeScale other than a millisecond.
TEST_F(MatroskaLength, OtherEncodingsOfTheInfoAgree) {
    const fs::path single = Make("float duration.mka", kTone + "44100:d=2.3456 -c:a flac");
    {
        // Duration 2345.6 as a float of 4 bytes and a Void of 4 in place of its double.
        Bytes element{0x44, 0x89, 0x84};
        const Bytes number = BigEndian(std::bit_cast<std::uint32_t>(2345.6f), 4);
        element.insert(element.end(), number.begin(), number.end());
        element.insert(element.end(), {0xEC, 0x82, 0x00, 0x00});
        Replace(single, {0x44, 0x89, 0x88}, element);
    }
    const fs::path scaled = Make("scaled.mka", kTone + "44100:d=1.9 -c:a flac");
    // A TimecodeScale of 10 µs, and the Duration in its ticks.
    Replace(scaled, {0x2A, 0xD7, 0xB1, 0x83}, {0x2A, 0xD7, 0xB1, 0x83, 0x00, 0x27, 0x10});
    Replace(scaled, {0x44, 0x89, 0x88}, DurationOf(190012.7));
    // A second SeekHead past the Clusters, as mkvmerge writes one, whose
    // entry names the Tags of the head again.
    const fs::path later = Make("later seekhead.mka", kTone + "44100:d=2.2 -c:a flac");
    {
        const Bytes bytes = ReadBytes(later);
        Bytes seek{0x53, 0xAB, 0x84};
        seek.insert(seek.end(), kTagsId.begin(), kTagsId.end());
        seek.insert(seek.end(), {0x53, 0xAC, 0x88});
        const Bytes position = BigEndian(SeekPositionOf(bytes, kTagsId), 8);
        seek.insert(seek.end(), position.begin(), position.end());
        AppendThroughSeekHead(later, ElementOf(kSeekHeadId, ElementOf({0x4D, 0xBB}, seek)),
                              kSeekHeadId);
    }
    for (const fs::path& path : {single, scaled, later}) {
        SCOPED_TRACE(path.filename().string());
        const Lengths lengths = Measure(path);
        ASSERT_TRUE(lengths.module);
        ASSERT_TRUE(lengths.reader);
        EXPECT_EQ(*lengths.reader, *lengths.module);
        EXPECT_EQ(lengths.probe, *lengths.reader * 10);
    }
}

// The files of mkvmerge, the commonest writer of Matroska besides ffmpeg,
// when it is installed: Void elements reserve room in its head, its SeekHead
// leads to Tags past the Cues, and it attaches files and chapters. A track it
// compresses is left to libavformat.
TEST_F(MatroskaLength, MkvmergeFilesAgreeWithLibavformat) {
    if (std::system("mkvmerge --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "mkvmerge is not installed";
    }
    const auto quoted = [](const fs::path& path) { return "'" + path.string() + "'"; };
    const std::string video = quoted(Make(
        "source video.mkv", kVideo + "2.4 " + kTone + "44100:d=2.6 -c:v mpeg4 -c:a libvorbis"));
    const std::string audio = quoted(Make("source audio.mka", kTone + "48000:d=3.3 -c:a flac"));
    const std::string webm = quoted(
        Make("source.webm", kVideo + "1.6 " + kTone + "48000:d=1.5 -c:v libvpx -c:a libopus"));
    const fs::path chapters = *dir_ / "chapters.ogm";
    std::ofstream(chapters) << "CHAPTER01=00:00:00.000\nCHAPTER01NAME=A\n"
                               "CHAPTER02=00:00:01.000\nCHAPTER02NAME=B\n";
    const fs::path cover = Make("mkvmerge cover.png", "-f lavfi -i color=blue:s=32x32 -frames:v 1");
    const struct {
        const char* name;
        std::string arguments;
        bool read;  // false: left to libavformat
    } rows[] = {
        {"remuxed.mkv", video, true},
        {"remuxed.mka", audio, true},
        {"remuxed.webm", "--webm " + webm, true},
        {"video and more audio.mkv", video + " " + audio, true},
        {"cover.mka", "--attach-file " + quoted(cover) + " " + audio, true},
        {"chapters.mka", "--chapters " + quoted(chapters) + " " + audio, true},
        {"compressed.mka", "--compression 0:zlib " + audio, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = *dir_ / row.name;
        const std::string command = "mkvmerge -q -o " + quoted(path) + " " + row.arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Lengths lengths = Measure(path);
        ASSERT_TRUE(lengths.module);
        EXPECT_EQ(lengths.probe, *lengths.module * 10);
        if (row.read) {
            EXPECT_EQ(lengths.reader, lengths.module);
        } else {
            EXPECT_FALSE(lengths.reader);
        }
    }
}

// Files the reader is not sure of are left to libavformat, whose length the
// probe gives: no Duration and a Segment of unknown size (written to a
// pipe), a Segment of unknown size beside a Duration (a live stream), a
// damaged Info, a file cut short, an Info past the Clusters that the
// SeekHead leads to, a length so thin in bytes that libavformat checks it
// against the packets, and subtitles alone.
TEST_F(MatroskaLength, UnsureFilesAreLeftToLibavformat) {
    const std::string flac = kTone + "44100:d=2.5 -c:a flac";
    const fs::path piped = *dir_ / "piped.mka";
    Make("piped.mka", flac + " -f matroska", "pipe:1 > '" + piped.string() + "'");

    const fs::path live = Make("live.mka", flac);
    Replace(live, {0x18, 0x53, 0x80, 0x67, 0x01},
            {0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const fs::path noScale = Make("scale 0.mka", flac);
    Replace(noScale, {0x2A, 0xD7, 0xB1, 0x83}, {0x2A, 0xD7, 0xB1, 0x83, 0, 0, 0});
    const fs::path nan = Make("nan.mka", flac);
    Replace(nan, {0x44, 0x89, 0x88}, DurationOf(std::numeric_limits<double>::quiet_NaN()));
    const fs::path negative = Make("negative.mka", flac);
    Replace(negative, {0x44, 0x89, 0x88}, DurationOf(-2500));
    const fs::path huge = Make("huge.mka", flac);
    Replace(huge, {0x44, 0x89, 0x88}, DurationOf(1e300));

    const fs::path cut = Make("cut.mkv", kVideo + "3 " + kTone + "44100:d=3 -c:v mjpeg -c:a flac");
    {
        Bytes bytes = ReadBytes(cut);
        bytes.resize(bytes.size() / 2);
        WriteBytes(cut, bytes);
    }
    // An Info past the Clusters that a SeekHead entry leads libavformat to
    // read again over the first.
    const fs::path secondInfo = Make("second info.mka", flac);
    {
        Bytes info{0x2A, 0xD7, 0xB1, 0x83, 0x0F, 0x42, 0x40};
        const Bytes duration = DurationOf(9876.5);
        info.insert(info.end(), duration.begin(), duration.end());
        AppendThroughSeekHead(secondInfo, ElementOf({0x15, 0x49, 0xA9, 0x66}, info), kTagsId);
    }
    const fs::path thin = Make("thin.mka", kTone + "48000:d=20 -af volume=0 -c:a libopus -b:a 6k");
    const fs::path still = Make("subtitles only.mks", Subtitles() + " -f matroska");

    for (const fs::path& path :
         {piped, live, noScale, nan, negative, huge, cut, secondInfo, thin, still}) {
        SCOPED_TRACE(path.filename().string());
        const Lengths lengths = Measure(path);
        EXPECT_FALSE(lengths.reader);
        EXPECT_EQ(lengths.probe, lengths.module.value_or(0) * 10);
    }  // libavformat took the later Info's Duration: the head alone would have been wrong.
    EXPECT_EQ(Measure(secondInfo).module, 9877);
}

}  // namespace
}  // namespace kelvaron
