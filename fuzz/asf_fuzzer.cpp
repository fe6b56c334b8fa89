// The ASF header reader against libavformat opening the same bytes as "asf".
#include "against_libavformat.h"
#include "media/formats/asf/asf_length.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvaron::fuzzing::CheckAgainstLibavformat(
        data, size, "asf",
        [](const kelvaron::MediaFile& file) { return kelvaron::AsfLengthMilliseconds(file); });
    return 0;
}
