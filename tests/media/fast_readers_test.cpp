// The hand readers that replace libavformat's reading of whole files (MPEG-TS
// timestamps, Ogg pages) or its opening of them (ASF
// headers, MP4 movie headers) give the lengths libavformat gives for the same files, to the
// millisecond, and refuse what is not theirs.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/asf_length.h"
#include "media/avformat/media_avformat.h"
#include "media/formats/aiff/aiff_length.h"
#include "media/media_file.h"
#include "media/media_headers.h"
#include "media/mp4_length.h"
#include "media/mpeg_ts.h"
#include "media/ogg_length.h"
#include "media/probe.h"
#include "test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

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

// AIFF headers against libavformat: what ffmpeg and sox write (chunks of
// text and tags beside the sound, AIFF-C of plain samples), 8 to 24 bits, a
// COMM chunk after the sound. The shapes left to libavformat still measure
// what it measures: compressed or float AIFF-C, a file cut short, a count
// the bytes cannot hold, a FORM chunk that ends before its chunks, and a
// thin stream of 8-bit samples at 1 kHz.
TEST_F(FastReaders, AiffHeadersAgreeWithLibavformat) {
    const std::string tone = "-f lavfi -i sine=f=440:r=";
    const auto sox = [](const std::string& name, const std::string& arguments) {
        const fs::path path = *dir_ / name;
        const std::string command =
            "sox -n " + arguments + " '" + path.string() + "' synth 1.5 sine 440";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    };
    const fs::path plain = Make("plain.aiff", tone + "44100:d=1.5 -ac 2 -c:a pcm_s16be");
    // COMM after SSND: the chunks of plain.aiff in the other order.
    const fs::path late = *dir_ / "comm last.aiff";
    {
        const std::vector<std::uint8_t> b = ReadBytes(plain);
        std::vector<std::uint8_t> reordered(b.begin(), b.begin() + 12);
        reordered.insert(reordered.end(), b.begin() + 12 + 26, b.end());
        reordered.insert(reordered.end(), b.begin() + 12, b.begin() + 12 + 26);
        WriteBytes(late, reordered);
    }
    const std::vector<fs::path> agree = {
        plain,
        late,
        Make("24 bit.aiff", tone + "48000:d=1.234 -c:a pcm_s24be"),
        Make("8 bit.aiff", tone + "8000:d=2.001 -c:a pcm_s8"),
        Make("tagged.aiff", tone + "44100:d=1 -c:a pcm_s16be -write_id3v2 1 -metadata title=x"),
        Make("96k.aiff", tone + "96000:d=0.777 -ac 2 -c:a pcm_s16be"),
        sox("sox.aiff", "-r 44100 -c 2 -b 16"),
        sox("sox.aifc", "-r 22050 -c 1 -b 16"),
    };
    for (const fs::path& path : agree) {
        SCOPED_TRACE(path.filename().string());
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        const auto stated = AvformatLengthMilliseconds(*file, path, "aiff", FarAway());
        const auto own = Ms(AiffLength(*file));
        ASSERT_TRUE(stated);
        ASSERT_TRUE(own);
        EXPECT_EQ(*own, *stated);
        EXPECT_EQ(ProbeMediaLength(path).Raw(), *own * 10);
    }

    const auto patched = [&](const std::string& name, auto change) {
        std::vector<std::uint8_t> b = ReadBytes(plain);
        change(b);
        WriteBytes(*dir_ / name, b);
        return *dir_ / name;
    };
    const std::vector<fs::path> declined = {
        Make("float.aiff", tone + "22050:d=0.7 -c:a pcm_f32be"),
        patched("cut short.aiff", [](auto& b) { b.resize(b.size() / 2); }),
        patched("count beyond.aiff", [&](auto& b) { PutBe32(b, 12 + 10, 10'000'000); }),
        patched("form short.aiff", [&](auto& b) { PutBe32(b, 4, 30); }),
        Make("thin.aiff", tone + "1000:d=3 -c:a pcm_s8"),
    };
    for (const fs::path& path : declined) {
        SCOPED_TRACE(path.filename().string());
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        EXPECT_FALSE(AiffLength(*file));
        const auto module = AvformatLengthMilliseconds(*file, path, "aiff", FarAway());
        EXPECT_EQ(ProbeMediaLength(path).Raw(), module.value_or(0) * 10);
    }
}

