// The ID3v2 skip and the Xing/Info/LAME reader behind it.
#include <cstdlib>

#include "media/formats/mpeg_audio/mpeg_audio_stream.h"
#include "memory_bound.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    auto& memory = kelvaron::fuzzing::TheFile();
    memory.Hold(data, size);
    const kelvaron::MediaFile file = memory.Open();
    const std::int64_t start = kelvaron::Id3v2End(file);
    if (start < 0) {
        std::abort();
    }
    const auto length = kelvaron::Mp3GaplessLength(file, start);
    if (length) {
        // Every counted frame needs bytes of the file (24 at the least).
        if (length->count < 0 || length->rate <= 0 ||
            length->count / 1152 > static_cast<std::int64_t>(size) / 24 + 1) {
            std::abort();
        }
        kelvaron::RoundedMilliseconds(length->count, length->rate);
    }
    return 0;
}
