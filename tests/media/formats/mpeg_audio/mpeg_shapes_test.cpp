// MPEG audio as people have it: files written by lame, twolame, sox and
// ffmpeg, joined with `cat`, cut with `head`, with tags between the parts,
// measured as long as a decoder plays each part; and files that are not
// media (programs, libraries, cursors, a patterned fill), which measure 0.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/probe.h"
#include "media/test_bytes.h"
#include "mpeg_test_folder.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;

class MpegShapes : public mpeg_test::Folder {
protected:
    static void SetUpTestSuite() {
        Folder::SetUpTestSuite();
        // Silence, then noise: a length guessed from the first frames'
        // bitrate is far off. 3.3 s and 2.1 s at 44.1 kHz, 1.7 s at 48 kHz.
        const std::string source = "-f lavfi -i \"aevalsrc='if(lt(t\\,1)\\,0\\,random(0)-0.5)':s=";
        Make("src.wav", source + "44100:d=3.3\" -ac 2");
        Make("short.wav", source + "44100:d=2.1\" -ac 2");
        Make("src48.wav", source + "48000:d=1.7\" -ac 2");
    }
};

// What the probe measures of path, in seconds.
double Measured(const fs::path& path) {
    return static_cast<double>(ProbeMediaLength(path).Raw()) / 10000.0;
}

// An APEv2 tag (header, one item, footer) as taggers append it.
std::vector<std::uint8_t> ApeTag() {
    const std::string item = std::string("\x05\0\0\0\0\0\0\0Title\0Hello", 19);
    const auto block = [&](std::uint32_t flags) {
        std::string b = "APETAGEX";
        for (const std::uint32_t v :
             {2000u, static_cast<std::uint32_t>(item.size() + 32), 1u, flags, 0u, 0u}) {
            for (int i = 0; i < 4; ++i) {
                b += static_cast<char>(v >> (8 * i));
            }
        }
        return b;
    };
    const std::string tag = block(0xA0000000u) + item + block(0x80000000u);
    return {tag.begin(), tag.end()};
}

