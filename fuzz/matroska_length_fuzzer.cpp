// The Matroska head reader: whenever it gives a length, libavformat (linked
// in) must give the same for the same bytes.
#include <chrono>
#include <cstdlib>

#include "media/matroska_length.h"
#include "media/media_avformat.h"
#include "memory_bound.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    auto& memory = kelvaron::fuzzing::TheFile();
    memory.Hold(data, size);
    const kelvaron::MediaFile file = memory.Open();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto ms = kelvaron::MatroskaLengthMilliseconds(file, deadline);
    if (!ms) {
        return 0;
    }
    // A length is believed only when the bytes can hold it: 16 a second.
    if (*ms <= 0 || *ms / 1000 > static_cast<std::int64_t>(size) / 16) {
        std::abort();
    }
    if (kelvaron::LinkedAvformatLengthMilliseconds(file, memory.Link(0), "matroska", deadline) !=
        ms) {
        std::abort();
    }
    return 0;
}
