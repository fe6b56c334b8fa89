// The playing length of a Standard MIDI File, from its tempo map.
//
// In: the bytes of a file (a plain SMF, or one wrapped in a RIFF "RMID" file).
// Out: the time of its last event (the end of the longest track) in whole
// milliseconds, or nothing when the bytes are not a readable type 0 or type 1
// file; and the longest stretch in which no track has an event, by which a
// damaged delta time or tempo (days of silence in a short song) shows.
// libavformat does not read MIDI files, hence this reader.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kelvaron {

// True when bytes begin as a MIDI file ("MThd", or RIFF "RMID").
bool LooksLikeMidi(std::span<const std::uint8_t> head);

struct MidiTiming {
    std::int64_t milliseconds = 0;    // the length
    std::int64_t longestSilence = 0;  // milliseconds between two events of the whole file
};

std::optional<MidiTiming> ReadMidiTiming(std::span<const std::uint8_t> bytes);

}  // namespace kelvaron
