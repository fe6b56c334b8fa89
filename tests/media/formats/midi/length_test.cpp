// The MIDI reader over a table of files: time codes, running status, and
// malformed files that must give nothing rather than a made-up length.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "media/formats/midi/midi_length.h"

namespace kelvaron {
namespace {

// The reader's length alone, or nothing when it cannot read the bytes.
std::optional<std::int64_t> MidiLengthMilliseconds(std::span<const std::uint8_t> bytes) {
    const auto timing = ReadMidiTiming(bytes);
    return timing ? std::optional(timing->milliseconds) : std::nullopt;
}

// MIDI files beyond the generated two: time codes, running status, and
// malformed files that must give nothing rather than a made-up length.
TEST(MidiLength, TableOfFiles) {
    const auto file = [](std::uint16_t format, std::uint16_t division,
                         std::vector<std::vector<std::uint8_t>> tracks) {
        std::vector<std::uint8_t> b{'M', 'T', 'h', 'd', 0, 0, 0, 6};
        const auto be16 = [&](std::uint32_t v) {
            b.push_back(static_cast<std::uint8_t>(v >> 8));
            b.push_back(static_cast<std::uint8_t>(v));
        };
        be16(format);
        be16(static_cast<std::uint16_t>(tracks.size()));
        be16(division);
        for (const auto& t : tracks) {
            b.insert(b.end(), {'M', 'T', 'r', 'k'});
            be16(0);
            be16(static_cast<std::uint32_t>(t.size()));
            b.insert(b.end(), t.begin(), t.end());
        }
        return b;
    };
    const std::vector<std::uint8_t> eot{0x00, 0xFF, 0x2F, 0x00};
    // A tempo of 2^24 - 1 us a quarter at 1 tick a quarter, then 2,100 events
    // of the longest delta time (2^28 - 1 ticks): 563,714,455,500 ticks, whose
    // microseconds (9.46e18) are beyond 64 bits while the length in
    // milliseconds is not.
    std::vector<std::uint8_t> slow{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 2100; ++i) {
        slow.insert(slow.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
    }
    slow.insert(slow.end(), eot.begin(), eot.end());
    struct Row {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<std::int64_t> ms;
    };
    const std::vector<Row> rows{
        // No tempo event: 120 bpm. 3 quarters of 480 ticks (0x8B 0x20 = 1440).
        {"default tempo",
         file(0, 480, {{0x00, 0x90, 0x3C, 0x40, 0x8B, 0x20, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}}),
         1500},
        // 25 fps, 40 ticks a frame: 1000 ticks a second; 2500 ticks (0x93 0x44).
        {"smpte 25 fps", file(0, 0xE728, {{0x93, 0x44, 0xFF, 0x2F, 0x00}}), 2500},
        // 29.97 fps, 100 ticks a frame; 30000 ticks (0x81 0xEA 0x30): 300 frames, 10.01 s.
        {"smpte 29.97 fps", file(0, 0xE364, {{0x81, 0xEA, 0x30, 0xFF, 0x2F, 0x00}}), 10010},
        // A tempo of 1 us a quarter over 1 tick at 3 ticks a quarter: rounds to 0.
        {"sub-millisecond",
         file(0, 3, {{0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x01, 0x01, 0xFF, 0x2F, 0x00}}), 0},
        // Sysex and a text event between notes do not end the track.
        {"sysex and meta",
         file(1, 96,
              {eot,
               {0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x60, 0xFF, 0x01, 0x01, 'x', 0x60, 0x90, 0x3C, 0x40,
                0x00, 0xFF, 0x2F, 0x00}}),
         1000},
        {"type 2", file(2, 96, {eot}), std::nullopt},
        {"no tracks", file(0, 96, {}), std::nullopt},
        {"data byte without status", file(0, 96, {{0x00, 0x3C, 0x40}}), std::nullopt},
        {"event cut short", file(0, 96, {{0x00, 0xFF, 0x51, 0x09, 0x00}}), std::nullopt},
        {"five-byte length", file(0, 96, {{0x81, 0x81, 0x81, 0x81, 0x01, 0xFF, 0x2F, 0x00}}),
         std::nullopt},
        {"header only", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, std::nullopt},
        {"longest delta times at the slowest tempo", file(0, 1, {slow}), 9457558618531433},
        // A RIFF wrapper whose last chunk is odd-sized with no pad byte after it.
        {"rmid ending in an odd chunk",
         {'R', 'I', 'F', 'F', 13, 0, 0, 0, 'R', 'M', 'I', 'D', 'j', 'u', 'n', 'k', 1, 0, 0, 0, 'x'},
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(MidiLengthMilliseconds(row.bytes), row.ms);
    }
}

}  // namespace
}  // namespace kelvaron
