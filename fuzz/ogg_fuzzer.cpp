// The Ogg page reader: headers, the first audio page and the last granule.
#include <cstdlib>

#include "media/formats/ogg/ogg_length.h"
#include "memory_bound.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    kelvaron::MediaFile file = kelvaron::fuzzing::HeldFile(data, size);
    const auto ms = kelvaron::OggLengthMilliseconds(file);
    // A length is believed only when the bytes can hold it: 16 a second.
    if (ms && (*ms < 0 || *ms / 1000 > static_cast<std::int64_t>(size) / 16)) {
        std::abort();
    }
    return 0;
}
