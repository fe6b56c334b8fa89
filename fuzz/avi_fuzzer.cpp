// The AVI reader against libavformat opening the same bytes as "avi".
#include "against_libavformat.h"
#include "media/formats/avi/avi_length.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvaron::fuzzing::CheckAgainstLibavformat(
        data, size, "avi",
        [](const kelvaron::MediaFile& file) { return kelvaron::AviLengthMilliseconds(file); });
    return 0;
}
