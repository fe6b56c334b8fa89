// ProbeMediaLength over the corpus's files with their headers damaged: what
// the bytes hold, never what a broken header claims.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/avformat/media_avformat.h"
#include "media/formats/midi/midi_length.h"
#include "media/media_file.h"
#include "media/probe.h"
#include "probe_corpus.h"
#include "test_bytes.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace test_bytes;
using namespace probe_corpus;

// The MIDI reader's length alone, or nothing when it cannot read the bytes.
std::optional<std::int64_t> MidiLengthMilliseconds(std::span<const std::uint8_t> bytes) {
    const auto timing = ReadMidiTiming(bytes);
    return timing ? std::optional(timing->milliseconds) : std::nullopt;
}

// The offset of the first occurrence of what in bytes; the test fails without one.
std::size_t Find(const std::vector<std::uint8_t>& bytes, std::string_view what) {
    const auto at =
        std::search(bytes.begin(), bytes.end(), what.begin(), what.end(),
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    EXPECT_NE(at, bytes.end()) << "no " << what;
    return at == bytes.end() ? 0 : static_cast<std::size_t>(at - bytes.begin());
}

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void PutBytes(std::vector<std::uint8_t>& bytes, std::size_t at, std::vector<std::uint8_t> value) {
    std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Damaged copies of the fixtures, each with one field as a corrupt file has
// it. A length is believed only when the file's bytes can hold it: otherwise
// the packets are read (the true length), or nothing sound is left (0). Each
// measured days to millions of years.
TEST_F(ProbeCorpus, DamagedHeadersMeasureWhatTheBytesHold) {
    const fs::path& d = *dir_;
    const auto patched = [&](const char* fixture,
                             const std::function<void(std::vector<std::uint8_t>&)>& damage) {
        std::vector<std::uint8_t> bytes = ReadBytes(d / fixture);
        damage(bytes);
        return bytes;
    };
    const auto cda = [](std::uint32_t sectors, std::uint32_t msfSectors) {
        auto bytes = CdaBytes(1, 0, msfSectors);
        PutLe32(bytes, 32, sectors);
        return bytes;
    };
    const std::string fileProperties(
        "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
    const std::vector<std::uint8_t> ones(8, 0xFF);
    // A 3-second song whose note lasts 2^28 - 1 ticks: 77 hours.
    const std::vector<std::uint8_t> midi{'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,
                                         0,    1,    0x01, 0xE0, 'M',  'T',  'r',  'k',  0,    0,
                                         0,    15,   0x00, 0x90, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F,
                                         0x80, 0x3C, 0,    0x00, 0xFF, 0x2F, 0x00};
    std::vector<std::uint8_t> headersOnly;
    for (int i = 0; i < 4000; ++i) {  // ADTS headers of 7-byte frames: no raw data block
        headersOnly.insert(headersOnly.end(), {0xFF, 0xF1, 0x50, 0x80, 0x00, 0xFF, 0xFC});
    }
    const struct {
        const char* what;
        const char* name;
        std::vector<std::uint8_t> bytes;
        double seconds;
        double tolerance;
    } rows[] = {
        {"asf play and send durations of all ones", "damaged.wma",
         patched("windows media.wma",
                 [&](auto& b) {
                     const std::size_t at = Find(b, fileProperties) + 64;
                     PutBytes(b, at, ones);
                     PutBytes(b, at + 8, ones);
                 }),
         2.721088, 0.093},
        {"avi frame counts of 2^32 - 1", "damaged.avi",
         patched("motion.avi",
                 [](auto& b) {
                     PutLe32(b, Find(b, "avih") + 8 + 16, 0xFFFFFFFF);
                     PutLe32(b, Find(b, "strh") + 8 + 32, 0xFFFFFFFF);
                 }),
         2.5, 0.05},
        {"avi frame rate of one frame in 100 s", "slow.avi",
         patched("motion.avi",
                 [](auto& b) {
                     const std::size_t strh = Find(b, "strh") + 8;
                     PutLe32(b, strh + 20, 1000);  // scale over rate: 1000 / 10
                 }),
         0, 0},
        {"flac streaminfo block of 144 bytes", "long block.flac",
         patched("what?.flac", [](auto& b) { b.at(7) = 144; }), 0, 0},
        {"flac total of 2^36 - 1 samples", "total.flac",
         patched("what?.flac",
                 [](auto& b) {
                     b.at(8 + 13) |= 0x0F;
                     PutBytes(b, 8 + 14, {0xFF, 0xFF, 0xFF, 0xFF});
                 }),
         2.799478, 0.05},
        {"flac sample rate of 1 Hz", "slow.flac",
         patched("what?.flac",
                 [](auto& b) {
                     PutBytes(b, 8 + 10,
                              {0x00, 0x00, static_cast<std::uint8_t>(0x10 | (b[8 + 12] & 0x0F))});
                 }),
         0, 0},
        // Half a second that measured 5,512.5 s: libavformat took the rate
        // the hand reader refused for the time base.
        {"flac sample rate of 4 Hz (two bytes zeroed)", "4 hz.flac",
         patched("noise quad.flac",
                 [](auto& b) {
                     PutBytes(b, 8 + 10, {0x00, 0x00});
                 }),
         0, 0},
        // A total of 3,804 s that the largest block (65535) could just fit
        // in the bytes; the frames tell the truth.
        {"flac total of 10 x 2^24 samples in blocks of 65535", "thin total.flac",
         patched("what?.flac",
                 [](auto& b) {
                     PutBytes(b, 8 + 2, {0xFF, 0xFF});
                     b.at(8 + 13) &= 0xF0;
                     PutBytes(b, 8 + 14, {0x0A, 0x00, 0x00, 0x00});
                 }),
         2.799478, 0.05},
        {"wavpack total of 10 x 2^24 samples", "total.wv",
         patched("noise.wv", [](auto& b) { b.at(15) = 10; }), 0.5, 0.05},
        {"caf of 2^14 frames a packet of pcm", "frames.caf",
         patched("noise.caf", [](auto& b) { b.at(Find(b, "desc") + 32 + 2) = 0x40; }), 0, 0},
        {"wav sample rate of 1 Hz", "slow.wav",
         patched("plain tone.wav", [](auto& b) { PutLe32(b, Find(b, "fmt ") + 12, 1); }), 0, 0},
        {"aiff sample rate of 2 Hz", "slow.aiff",
         patched("#hash.aiff",
                 [](auto& b) {
                     PutBytes(b, Find(b, "COMM") + 16, {0x40, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0});
                 }),
         0, 0},
        {"aiff count of 2^31 - 1 sample frames", "count.aiff",
         patched("#hash.aiff",
                 [](auto& b) {
                     PutBytes(b, Find(b, "COMM") + 10, {0x7F, 0xFF, 0xFF, 0xFF});
                 }),
         2.267574, 0.05},
        {"flv tag whose timestamp jumps 24 days ahead", "damaged.flv",
         patched("flash video.flv",
                 [](auto& b) {
                     // The header, then tags of 11 bytes and their data, each
                     // followed by its size; the timestamp is 3 bytes and a
                     // fourth, the highest, 4 bytes into a tag.
                     std::size_t tag = 9 + 4;
                     for (int i = 0; i < 20; ++i) {
                         const std::size_t size = std::size_t{b.at(tag + 1)} << 16 |
                                                  std::size_t{b.at(tag + 2)} << 8 | b.at(tag + 3);
                         tag += 11 + size + 4;
                     }
                     PutBytes(b, tag + 4, {0xFF, 0xFF, 0xFF, 0x7F});
                 }),
         2.4, 0.05},
        {"midi note of 2^28 - 1 ticks", "long note.mid", midi, 0, 0},
        {"adts frames of headers alone", "headers.aac", headersOnly, 0, 0},
        {"cda of 2^32 - 1 sectors", "Track04.cda", cda(0xFFFFFFFF, 13000), 0, 0},
        {"cda whose two lengths disagree", "Track05.cda", cda(14000, 13000), 0, 0},
        {"cda longer than a disc holds", "Track06.cda", cda(100 * 60 * 75 + 1, 100 * 60 * 75 + 1),
         0, 0},
        {"cda of 99 minutes", "Track07.cda", cda(99 * 60 * 75, 99 * 60 * 75), 5940, 0.0005},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WriteBytes(d / row.name, row.bytes);
        const Fixed4 length = ProbeMediaLength(d / row.name);
        if (row.seconds == 0) {
            EXPECT_EQ(length.Raw(), 0) << length.ToDouble();
        } else {
            EXPECT_NEAR(length.ToDouble(), row.seconds, row.tolerance + 0.0005);
        }
        fs::remove(d / row.name);
    }
    // The reader itself still tells the length: it is the probe that refuses it.
    EXPECT_EQ(MidiLengthMilliseconds(midi), std::int64_t{268435455} * 1000 / 960 + 1);
}

}  // namespace
}  // namespace kelvaron