const std::string_view kAsfFileProperties(
    "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
const std::string_view kAsfStreamProperties(
    "\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65", 16);
const std::string_view kAsfHeaderExtension(
    "\xB5\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65", 16);
const std::string_view kAsfTags("\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50",
                                16);
const std::string_view kAsfCodecList(
    "\x40\x52\xD1\x86\x1D\x31\xD0\x11\xA3\xA4\x00\xA0\xC9\x03\x48\xF6", 16);

std::uint64_t GetLe(const std::vector<std::uint8_t>& bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
    }
    return value;
}

void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// An ASF object's offset: the first one with the GUID among the Header
// Object's children and the Header Extension's, as they lie in the file.
std::size_t AsfObject(const std::vector<std::uint8_t>& bytes, std::string_view guid) {
    std::size_t at = 30;
    while (at + 24 <= bytes.size()) {
        const std::string_view here(reinterpret_cast<const char*>(&bytes[at]), 16);
        if (here == guid) {
            return at;
        }
        at += here == kAsfHeaderExtension ? 46 : static_cast<std::size_t>(GetLe(bytes, at + 16, 8));
    }
    ADD_FAILURE() << "no such object";
    return 0;
}

// Replaces the ASF object at `at` (none: an insertion there) with `object`,
// and the sizes the header states (its own, the Header Extension's when the
// object is among its children, the file's) with the new ones.
void ReplaceAsfObject(std::vector<std::uint8_t>& bytes, std::size_t at,
                      const std::vector<std::uint8_t>& object, bool insert = false) {
    const std::size_t size = insert ? 0 : static_cast<std::size_t>(GetLe(bytes, at + 16, 8));
    const std::size_t extension = AsfObject(bytes, kAsfHeaderExtension);
    const std::uint64_t extensionSize = GetLe(bytes, extension + 16, 8);
    if (at > extension &&
        (at < extension + extensionSize || (insert && at == extension + extensionSize))) {
        PutLe(bytes, extension + 16, extensionSize - size + object.size(), 8);
        PutLe(bytes, extension + 42, extensionSize - size + object.size() - 46, 4);
    }
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    bytes.erase(begin, begin + static_cast<std::ptrdiff_t>(size));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), object.begin(), object.end());
    PutLe(bytes, 16, GetLe(bytes, 16, 8) - size + object.size(), 8);
    PutLe(bytes, AsfObject(bytes, kAsfFileProperties) + 40, bytes.size(), 8);
}

// Where a new child of the Header Extension goes: after its last.
std::size_t AsfExtensionEnd(const std::vector<std::uint8_t>& bytes) {
    const std::size_t extension = AsfObject(bytes, kAsfHeaderExtension);
    return extension + static_cast<std::size_t>(GetLe(bytes, extension + 16, 8));
}

std::vector<std::uint8_t> AsfObjectOf(std::string_view guid,
                                      const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> object(guid.begin(), guid.end());
    object.resize(24);
    PutLe(object, 16, 24 + body.size(), 8);
    object.insert(object.end(), body.begin(), body.end());
    return object;
}

