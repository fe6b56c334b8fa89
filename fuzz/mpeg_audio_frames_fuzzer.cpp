// The MPEG audio frame counter, from the start of the input and after its
// ID3v2 tags.
#include <cstdlib>

#include "media/formats/mpeg_audio/mpeg_audio_stream.h"
#include "memory_bound.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    auto& memory = kelvaron::fuzzing::TheFile();
    memory.Hold(data, size);
    const kelvaron::MediaFile file = memory.Open();
    for (const std::int64_t start : {std::int64_t{0}, kelvaron::Id3v2End(file)}) {
        const auto length = kelvaron::Mp3FrameLength(file, start);
        if (!length) {
            continue;
        }
        // Every counted frame takes 21 bytes at the least (layer III of
        // MPEG 2.5 at 8 kbit/s and 11 kHz) and plays at most 1152 samples at
        // 8 kHz, 144 ms; the last may be cut off.
        if (length->count < 0 || length->rate < 8000 ||
            kelvaron::RoundedMilliseconds(length->count, length->rate) >
                (static_cast<std::int64_t>(size) / 21 + 1) * 144) {
            std::abort();
        }
        kelvaron::RoundedMilliseconds(length->count, length->rate);
    }
    return 0;
}
