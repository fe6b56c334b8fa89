// The Standard MIDI File reader: tracks merged in time order.
#include <cstdlib>
#include <span>

#include "media/formats/midi/midi_length.h"
#include "memory_bound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    const std::span<const std::uint8_t> bytes(data, size);
    // The answer is not compared with the timing below; the call only has to return within the
    // heap bound.
    kelvaron::LooksLikeMidi(bytes);
    const auto timing = kelvaron::ReadMidiTiming(bytes);
    // Input that yields no timing passes; a longest silence of 500 against a length of 400 aborts,
    // equal values do not.
    if (timing && (timing->milliseconds < 0 || timing->longestSilence < 0 ||
                   timing->longestSilence > timing->milliseconds)) {
        std::abort();
    }
    return 0;
}
