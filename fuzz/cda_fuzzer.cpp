// The CD track file reader: never longer than a disc.
#include <cstdlib>
#include <span>

#include "media/formats/cda/cda_length.h"
#include "memory_bound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    const auto ms = kelvaron::CdaLengthMilliseconds(std::span<const std::uint8_t>(data, size));
    if (ms && (*ms < 0 || *ms > 100 * 60 * 1000)) {
        std::abort();
    }
    return 0;
}
