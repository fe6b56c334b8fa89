// The check that keeps the FFmpeg module unloaded for files libavformat could
// not take for media: which heads and names still go to it.
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "media/signature/media_signature.h"

namespace kelvaron {
namespace {

using Head = std::vector<std::uint8_t>;

Head Random(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Head head(size);
    for (auto& b : head) {
        b = static_cast<std::uint8_t>(generator());
    }
    return head;
}

// Random bytes with text written over them at offset.
Head With(Head head, std::size_t offset, std::string_view text) {
    if (head.size() < offset + text.size()) {
        head.resize(offset + text.size());
    }
    std::copy(text.begin(), text.end(), head.begin() + static_cast<std::ptrdiff_t>(offset));
    return head;
}

// Random bytes with count MPEG audio frames in a row at offset: MPEG-1 layer
// III, 128 kbit/s, 44.1 kHz, 417 bytes each.
Head WithMp3Frames(Head head, std::size_t offset, int count) {
    for (int i = 0; i < count; ++i) {
        head =
            With(std::move(head), offset + static_cast<std::size_t>(i) * 417, "\xFF\xFB\x90\x64");
    }
    return head;
}

// Random bytes with 188-byte transport packets' sync bytes at offset.
Head WithTransportSyncs(Head head, std::size_t offset, int count) {
    for (int i = 0; i < count; ++i) {
        head[offset + static_cast<std::size_t>(i) * 188] = 0x47;
    }
    return head;
}

// A 128 kbit/s 48 kHz AC-3 frame header (512 bytes a frame).
constexpr std::string_view kAc3{"\x0B\x77\x00\x00\x10\x40", 6};

// A RedSpark header: "RedSpark" under the key its first 4 bytes give.
Head WithRedSpark(Head head) {
    const std::uint32_t first = 0x12345678;
    std::uint32_t key = first ^ 0x52656453U;  // "RedS"
    key = (key << 11) | (key >> 21);
    const std::uint32_t second = 0x7061726BU ^ (((key << 3) | (key >> 29)) + key);  // "park"
    for (int i = 0; i < 4; ++i) {
        head[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first >> (24 - 8 * i));
        head[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(second >> (24 - 8 * i));
    }
    return head;
}

std::string Repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// text as UTF-16 (little-endian) of its ASCII characters.
std::string Utf16(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

struct Case {
    const char* what;
    Head head;
    std::string path;
    std::int64_t size;  // the file's; the head's when 0
    bool mayBeMedia;
};

constexpr std::size_t kTwoMiB = 2 * 1024 * 1024;

std::string Text() { return Repeat("The quick brown fox jumps over the lazy dog.\n", 400); }

// Random bytes, the plainly non-media kinds, and names.
std::vector<Case> KindAndNameCases() {
    const Head random = Random(kSignatureHeadBytes, 1);
    const std::string text = Text();
    return {
        // What this check is for: random bytes under media names.
        {"random .mp3", random, "/m/noise.mp3", kTwoMiB, false},
        {"random .mp4", Random(kSignatureHeadBytes, 2), "/m/noise.mp4", kTwoMiB, false},
        {"random .ogg", Random(kSignatureHeadBytes, 3), "/m/noise.ogg", kTwoMiB, false},
        {"random .bin", Random(kSignatureHeadBytes, 4), "/m/noise.bin", kTwoMiB, false},
        {"random, no name", Random(kSignatureHeadBytes, 5), "/m/noise", kTwoMiB, false},
        {"a short random file", Random(300, 6), "/m/noise.m4a", 300, false},
        {"zeros", Head(kSignatureHeadBytes), "/m/zeros.mp3", kTwoMiB, false},
        {"text", With({}, 0, text), "/m/notes.txt", 0, false},
        {"a PNG", With(random, 0, std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16)), "/m/a.png",
         0, false},
        {"a JPEG", With(random, 0, "\xFF\xD8\xFF\xE0\0\x10JFIF\0\0\0\0\1"), "/m/a.jpg", 0, false},
        {"a program",
         With(Head(4096), 0,
              "\x7F"
              "ELF\2\1\1"),
         "/m/a.so", 0, false},
        {"a program whose tables hold MPEG start codes",
         With(With(With(Head(4096), 0,
                        "\x7F"
                        "ELF\2\1\1"),
                   100, std::string("\0\0\1\xB3", 4)),
              300, std::string("\0\0\1\0", 4)),
         "/m/a.so", 0, false},
        {"the same start codes under a broken program header",
         With(With(With(Head(4096), 0,
                        "\x7F"
                        "ELF\7"),
                   100, std::string("\0\0\1\xB3", 4)),
              300, std::string("\0\0\1\0", 4)),
         "/m/a.so", 0, true},
        {"a PDF", With(random, 0, "%PDF-1.7\n"), "/m/a.pdf", 0, false},
        {"a ZIP", With(random, 0, "PK\3\4\x14\0\0\0\x08\0"), "/m/a.zip", 0, false},
        // Names libavformat reads whatever the bytes hold, or guesses weakly.
        {"random .sw (16-bit PCM)", random, "/m/noise.sw", kTwoMiB, true},
        {"random .AAC, in capitals", random, "/m/noise.AAC", kTwoMiB, true},
        {"random .h264", random, "/m/noise.h264", kTwoMiB, true},
        {"random .nsv, which its probe matches", random, "/m/noise.nsv", kTwoMiB, true},
        {"a dot in a folder's name only", random, "/m/x.sw/noise", kTwoMiB, false},
        {"text named as A-law", With({}, 0, text), "/m/autoload.al", 0, false},
        {"a program named as mu-law",
         With(Head(4096), 0,
              "\x7F"
              "ELF\2\1\1"),
         "/usr/bin/rename.ul", 0, false},
        {"an SBG script", With({}, 0, "-SE\nalpha: 100+1.5/25\nNOW alpha\n"), "/m/a.sbg", 0, true},
        {"a small .bin (ANSI art)", Random(1600, 7), "/m/art.bin", 1600, true},
        {".mp4 whose first box fits", With(random, 0, std::string("\0\0\0\x18", 4)), "/m/a.mp4",
         kTwoMiB, true},
        {".mp4 with a movie box first", With(random, 4, "moov"), "/m/a.mp4", kTwoMiB, true},
        {".ogg with a page after junk", With(random, 40000, "OggS"), "/m/a.ogg", kTwoMiB, true},
        {"the same page, not named .ogg", With(random, 40000, "OggS"), "/m/a.mp3", kTwoMiB, false},
    };
}

// Signatures, headerless streams, structure and patterns.
std::vector<Case> ContentCases() {
    const Head random = Random(kSignatureHeadBytes, 1);
    const std::string text = Text();
    return {
        // Signatures at fixed offsets, and tags.
        {"an ID3 tag", With(random, 0, "ID3\3\0"), "/m/a.mp3", kTwoMiB, true},
        {"RIFF", With(random, 0, "RIFF"), "/m/a.bin", kTwoMiB, true},
        {"Monkey's Audio", With(random, 0, "MAC "), "/m/a.bin", kTwoMiB, true},
        {"Shorten", With(random, 0, "ajkg\2"), "/m/a.bin", kTwoMiB, true},
        {"AMR", With(random, 0, "#!AMR\n"), "/m/a.bin", kTwoMiB, true},
        {"YUV4MPEG2 text header", With(random, 0, "YUV4MPEG2 W16 H16\n"), "/m/a", kTwoMiB, true},
        {"RedSpark, whose header is scrambled", WithRedSpark(random), "/m/a.bin", kTwoMiB, true},
        {"a module's order tag", With(random, 1080, "M.K."), "/m/a.bin", kTwoMiB, true},
        {"text of an MJPEG stream", With({}, 0, "--myboundary\r\nContent-Type: image/jpeg\r\n"),
         "/m/a", 0, true},
        // Headerless streams, after junk.
        {"three MPEG audio frames", WithMp3Frames(random, 500, 3), "/m/a.bin", kTwoMiB, true},
        {"two MPEG audio frames", WithMp3Frames(random, 500, 2), "/m/a.bin", kTwoMiB, false},
        {"two AC-3 frames", With(With(random, 100, kAc3), 612, kAc3), "/m/a.bin", kTwoMiB, true},
        {"DTS", With(random, 3000, "\x7F\xFE\x80\x01"), "/m/a.bin", kTwoMiB, true},
        {"seven transport packets", WithTransportSyncs(random, 33, 7), "/m/a.bin", kTwoMiB, true},
        {"six transport packets", WithTransportSyncs(random, 33, 6), "/m/a.bin", kTwoMiB, false},
        {"two MPEG start codes",
         With(With(random, 200, std::string("\0\0\1\xB3", 4)), 900, std::string("\0\0\1\0", 4)),
         "/m/a.bin", kTwoMiB, true},
        {"one MPEG start code", With(random, 200, std::string("\0\0\1\xB3", 4)), "/m/a.bin",
         kTwoMiB, false},
        // Structure no rule explains.
        {"a four-letter tag", With(random, 0, "Qx7Z"), "/m/a.bin", kTwoMiB, true},
        {"a header of small fields",
         With(random, 0, std::string("\x11\x01\0\0\0\x02\0\0\0\x44", 10)), "/m/a.bin", kTwoMiB,
         true},
        {"UTF-16 text", With({}, 0, Utf16(text)), "/m/a.txt", 0, true},
        // A fill of one short pattern holds frame-like MPEG audio headers
        // (layer I, 48 bytes a frame) at every period.
        {"a 12-byte pattern",
         With({}, 0, Repeat("\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 1000)),
         "/m/pattern", 0, false},
        {"an X cursor, its pixels frame-like",
         WithMp3Frames(With(random, 0, std::string("Xcur\x10\0\0\0\0\0\1\0", 12)), 500, 3),
         "/usr/share/icons/a/cursors/left_ptr", kTwoMiB, false},
    };
}

TEST(MediaSignature, TellsWhatLibavformatCouldTakeForMedia) {
    for (const auto& cases : {KindAndNameCases(), ContentCases()}) {
        for (const Case& c : cases) {
            const std::int64_t size =
                c.size > 0 ? c.size : static_cast<std::int64_t>(c.head.size());
            EXPECT_EQ(MayBeMedia(c.head, c.path, size), c.mayBeMedia) << c.what;
        }
    }
}

// Of many random heads, hardly any is sent on: each costs the process the
// FFmpeg module's load.
TEST(MediaSignature, RefusesAlmostEveryRandomHead) {
    int sentOn = 0;
    for (unsigned seed = 100; seed < 1100; ++seed) {
        sentOn += MayBeMedia(Random(kSignatureHeadBytes, seed), "/m/noise.mp4", 1 << 21) ? 1 : 0;
    }
    EXPECT_LE(sentOn, 20);
}

}  // namespace
}  // namespace kelvaron
