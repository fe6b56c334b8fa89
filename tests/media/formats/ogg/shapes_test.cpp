// Ogg files as people have them, made by the tools they use (oggenc,
// opusenc, flac, sox, gstreamer, ffmpeg), joined with cat, cut with head and
// ripped part-way: each measures what a player plays, the samples encoded
// or, where bytes are missing, what ffmpeg decodes of the rest.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/formats/shape_table.h"

namespace kelvaron {
namespace {

using namespace shapes;
using OggShapes = ShapeTable;

// Sources of stated sample counts, of noise so that pages are many: a.ogg
// and a.oga hold 486,379 samples at 44.1 kHz, b.opus 12 s and c.opus 2 s.
// Made by the first row of a test, kept for the others.
const std::string kSources =
    "[ -f c.opus ] || { "
    "sox -V1 -R -r 44100 -n -c 2 -b 16 a.wav synth 486379s whitenoise vol 0.5 && "
    "sox -V1 -R -r 48000 -n -c 2 -b 16 b.wav synth 576000s pinknoise vol 0.5 && "
    "sox -V1 -R -r 48000 -n -c 1 -b 16 c.wav synth 96000s whitenoise vol 0.5 && "
    "oggenc -Q -q 6 a.wav -o a.ogg && opusenc --quiet b.wav b.opus && "
    "flac -s --ogg -o a.oga a.wav && opusenc --quiet c.wav c.opus; } && ";
constexpr double kA = 486379.0 / 44100;
constexpr double kB = 12.0;
constexpr double kC = 2.0;

std::int64_t Le64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | p[i];
    }
    return static_cast<std::int64_t>(value);
}

// Where the page at at ends.
std::size_t PageEnd(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::size_t size = 27 + bytes.at(at + 26);
    for (std::size_t i = 0; i < bytes[at + 26]; ++i) {
        size += bytes[at + 27 + i];
    }
    return at + size;
}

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

// A rip started part-way: the header pages (those up to the first with a
// granule position above 0), then the bytes from the middle on, with what
// looks like a page header where the bytes were cut but whose checksum does
// not hold.
void Rip(std::vector<std::uint8_t>& bytes) {
    std::size_t audio = 0;
    while (audio + 27 < bytes.size() && Le64(&bytes[audio + 6]) <= 0) {
        audio = PageEnd(bytes, audio);
    }
    ASSERT_LT(audio, bytes.size() / 4);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(audio),
                bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2 + 7));
    const std::vector<std::uint8_t> fake{
        'O', 'g', 'g', 'S', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 0,
        0,   0,   0,   0,   0, 0, 0,    1,    10,   0,    0,    0,    0,    0,    0, 0, 0, 0, 0};
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(audio), fake.begin(), fake.end());
}

// The header packets once more at the start of the first audio page, as an
// old tag editor left files (its headers, then the stream's own, then the
// audio): decoders skip them.
void RepeatHeaders(std::vector<std::uint8_t>& bytes) {
    std::vector<std::size_t> pages{0};
    for (int page = 0; page < 3; ++page) {
        pages.push_back(PageEnd(bytes, pages.back()));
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
                                  bytes.begin() + static_cast<std::ptrdiff_t>(pages[2] + 26));
    out.push_back(static_cast<std::uint8_t>(lacing.size()));
    out.insert(out.end(), lacing.begin(), lacing.end());
    out.insert(out.end(), body.begin(), body.end());
    SetPageCrc(out, pages[2]);
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pages[3]), bytes.end());
    bytes = out;
}

// Whole streams and chains of them (one file after another, as cat and
// radio rips join them): the samples encoded, each link from its own first
// sample, less its own pre-skip.
TEST_F(OggShapes, StreamsAndChainsPlayTheirSamples) {
    const std::string gst =
        "gst-launch-1.0 -q audiotestsrc num-buffers=470 samplesperbuffer=1024 "
        "timestamp-offset=5000000000 ! audio/x-raw,channels=2,rate=";
    const double gstSeconds = 470 * 1024 / 48000.0;
    Measure({
        {"oggenc.ogg", kSources + "cp a.ogg oggenc.ogg", kA, 0.001},
        {"opusenc.opus", kSources + "cp b.opus opusenc.opus", kB, 0.001},
        {"flac.oga", kSources + "cp a.oga flac.oga", kA, 0.001},
        {"padded.opus",
         kSources + "opusenc --quiet --padding 20000 --comment A=B c.wav padded.opus", kC, 0.001},
        {"sox.ogg", kSources + "sox a.wav -C 3 sox.ogg", kA, 0.001},
        {"ffmpeg.opus", kSources + "ff -i b.wav -c:a libopus ffmpeg.opus", kB, 0.001},
        {"vorbis twice.ogg",
         kSources + "oggenc -Q a.wav -o a2.ogg && cat a.ogg a2.ogg > 'vorbis twice.ogg'", 2 * kA,
         0.001},
        // One file joined to itself: both links have the same serial number.
        {"same serial.ogg", kSources + "cat a.ogg a.ogg > 'same serial.ogg'", 2 * kA, 0.001},
        {"opus joined.opus", kSources + "cat b.opus c.opus > 'opus joined.opus'", kB + kC, 0.001},
        {"flac joined.oga", kSources + "cat a.oga a.oga > 'flac joined.oga'", 2 * kA, 0.001},
        {"mixed chain.ogg", kSources + "cat a.ogg c.opus a.oga b.opus > 'mixed chain.ogg'",
         kA + kC + kA + kB, 0.001},
        // A chain cut inside the second link's headers: the first link.
        {"cut in headers.opus",
         kSources + "cat b.opus c.opus | head -c $(($(stat -c %s b.opus) + 100)) > "
                    "'cut in headers.opus'",
         kB, 0.001},
        {"tag after.ogg",
         kSources + "cp a.ogg 'tag after.ogg' && printf 'TAG%0125d' 0 >> "
                    "'tag after.ogg'",
         kA, 0.001},
        // The header packets again among the audio (ffmpeg refuses the file;
        // oggdec plays every sample).
        {"headers again.ogg", kSources + "cp a.ogg 'headers again.ogg'", kA, 0.001, RepeatHeaders},
        // gstreamer's timestamp offset: the first page at 5 s; it plays from
        // its first sample.
        {"offset.opus", gst + "48000 ! opusenc ! oggmux ! filesink location=offset.opus",
         gstSeconds, 0.001},
        {"offset.ogg", gst + "44100 ! vorbisenc ! oggmux ! filesink location=offset.ogg",
         470 * 1024 / 44100.0, 0.001},
    });
}

// Streams with bytes missing, cut short or ripped part-way: what a decoder
// plays of them.
TEST_F(OggShapes, CutAndRippedStreamsPlayWhatDecodes) {
    Measure({
        {"cut.ogg", kSources + "head -c 300000 a.ogg > cut.ogg", kDecoded, 0.001},
        {"cut.opus", kSources + "head -c 100000 b.opus > cut.opus", kDecoded, 0.001},
        {"cut.oga", kSources + "head -c 500000 a.oga > cut.oga", kDecoded, 0.001},
        {"rip.ogg", kSources + "cp a.ogg rip.ogg", kDecoded, 0.001, Rip},
        {"rip.opus", kSources + "cp b.opus rip.opus", kDecoded, 0.001, Rip},
        {"rip.oga", kSources + "cp a.oga rip.oga", kDecoded, 0.001, Rip},
    });
}

}  // namespace
}  // namespace kelvaron
