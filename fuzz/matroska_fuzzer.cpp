// The Matroska head reader against libavformat on the same bytes; the
// reading of Opus blocks, which libavformat times otherwise (it keeps the
// codec delay), within the bounds the bytes set.
#include <cstdlib>

#include "against_libavformat.h"
#include "media/formats/matroska/matroska_length.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvaron::fuzzing::CheckAgainstLibavformat(
        data, size, "matroska", [](const kelvaron::MediaFile& file) {
            return kelvaron::MatroskaStatedLengthMilliseconds(file);
        });
    const kelvaron::fuzzing::HeapBound bound;
    kelvaron::MediaFile file = kelvaron::fuzzing::HeldFile(data, size);
    const auto ms = kelvaron::MatroskaLengthMilliseconds(file);
    if (ms && (*ms < 0 || *ms / 1000 > static_cast<std::int64_t>(size) / 16)) {
        std::abort();
    }
    return 0;
}
