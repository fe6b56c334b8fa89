// The Ogg reader. Files as people have them, made by the tools they use
// (oggenc, opusenc, flac, sox, gstreamer, ffmpeg), joined with cat, cut with
// head and ripped part-way, each measured as long as it plays: the samples
// encoded, or where bytes are missing what a decoder makes of the rest. Whole
// streams of one link measure what libavformat states for them, and streams
// side by side are left to it.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/avformat/media_avformat.h"
#include "media/formats/ogg/ogg_length.h"
#include "media/media_file.h"
#include "media/probe.h"
#include "media/test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

// Sets the checksum of the page at at, which runs to the end of bytes.
void SetPageCrc(std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + 22),
              bytes.begin() + static_cast<std::ptrdiff_t>(at + 26), 0);
    std::uint32_t crc = 0;
    for (std::size_t i = at; i < bytes.size(); ++i) {
        crc ^= std::uint32_t{bytes[i]} << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? crc << 1 ^ 0x04C11DB7u : crc << 1;
        }
    }
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + 22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
}

std::int64_t Le64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | p[i];
    }
    return static_cast<std::int64_t>(value);
}

class OggLength : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "kelvaron-ogg-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = new fs::path(pattern);
        // Sources of stated sample counts: noise, so that pages are many.
        ASSERT_EQ(Shell("sox -r 44100 -n -c 2 -b 16 a.wav synth 486379s whitenoise vol 0.5 && "
                        "sox -r 48000 -n -c 2 -b 16 b.wav synth 576000s pinknoise vol 0.5 && "
                        "sox -r 48000 -n -c 1 -b 16 c.wav synth 96000s whitenoise vol 0.5 && "
                        "oggenc -Q -q 6 a.wav -o a.ogg && opusenc --quiet b.wav b.opus && "
                        "opusenc --quiet c.wav c.opus && flac --totally-silent --ogg -o a.oga "
                        "a.wav"),
                  0);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(*dir_, ignored);
        delete dir_;
    }

    static int Shell(const std::string& command) {
        const std::string line = "cd '" + dir_->string() + "' && { " + command + "; } >/dev/null";
        return std::system(line.c_str());
    }

    // The samples ffmpeg decodes from the file's first stream (or oggdec,
    // which reads what ffmpeg refuses, from a stereo file).
    static std::int64_t DecodedSamples(const std::string& name, bool oggdec = false) {
        const std::string decode =
            oggdec ? "oggdec -Q -R -o - '" + name + "' | wc -c | awk '{print $1 / 2}'"
                   : "ffmpeg -v error -nostdin -i '" + name + "' -f s16le -ac 1 - | wc -c";
        const std::string command = "cd '" + dir_->string() + "' && " + decode;
        FILE* pipe = popen(command.c_str(), "r");
        long long bytes = -1;
        if (pipe == nullptr || std::fscanf(pipe, "%lld", &bytes) != 1) {
            bytes = -1;
        }
        if (pipe != nullptr) {
            pclose(pipe);
        }
        return bytes / 2;
    }

    // Writes to the header pages of source (the pages up to the first
    // with a granule position above 0), then its bytes from the middle on.
    static void Rip(const std::string& source, const std::string& name) {
        std::vector<std::uint8_t> bytes = ReadBytes(*dir_ / source);
        std::size_t audio = 0;
        while (audio + 27 < bytes.size() && Le64(&bytes[audio + 6]) <= 0) {
            std::size_t size = 27 + bytes[audio + 26];
            for (std::size_t i = 0; i < bytes[audio + 26]; ++i) {
                size += bytes[audio + 27 + i];
            }
            audio += size;
        }
        ASSERT_LT(audio, bytes.size() / 4);
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(audio),
                    bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2 + 7));
        // What looks like a page header where the bytes were cut, but whose
        // checksum does not hold, is no page.
        const std::vector<std::uint8_t> fake{'O',  'g',  'g',  'S',  0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3,    4,    0,    0,
                                             0,    0,    0,    0,    0, 0, 1,    10,   0,    0,
                                             0,    0,    0,    0,    0, 0, 0,    0};
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(audio), fake.begin(), fake.end());
        WriteBytes(*dir_ / name, bytes);
    }

    // Writes to name source with its header packets once more at the start
    // of its first audio page, as an old tag editor left files: the headers
    // it wrote, then the stream's own, then its audio.
    static void RepeatHeaders(const std::string& source, const std::string& name) {
        const std::vector<std::uint8_t> bytes = ReadBytes(*dir_ / source);
        std::vector<std::size_t> pages{0};
        while (pages.size() < 4) {
            const std::size_t at = pages.back();
            std::size_t size = 27 + bytes.at(at + 26);
            for (std::size_t i = 0; i < bytes[at + 26]; ++i) {
                size += bytes[at + 27 + i];
            }
            pages.push_back(at + size);
        }
        std::vector<std::uint8_t> lacing;
        std::vector<std::uint8_t> body;
        for (std::size_t page = 0; page < 3; ++page) {
            const std::size_t at = pages[page];
            const std::size_t segments = bytes[at + 26];
            lacing.insert(lacing.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 27),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + 27 + segments));
            body.insert(body.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 27 + segments),
                        bytes.begin() + static_cast<std::ptrdiff_t>(pages[page + 1]));
        }
        ASSERT_LE(lacing.size(), 255U);
        std::vector<std::uint8_t> out(bytes.begin(),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(pages[2]));
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pages[2]),
                   bytes.begin() + static_cast<std::ptrdiff_t>(pages[2] + 26));
        out.push_back(static_cast<std::uint8_t>(lacing.size()));
        out.insert(out.end(), lacing.begin(), lacing.end());
        out.insert(out.end(), body.begin(), body.end());
        SetPageCrc(out, pages[2]);
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pages[3]), bytes.end());
        WriteBytes(*dir_ / name, out);
    }

    // Writes name with the ffmpeg command line; the test fails when it cannot.
    static fs::path Make(const std::string& name, const std::string& arguments) {
        EXPECT_EQ(Shell("ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments + " '" +
                        name + "'"),
                  0);
        return *dir_ / name;
    }

    static double Seconds(const std::string& name) {
        return ProbeMediaLength(*dir_ / name).ToDouble();
    }

    static fs::path* dir_;
};