void Put16(std::vector<std::uint8_t>& bytes, std::size_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// An Extended Content Description Object of one descriptor.
std::vector<std::uint8_t> AsfDescriptor(std::string_view name, std::uint16_t type,
                                        const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> body{1, 0};  // one descriptor
    Put16(body, name.size() * 2 + 2);
    for (const char c : name) {
        Put16(body, static_cast<unsigned char>(c));
    }
    Put16(body, 0);
    Put16(body, type);
    Put16(body, value.size());
    body.insert(body.end(), value.begin(), value.end());
    return AsfObjectOf(kAsfTags, body);
}

// A WM/Picture value: a front cover of image/jpeg, no description, and the
// picture's bytes (a JPEG's start and filler).
std::vector<std::uint8_t> AsfPicture() {
    std::vector<std::uint8_t> value{3, 200, 0, 0, 0};
    for (const char c : std::string_view("image/jpeg")) {
        value.insert(value.end(), {static_cast<std::uint8_t>(c), 0});
    }
    value.insert(value.end(), {0, 0, 0, 0, 0xFF, 0xD8, 0xFF, 0xE0});
    value.resize(value.size() + 196, 0x11);
    return value;
}

// An Extended Stream Properties Object for a stream: its data bitrate, a
// stream name, a payload extension system whose data has the given length,
// and the Stream Properties Object it may embed.
std::vector<std::uint8_t> AsfExtendedStream(unsigned number, std::uint32_t bitRate,
                                            std::uint32_t extensionLength,
                                            const std::vector<std::uint8_t>& embedded = {}) {
    std::vector<std::uint8_t> body(64);
    PutLe(body, 16, bitRate, 4);
    PutLe(body, 48, number, 2);
    PutLe(body, 52, 400'000, 8);  // 40 ms a frame
    PutLe(body, 60, 1, 2);        // one name
    PutLe(body, 62, 1, 2);        // one payload extension system
    body.insert(body.end(), {9, 0, 4, 0, 'N', 0, 0, 0});
    body.resize(body.size() + 16, 0x50);  // its GUID
    Put16(body, 2);
    body.insert(body.end(), {0, 0, 0, 0});
    PutLe(body, body.size() - 4, extensionLength, 4);
    body.resize(body.size() + std::min<std::size_t>(extensionLength, 64));
    body.insert(body.end(), embedded.begin(), embedded.end());
    const std::string_view guid("\xCB\xA5\xE6\x14\x72\xC6\x32\x43\x83\x99\xA9\x69\x52\x06\x5B\x5A",
                                16);
    return AsfObjectOf(guid, body);
}

// Moves a WMV's audio stream (the second) into an Extended Stream Properties
// Object among the Header Extension's children.
void EmbedAudioStream(std::vector<std::uint8_t>& b) {
    const std::size_t video = AsfObject(b, kAsfStreamProperties);
    const std::size_t audio = video + static_cast<std::size_t>(GetLe(b, video + 16, 8));
    const auto begin = b.begin() + static_cast<std::ptrdiff_t>(audio);
    const std::vector<std::uint8_t> stream(
        begin, begin + static_cast<std::ptrdiff_t>(GetLe(b, audio + 16, 8)));
    ReplaceAsfObject(b, audio, {});
    ReplaceAsfObject(b, AsfExtensionEnd(b), AsfExtendedStream(2, 0, 8, stream), true);
}

// The header of ASF files as ffmpeg writes them, in the shapes users have
// (WMA 1 and 2 at several rates and bitrates, mono, WMV with WMA, MP3 or PCM
// audio, cover art, tags), against libavformat opening the same file: the
// same milliseconds, and the probe gives them without the module.
TEST_F(FastReaders, AsfHeadersAgreeWithLibavformat) {
    const std::string tone = " -f lavfi -i sine=f=440:r=";
    const std::string video = "-f lavfi -i testsrc=size=64x48:rate=";
    const auto withStreamType = [](std::string_view type) {
        return [type](std::vector<std::uint8_t>& b) {
            const std::size_t audio = AsfObject(b, kAsfStreamProperties);
            std::copy(type.begin(), type.end(),
                      b.begin() + static_cast<std::ptrdiff_t>(audio) + 24);
        };
    };
    const struct {
        const char* name;
        std::string arguments;
        std::function<void(std::vector<std::uint8_t>&)> change = nullptr;
    } rows[] = {
        {"wmav2.wma", tone + "44100:d=3.3 -ac 2 -c:a wmav2 -b:a 128k -metadata title=T"},
        {"wmav2 mono 22k.wma", tone + "22050:d=2.1 -ac 1 -c:a wmav2 -b:a 32k"},
        {"wmav2 48k long.wma", tone + "48000:d=61.5 -ac 2 -c:a wmav2 -b:a 192k"},
        {"wmav1.wma", tone + "44100:d=2.25 -ac 2 -c:a wmav1 -b:a 64k"},
        {"wmav1 mono 11k.wma", tone + "11025:d=4.04 -ac 1 -c:a wmav1 -b:a 24k"},
        {"wmav2 8k.wma", tone + "8000:d=1.7 -ac 1 -c:a wmav2 -b:a 24k"},
        {"tags.wma", tone + "44100:d=2 -c:a wmav2 -metadata artist=Ärtist -metadata album=A "
                            "-metadata genre=G -metadata track=3 -metadata date=2001"},
        {"wmv2.wmv", video + "25:d=2" + tone + "44100:d=2.5 -c:v wmv2 -c:a wmav2"},
        {"wmv1 alone.wmv", video + "30:d=3.2 -c:v wmv1"},
        {"msmpeg4 mp3.asf", video + "25:d=2.4" + tone + "44100:d=2 -c:v msmpeg4 -c:a libmp3lame"},
        {"pcm.asf", tone + "44100:d=2 -c:a pcm_s16le -f asf"},
        {"pcm u8 mono.asf", tone + "8000:d=1.5 -ac 1 -c:a pcm_u8 -f asf"},
        {"pcm mono 22k.asf", tone + "22050:d=1.25 -ac 1 -c:a pcm_s16le -f asf"},
        {"mjpeg picture as video.wma",
         video +
             "1:d=1 -frames:v 1 -c:v mjpeg -f image2pipe - | ffmpeg -hide_banner -loglevel "
             "error -y -i - " +
             tone + "44100:d=2.2 -map 1 -map 0 -c:a wmav2 -c:v copy -disposition:v attached_pic"},
        // A cover picture among the tags: a stream that does not play.
        {"cover picture.wma", tone + "44100:d=2.3 -c:a wmav2",
         [](auto& b) {
             ReplaceAsfObject(b, AsfObject(b, kAsfTags),
                              AsfDescriptor("WM/Picture", 1, AsfPicture()));
         }},
        // A data bitrate from the Header Extension for video, which states none.
        {"video bitrate.wmv", video + "25:d=2.2" + tone + "22050:d=2 -c:v wmv2 -c:a wmav2",
         [](auto& b) {
             ReplaceAsfObject(b, AsfExtensionEnd(b), AsfExtendedStream(1, 300'000, 2), true);
         }},
        {"embedded stream.wmv", video + "25:d=1.8" + tone + "44100:d=2.1 -c:v wmv2 -c:a wmav2",
         EmbedAudioStream},
        // A command stream beside video plays nothing.
        {"command.wmv", video + "25:d=2.6" + tone + "44100:d=1 -c:v wmv2 -c:a wmav2",
         withStreamType({"\xC0\xCF\xDA\x59\xE6\x59\xD0\x11\xA3\xAC\x00\xA0\xC9\x03\x48\xF6", 16})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = Make(row.name, row.arguments);
        if (row.change) {
            auto bytes = ReadBytes(path);
            row.change(bytes);
            WriteBytes(path, bytes);
        }
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        const auto stated = AvformatLengthMilliseconds(*file, path, "asf", FarAway());
        const auto header = AsfLengthMilliseconds(*file, FarAway());
        ASSERT_TRUE(stated);
        ASSERT_TRUE(header);
        EXPECT_EQ(*header, *stated);
        EXPECT_EQ(ProbeMediaLength(path).Raw(), *header * 10);
    }
}

// ASF files whose header this reader does not take, each measured by the
// probe as libavformat measures it: a broadcast file, stated sizes other than
// the real one (a file cut short, one grown), damaged fields and sizes, DRM,
// a stream type libavformat refuses, and a length the bytes cannot hold.
TEST_F(FastReaders, AsfHeadersItDoesNotTakeAreLeftToLibavformat) {
    const fs::path source =
        Make("source.wma", "-f lavfi -i sine=f=440:r=44100:d=3 -c:a wmav2 -b:a 96k");
    const std::vector<std::uint8_t> original = ReadBytes(source);
    const auto fileProperties = [&](std::size_t offset, std::uint64_t value, int count) {
        return [=](std::vector<std::uint8_t>& b) {
            PutLe(b, AsfObject(b, kAsfFileProperties) + offset, value, count);
        };
    };
    const std::vector<std::uint8_t> wmv =
        ReadBytes(Make("source.wmv",
                       "-f lavfi -i testsrc=size=64x48:rate=25:d=2 -f lavfi -i "
                       "sine=r=44100:d=2 -c:v wmv2 -c:a wmav2"));
    const std::vector<std::uint8_t> extensible = ReadBytes(
        Make("pcm 24-bit.asf", "-f lavfi -i sine=r=48000:d=1.25 -ac 2 -c:a pcm_s24le -f asf"));
    const struct {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
    } rows[] = {
        {"WAVEFORMATEXTENSIBLE (24-bit PCM)", [&](auto& b) { b = extensible; }},
        {"broadcast flag", fileProperties(88, 3, 4)},
        {"video bitrate the bytes cannot hold",
         [&](auto& b) {
             b = wmv;
             ReplaceAsfObject(b, AsfExtensionEnd(b), AsfExtendedStream(1, 0xFFFF'FFFF, 2), true);
         }},
        {"payload extension of 2^31 bytes",
         [&](auto& b) {
             b = wmv;
             ReplaceAsfObject(b, AsfExtensionEnd(b), AsfExtendedStream(1, 0, 0x8000'0000), true);
         }},
        {"stream properties embedded past their object",
         [&](auto& b) {
             b = wmv;
             EmbedAudioStream(b);
             const std::size_t extended =
                 AsfExtensionEnd(b) -
                 static_cast<std::size_t>(GetLe(b, AsfObject(b, kAsfHeaderExtension) + 16, 8)) + 46;
             PutLe(b, extended + 16, GetLe(b, extended + 16, 8) - 1, 8);
         }},
        {"stated size one byte more", fileProperties(40, original.size() + 1, 8)},
        {"cut short by a packet", [](auto& b) { b.resize(b.size() - 3200); }},
        {"cut within the header",
         [&](auto& b) { b.resize(AsfObject(b, kAsfStreamProperties) + 40); }},
        {"grown by a tag after the data", [](auto& b) { b.insert(b.end(), 128, 'T'); }},
        {"play time shorter than the preroll", fileProperties(64, 20'000'000, 8)},
        {"play time of all ones", fileProperties(64, ~std::uint64_t{0}, 8)},
        {"a day in 40 kB", fileProperties(64, 864'000'000'000, 8)},
        {"header size past the end", [](auto& b) { PutLe(b, 16, 1 << 20, 8); }},
        {"header size short of its children", [](auto& b) { PutLe(b, 16, 200, 8); }},
        {"stream object past the header",
         [](auto& b) { PutLe(b, AsfObject(b, kAsfStreamProperties) + 16, 5000, 8); }},
        {"object smaller than its head",
         [](auto& b) { PutLe(b, AsfObject(b, kAsfCodecList) + 16, 20, 8); }},
        {"sample rate 0", [](auto& b) { PutLe(b, AsfObject(b, kAsfStreamProperties) + 82, 0, 4); }},
        {"bytes a second of 2^31",
         [](auto& b) { PutLe(b, AsfObject(b, kAsfStreamProperties) + 86, 0x8000'0000, 4); }},
        {"audio format 0x0002 (ADPCM)",
         [](auto& b) { PutLe(b, AsfObject(b, kAsfStreamProperties) + 78, 2, 2); }},
        {"unknown stream type",
         [](auto& b) { b.at(AsfObject(b, kAsfStreamProperties) + 24) ^= 0xFF; }},
        {"an ID3 tag among the tags",
         [](auto& b) {
             std::vector<std::uint8_t> id3{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
             id3.resize(30);
             ReplaceAsfObject(b, AsfObject(b, kAsfTags), AsfDescriptor("ID3", 1, id3));
         }},
        {"content encryption object",
         [](auto& b) {
             const std::string_view drm(
                 "\xFB\xB3\x11\x22\x23\xBD\xD2\x11\xB4\xB7\x00\xA0\xC9\x55\xFC\x6E", 16);
             std::copy(drm.begin(), drm.end(),
                       b.begin() + static_cast<std::ptrdiff_t>(AsfObject(b, kAsfCodecList)));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::uint8_t> bytes = original;
        row.change(bytes);
        const fs::path path = *dir_ / "row.wma";
        WriteBytes(path, bytes);
        const auto file = MediaFile::OpenRegular(path);
        ASSERT_TRUE(file);
        EXPECT_FALSE(AsfLengthMilliseconds(*file, FarAway()));
        const auto module = AvformatLengthMilliseconds(*file, path, "asf", FarAway());
        EXPECT_EQ(ProbeMediaLength(path).Raw(), module.value_or(0) * 10);
    }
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
