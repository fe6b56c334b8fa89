// The body the fuzz targets of the readers that take a container's head in
// libavformat's place share: whenever the reader gives a length for the
// input, it is one the bytes can hold (16 a second), and libavformat (linked
// into the fuzz build) opening the same bytes as demuxer gives that very
// length.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "media/avformat/media_avformat.h"
#include "memory_bound.h"
#include "memory_file.h"

namespace kelvaron::fuzzing {

// read(const MediaFile&) -> std::optional<std::int64_t> milliseconds; the
// reader takes its deadline from the file.
template <typename Read>
void CheckAgainstLibavformat(const std::uint8_t* data, std::size_t size, const char* demuxer,
                             Read read) {
    const HeapBound bound;
    auto& memory = TheFile();
    memory.Hold(data, size);
    MediaFile file = memory.Open();
    file.SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    const std::optional<std::int64_t> ms = read(file);
    if (!ms) {
        return;
    }
    if (*ms < 0 || *ms / 1000 > static_cast<std::int64_t>(size) / 16) {
        std::abort();
    }
    const auto stated = LinkedAvformatLengthMilliseconds(file, memory.Link(0), demuxer);
    if (stated != ms) {
        std::fprintf(stderr, "reader %lld ms, libavformat %lld ms\n", static_cast<long long>(*ms),
                     stated ? static_cast<long long>(*stated) : -1LL);
        std::abort();
    }
}

}  // namespace kelvaron::fuzzing
