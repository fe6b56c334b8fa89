// The ADTS frame walk: every counted frame holds a header and a raw data block.
#include <cstdlib>

#include "media/formats/adts/adts_frames.h"
#include "memory_bound.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    auto& memory = kelvaron::fuzzing::TheFile();
    memory.Hold(data, size);
    const auto length = kelvaron::AdtsLength(memory.Open(), 0);
    // The most samples a byte: four raw data blocks of 4 bytes, 4096 samples in 23.
    if (length &&
        (length->rate <= 0 || length->count > static_cast<std::int64_t>(size) * 4096 / 23 + 4096)) {
        std::abort();
    }
    kelvaron::AdtsFrameSamples(data, size);
    return 0;
}
