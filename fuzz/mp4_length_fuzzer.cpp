// The MP4 movie header reader against libavformat's mov demuxer on the same
// bytes.
#include "against_libavformat.h"
#include "media/mp4_length.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvaron::fuzzing::CheckAgainstLibavformat(data, size, "mov", kelvaron::Mp4LengthMilliseconds);
    return 0;
}