// Each shape of MPEG audio with the files whose decodes, one by one, are
// what the shape plays: a part with a LAME tag plays its gapless length, a
// part without one all its frames, a cut part what it holds. The lengths are
// stated or counted to the sample, so within 1 ms.
TEST_F(MpegShapes, EachPartPlaysAsItsDecoderPlaysIt) {
    const std::string lame = "lame --quiet ";
    Run(lame + "-V 2 src.wav v2.mp3");
    Run(lame + "-b 128 src.wav cbr.mp3");
    Run(lame + "-b 128 -t src.wav notag.mp3");
    Run(lame + "--abr 96 short.wav abr.mp3");
    Run(lame +
        "-V 2 --tt Title --ta Artist --add-id3v2 --pad-id3v2-size 100000 short.wav "
        "tagged.mp3");
    Run(lame + "-V 4 src48.wav 48k.mp3");
    Run(lame + "-V 5 --resample 22.05 short.wav mpeg2.mp3");
    Run(lame + "-b 16 --resample 8 short.wav mpeg25.mp3");
    Run("twolame --quiet src.wav layer2.mp2");
    Run("sox short.wav sox.mp3");
    // FFmpeg's encoder writes a "Lavc" tag with LAME's delay and padding;
    // its muxer copying a stream writes "Lavf" with a delay and padding of 0.
    Make("lavc.mp3", "-i src.wav -c:a libmp3lame -q:a 2");
    Make("lavf.mp3", "-i notag.mp3 -c:a copy");
    // A tag with a delay of 576 and a padding of 0, as FFmpeg wrote some.
    Run("cp lavc.mp3 zero-padding.mp3");
    {
        auto bytes = ReadBytes(*dir_ / "zero-padding.mp3");
        const auto at = std::search(bytes.begin(), bytes.end(), "Lavc", "Lavc" + 4) - bytes.begin();
        ASSERT_LT(static_cast<std::size_t>(at) + 24, bytes.size());
        bytes[static_cast<std::size_t>(at) + 21] = 576 >> 4;
        bytes[static_cast<std::size_t>(at) + 22] = (576 & 15) << 4;
        bytes[static_cast<std::size_t>(at) + 23] = 0;
        WriteBytes(*dir_ / "zero-padding.mp3", bytes);
    }
    Run("head -c 40000 v2.mp3 >cut.mp3");
    WriteBytes(*dir_ / "ape.tag", ApeTag());
    Run("cat cbr.mp3 ape.tag >ape.mp3");
    Run("{ printf TAG; head -c 125 /dev/zero; } >v1.tag");
    const struct {
        const char* what;
        std::string join;                // the shape, of the files made above
        std::vector<std::string> parts;  // what plays, decoded part by part
    } rows[] = {
        {"lame -V 2, twice", "v2.mp3 v2.mp3", {"v2.mp3", "v2.mp3"}},
        {"lame -b 128, three times", "cbr.mp3 cbr.mp3 cbr.mp3", {"cbr.mp3", "cbr.mp3", "cbr.mp3"}},
        {"ID3v2 of 100 kB before each part, ID3v1 after",
         "tagged.mp3 tagged.mp3 tagged.mp3",
         {"tagged.mp3", "tagged.mp3", "tagged.mp3"}},
        {"a part without a Xing frame between two with",
         "v2.mp3 notag.mp3 abr.mp3",
         {"v2.mp3", "notag.mp3", "abr.mp3"}},
        {"an APEv2 tag between parts", "ape.mp3 v2.mp3", {"cbr.mp3", "v2.mp3"}},
        {"APEv2 and ID3v1 at the end", "ape.mp3 v1.tag", {"cbr.mp3"}},
        {"44.1 kHz, 48 kHz, MPEG 2 and MPEG 2.5 parts",
         "v2.mp3 48k.mp3 mpeg2.mp3 mpeg25.mp3",
         {"v2.mp3", "48k.mp3", "mpeg2.mp3", "mpeg25.mp3"}},
        {"twolame, twice", "layer2.mp2 layer2.mp2", {"layer2.mp2", "layer2.mp2"}},
        {"sox, then lame", "sox.mp3 v2.mp3", {"sox.mp3", "v2.mp3"}},
        {"FFmpeg's encoder", "lavc.mp3", {"lavc.mp3"}},
        {"FFmpeg's muxer (delay and padding 0)", "lavf.mp3", {"lavf.mp3"}},
        {"FFmpeg's tag with a padding of 0", "zero-padding.mp3", {"zero-padding.mp3"}},
        {"cut with head", "cut.mp3", {"cut.mp3"}},
        {"cut with head, then a whole part", "cut.mp3 v2.mp3", {"cut.mp3", "v2.mp3"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Run("cat " + row.join + " >shape.mp3");
        double plays = 0;
        for (const std::string& part : row.parts) {
            plays += Decoded(part);
        }
        EXPECT_NEAR(Measured(*dir_ / "shape.mp3"), plays, 0.0015);
    }
}

// A free-format stream states no bitrate: its frames are sized by where the
// next one starts. It holds as many frames as the same source at a stated
// bitrate (which FFmpeg's decoder, unlike this file, decodes).
TEST_F(MpegShapes, FreeFormatFramesAreSizedByTheirDistance) {
    Run("lame --quiet --freeformat -b 400 -t src.wav free.mp3");
    Run("lame --quiet -b 128 -t src.wav stated.mp3");
    Run("cat free.mp3 free.mp3 >free2.mp3");
    const double plays = Decoded("stated.mp3");
    EXPECT_NEAR(Measured(*dir_ / "free.mp3"), plays, 0.0015);
    EXPECT_NEAR(Measured(*dir_ / "free2.mp3"), 2 * plays, 0.0015);
}

// An old QuickTime movie starts with atoms ("wide", "mdat", then "moov"), no
// "ftyp": its MP2 chunks are not a bare MPEG audio stream, the movie is
// measured (FFmpeg writes "ftyp" first; renamed, it is such a movie).
TEST_F(MpegShapes, QuickTimeWithoutFileTypeIsAMovie) {
    Make("movie.mov",
         "-f lavfi -i testsrc=size=64x48:rate=10:d=3 -f lavfi -i sine=r=44100:d=3 -c:v mjpeg "
         "-c:a mp2 -f mov");
    Make("sound.mov", "-f lavfi -i sine=r=44100:d=2.5 -c:a mp2 -f mov");
    for (const auto& [name, seconds] : {std::pair{"movie.mov", 3.0}, {"sound.mov", 2.5}}) {
        SCOPED_TRACE(name);
        auto bytes = ReadBytes(*dir_ / name);
        ASSERT_GT(bytes.size(), 8u);
        ASSERT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), "ftyp");
        std::copy_n("wide", 4, bytes.begin() + 4);
        WriteBytes(*dir_ / name, bytes);
        EXPECT_NEAR(Measured(*dir_ / name), seconds, 0.03);
    }
}

// Programs, libraries, cursors and a patterned fill hold frame-like MPEG
// audio headers, a few in a row here and there: none measures above 0.
TEST_F(MpegShapes, ProgramsLibrariesCursorsAndPatternsAreNotMedia) {
    std::vector<fs::path> files;
    const auto sample = [&](const fs::path& folder, std::size_t every,
                            bool (*take)(const fs::path&)) {
        std::vector<fs::path> found;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file(error) && !it->is_symlink(error) && take(it->path())) {
                found.push_back(it->path());
            }
        }
        std::sort(found.begin(), found.end());
        for (std::size_t i = 0; i < found.size(); i += every) {
            files.push_back(found[i]);
        }
    };
    const auto any = [](const fs::path&) { return true; };
    const auto cursor = [](const fs::path& p) { return p.parent_path().filename() == "cursors"; };
    sample("/usr/bin", 5, any);
    sample("/usr/lib/x86_64-linux-gnu", 40, any);
    sample("/usr/share/icons", 1, cursor);
    std::vector<std::uint8_t> pattern;
    for (int i = 0; i < 10'000; ++i) {
        for (const int b :
             {0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) {
            pattern.push_back(static_cast<std::uint8_t>(b));
        }
    }
    WriteBytes(*dir_ / "pattern", pattern);
    files.push_back(*dir_ / "pattern");
    ASSERT_GT(files.size(), 100u);
    for (const fs::path& file : files) {
        EXPECT_EQ(ProbeMediaLength(file).Raw(), 0) << file;
    }
}

}  // namespace
}  // namespace kelvaron
