// The FLAC reader: a total, or the samples its last frames reach, only as
// many as the bytes can hold.
#include <cstdlib>

#include "media/formats/flac/flac_length.h"
#include "memory_bound.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    auto& memory = kelvaron::fuzzing::TheFile();
    memory.Hold(data, size);
    bool overstated = false;
    const auto length = kelvaron::FlacLength(memory.Open(), 0, overstated);
    if (length) {
        // Frames of at least 10 bytes of at most 65535 samples, and the last
        // frame's own.
        if (overstated || length->rate < kelvaron::kMinSampleRate ||
            length->count > (static_cast<std::int64_t>(size) / 10 + 2) * 65535) {
            std::abort();
        }
        kelvaron::RoundedMilliseconds(length->count, length->rate);
    }
    return 0;
}
