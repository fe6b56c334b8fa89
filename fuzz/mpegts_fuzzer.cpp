// The transport stream scan: packet layout, program tables, PES timestamps
// and the audio frames of each PES packet.
#include <cstdlib>

#include "media/formats/mpegts/mpeg_ts.h"
#include "memory_bound.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    kelvaron::MediaFile file = kelvaron::fuzzing::HeldFile(data, size);
    const bool looks = kelvaron::LooksLikeMpegTs(file);
    const auto ms = kelvaron::MpegTsLengthMilliseconds(file);
    // A length only for transport packets, and only when the bytes can hold
    // it: 16 a second.
    if (ms && (!looks || *ms <= 0 || *ms / 1000 > static_cast<std::int64_t>(size) / 16)) {
        std::abort();
    }
    return 0;
}
