// The WAV header reader: a length only at a rate a recording uses.
#include <cstdlib>

#include "media/formats/wav/wav_length.h"
#include "memory_bound.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    auto& memory = kelvaron::fuzzing::TheFile();
    memory.Hold(data, size);
    const auto length = kelvaron::WavLength(memory.Open());
    if (length) {
        if (length->count < 0 || length->rate < kelvaron::kMinSampleRate) {
            std::abort();
        }
        kelvaron::RoundedMilliseconds(length->count, length->rate);
    }
    return 0;
}
