// The Matroska head reader against libavformat on the same bytes; the
// reading of Opus blocks, which libavformat times otherwise (it keeps the
// codec delay), within the bounds the bytes set.
#include <chrono>
#include <cstdlib>

#include "against_libavformat.h"
#include "media/formats/matroska/matroska_length.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvaron::fuzzing::CheckAgainstLibavformat(
        data, size, "matroska", [](const kelvaron::MediaFile& file) {
            return kelvaron::MatroskaStatedLengthMilliseconds(file);
        });
    const kelvaron::fuzzing::HeapBound bound;
    auto& memory = kelvaron::fuzzing::TheFile();
    memory.Hold(data, size);
    kelvaron::MediaFile file = memory.Open();
    file.SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    const auto ms = kelvaron::MatroskaLengthMilliseconds(file);
    if (ms && (*ms < 0 || *ms / 1000 > static_cast<std::int64_t>(size) / 16)) {
        std::abort();
    }
    return 0;
}