fs::path* OggLength::dir_ = nullptr;

// The length in whole milliseconds of samples at rate, as the probe rounds it.
double Ms(std::int64_t samples, std::int64_t rate) {
    return static_cast<double>((samples * 1000 + rate / 2) / rate) / 1000;
}

// Whole streams, joined and as the tools write them: the samples encoded, to
// the millisecond.
TEST_F(OggLength, WholeStreamsAndChainsMeasureTheirSamples) {
    const double a = 486379.0 / 44100;
    const double b = 12.0;
    const double c = 2.0;
    const struct {
        const char* name;
        const char* make;
        double seconds;
    } rows[] = {
        {"oggenc.ogg", "cp a.ogg oggenc.ogg", a},
        {"opusenc.opus", "cp b.opus opusenc.opus", b},
        {"flac.oga", "cp a.oga flac.oga", a},
        {"padded.opus",
         "opusenc --quiet --padding 20000 --comment A=B --artist X c.wav padded.opus", c},
        {"sox.ogg", "sox a.wav -C 3 sox.ogg", a},
        {"ffmpeg.opus", "ffmpeg -v error -nostdin -i b.wav -c:a libopus ffmpeg.opus", b},
        {"vorbis twice.ogg", "oggenc -Q a.wav -o a2.ogg && cat a.ogg a2.ogg >'vorbis twice.ogg'",
         2 * a},
        // One file joined to itself: both links have the same serial number.
        {"same serial.ogg", "cat a.ogg a.ogg >'same serial.ogg'", 2 * a},
        {"opus joined.opus", "cat b.opus c.opus >'opus joined.opus'", b + c},
        {"flac joined.oga", "cat a.oga a.oga >'flac joined.oga'", 2 * a},
        {"mixed chain.ogg", "cat a.ogg c.opus a.oga b.opus >'mixed chain.ogg'", a + c + a + b},
        // A chain cut inside the second link's headers: the first link.
        {"cut in headers.opus",
         "cat b.opus c.opus | head -c $(($(stat -c %s b.opus) + 100)) "
         ">'cut in headers.opus'",
         b},
        // A tag appended after the last page.
        {"id3v1.ogg", "cp a.ogg id3v1.ogg && printf 'TAG%0125d' 0 >>id3v1.ogg", a},
        // gstreamer's timestamp offset: the first page at 5 s; it plays from
        // its first sample.
        {"offset.opus",
         "gst-launch-1.0 -q audiotestsrc num-buffers=470 samplesperbuffer=1024 "
         "timestamp-offset=5000000000 ! audio/x-raw,rate=48000,channels=2 ! opusenc ! oggmux ! "
         "filesink location=offset.opus",
         Ms(470 * 1024, 48000)},
        {"offset.ogg",
         "gst-launch-1.0 -q audiotestsrc num-buffers=470 samplesperbuffer=1024 "
         "timestamp-offset=5000000000 ! audio/x-raw,rate=44100,channels=2 ! vorbisenc ! oggmux ! "
         "filesink location=offset.ogg",
         Ms(470 * 1024, 44100)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Shell(row.make), 0) << row.make;
        EXPECT_NEAR(Seconds(row.name), row.seconds, 0.0011);
    }
}

// Streams with bytes missing: cut short, or ripped part-way (the header pages,
// then bytes from the middle on). What the decoder plays of them, to the
// millisecond.
TEST_F(OggLength, CutAndRippedStreamsMeasureWhatDecodes) {
    const struct {
        const char* name;
        const char* make;  // or, when it starts with '<', the source to rip
        std::int64_t rate;
    } rows[] = {
        {"cut.ogg", "head -c 300000 a.ogg >cut.ogg", 44100},
        {"cut.opus", "head -c 100000 b.opus >cut.opus", 48000},
        {"cut.oga", "head -c 500000 a.oga >cut.oga", 44100},
        // The header pages, then bytes from the middle on.
        {"rip.ogg", "<a.ogg", 44100},
        {"rip.opus", "<b.opus", 48000},
        {"rip.oga", "<a.oga", 44100},
        // The header packets once more among the audio: oggdec skips them
        // (ffmpeg refuses the file).
        {"headers again.ogg", "", 44100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (*row.make == '\0') {
            RepeatHeaders("a.ogg", row.name);
        } else if (*row.make != '<') {
            ASSERT_EQ(Shell(row.make), 0) << row.make;
        } else {
            Rip(row.make + 1, row.name);
        }
        const std::int64_t samples = DecodedSamples(row.name, *row.make == '\0');
        ASSERT_GT(samples, 0);
        EXPECT_NEAR(Seconds(row.name), Ms(samples, row.rate), 0.0011);
    }
}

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
        const auto stated = AvformatLengthMilliseconds(*file, path, "ogg", FarAway());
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
    const auto stated = AvformatLengthMilliseconds(*file, video, "ogg", FarAway());
    ASSERT_TRUE(stated);
    EXPECT_EQ(ProbeMediaLength(video).Raw(), *stated * 10);
}

}  // namespace
}  // namespace kelvaron
