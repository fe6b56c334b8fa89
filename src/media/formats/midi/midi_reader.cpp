#include "media/formats/midi/midi_reader.h"

#include <cstddef>
#include <cstdint>

#include "media/formats/midi/midi_length.h"

namespace kelvaron {
namespace {

// Larger "MIDI" files are not music: real ones are a few hundred kilobytes,
// and the reader holds the whole file.
constexpr std::int64_t kMaxMidiBytes = 16 * 1024 * 1024;
// No music is silent this long in every track at once: a longer stretch is a
// damaged delta time or tempo.
constexpr std::int64_t kMaxMidiSilenceMs = 60'000;

bool LooksLikeMidiFile(const ReaderInput& input) { return LooksLikeMidi(input.head); }

// The length of the tempo map (libavformat reads no MIDI): 0 when the file
// is too large or its timing is damaged.
ReaderAnswer MeasureMidi(const ReaderInput& input) {
    const MediaFile& file = input.file;
    if (file.Size() > kMaxMidiBytes) {
        return ReaderAnswer::NotMedia();
    }
    const auto midi = ReadMidiTiming(file.Bytes(0, static_cast<std::size_t>(file.Size())));
    if (!midi || midi->longestSilence > kMaxMidiSilenceMs) {
        return ReaderAnswer::NotMedia();
    }
    return ReaderAnswer::Length(midi->milliseconds);
}

}  // namespace

const Reader kMidiReader{"midi", &LooksLikeMidiFile, &MeasureMidi};

}  // namespace kelvaron
