// The AIFF header reader against libavformat itself: a length only at a rate
// a recording uses, only as many sample frames as the bytes hold, and only
// the length libavformat states for the same bytes.
#include <chrono>
#include <cstdlib>

#include "media/media_avformat.h"
#include "media/media_headers.h"
#include "memory_bound.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    auto& memory = kelvaron::fuzzing::TheFile();
    memory.Hold(data, size);
    const kelvaron::MediaFile file = memory.Open();
    const auto length = kelvaron::AiffLength(file);
    if (!length) {
        return 0;
    }
    if (length->count <= 0 || length->rate < kelvaron::kMinSampleRate ||
        length->count > static_cast<std::int64_t>(size)) {
        std::abort();
    }
    const auto stated = kelvaron::LinkedAvformatLengthMilliseconds(
        file, "input.aiff", "aiff", std::chrono::steady_clock::now() + std::chrono::seconds(20));
    if (!stated || *stated != kelvaron::RoundedMilliseconds(length->count, length->rate)) {
        std::abort();  // a length libavformat does not state
    }
    return 0;
}
