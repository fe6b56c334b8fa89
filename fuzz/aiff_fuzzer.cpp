// The AIFF header reader against libavformat on the same bytes: a length only
// at a rate a recording uses, only as many sample frames as the bytes hold.
#include <cstdlib>

#include "against_libavformat.h"
#include "media/formats/aiff/aiff_length.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvaron::fuzzing::CheckAgainstLibavformat(
        data, size, "aiff", [size](const kelvaron::MediaFile& file) -> std::optional<std::int64_t> {
            const auto length = kelvaron::AiffLength(file);
            if (!length) {
                return std::nullopt;
            }
            if (length->count <= 0 || length->rate < kelvaron::kMinSampleRate ||
                length->count > static_cast<std::int64_t>(size)) {
                std::abort();
            }
            return kelvaron::RoundedMilliseconds(length->count, length->rate);
        });
    return 0;
}
