// The MP4 movie header reader against libavformat's mov demuxer on the same
// bytes: the length it states, and no length at all for a file it finds cut
// off before its movie box.
#include <cstdlib>

#include "against_libavformat.h"
#include "media/formats/mp4/mp4_length.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvaron::fuzzing::CheckAgainstLibavformat(
        data, size, "mov",
        [](const kelvaron::MediaFile& file) { return kelvaron::Mp4LengthMilliseconds(file); });
    const kelvaron::fuzzing::HeapBound bound;
    auto& memory = kelvaron::fuzzing::TheFile();
    const kelvaron::MediaFile file = memory.Open();
    if (kelvaron::Mp4MovieMissing(file)) {
        const auto stated = kelvaron::LinkedAvformatLengthMilliseconds(file, memory.Link(0), "mov");
        if (stated.value_or(0) != 0) {
            std::abort();
        }
    }
    return 0;
}
