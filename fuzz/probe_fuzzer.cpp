// The whole probe, libavformat included, on a file in memory; the first byte
// of the input picks the file's name (CD track, MP3, raw streams, none).
#include <cstdlib>

#include "media/probe.h"
#include "memory_bound.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    if (size == 0) {
        return 0;
    }
    auto& memory = kelvaron::fuzzing::TheFile();
    memory.Hold(data + 1, size - 1);
    const kelvaron::Fixed4 length = kelvaron::ProbeMediaLength(memory.Link(data[0]));
    if (length.Raw() < 0 || length.Raw() % 10 != 0) {
        std::abort();
    }
    return 0;
}
