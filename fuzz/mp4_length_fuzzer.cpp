// The MP4 movie header reader against libavformat's mov demuxer on the same
// bytes.
#include "against_libavformat.h"
#include "media/formats/mp4/mp4_length.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader takes the deadline from the file.
    kelvaron::fuzzing::CheckAgainstLibavformat(
        data, size, "mov", [](const kelvaron::MediaFile& file, auto /*deadline*/) {
            return kelvaron::Mp4LengthMilliseconds(file);
        });
    return 0;
}
