// The Matroska head reader against libavformat on the same bytes.
#include "against_libavformat.h"
#include "media/matroska_length.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvaron::fuzzing::CheckAgainstLibavformat(data, size, "matroska",
                                               kelvaron::MatroskaLengthMilliseconds);
    return 0;
}
