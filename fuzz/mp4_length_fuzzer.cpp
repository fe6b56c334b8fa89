// The MP4 movie header reader against libavformat's mov demuxer on the same
// bytes: whenever the reader gives a length, the FFmpeg module (linked in
// here) gives the same one.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "media/media_avformat.h"
#include "media/mp4_length.h"
#include "memory_bound.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    auto& memory = kelvaron::fuzzing::TheFile();
    memory.Hold(data, size);
    const kelvaron::MediaFile file = memory.Open();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto ms = kelvaron::Mp4LengthMilliseconds(file, deadline);
    if (!ms) {
        return 0;
    }
    // A length is believed only when the bytes can hold it: 16 a second.
    if (*ms <= 0 || *ms / 1000 > static_cast<std::int64_t>(size) / 16) {
        std::abort();
    }
    const auto module = kelvaron::AvformatLengthMilliseconds(file, memory.Link(0), "mov", deadline);
    if (module != ms) {
        std::fprintf(stderr, "reader %lld ms, module %lld ms\n", static_cast<long long>(*ms),
                     module ? static_cast<long long>(*module) : -1LL);
        std::abort();
    }
    return 0;
}
