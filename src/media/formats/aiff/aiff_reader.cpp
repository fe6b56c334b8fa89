/*
 * Claims a file by its first twelve bytes, then answers with the length its chunks state, or
 * passes it to the module when AiffLength declines.
 */
#include "media/formats/aiff/aiff_reader.h"

#include <cstring>

#include "media/bounds.h"
#include "media/formats/aiff/aiff_length.h"

namespace kelvaron {
namespace {

bool LooksLikeAiff(const ReaderInput& input) {
    const auto head = input.head;
    // The size test comes first so that no compare reads past a short head; bytes 4 to 7, the FORM
    // chunk's size, are left to AiffLength.
    return head.size() >= 12 && std::memcmp(head.data(), "FORM", 4) == 0 &&
           (std::memcmp(head.data() + 8, "AIFF", 4) == 0 ||
            std::memcmp(head.data() + 8, "AIFC", 4) == 0);
}

// The COMM chunk's sample frames; any other layout is libavformat's.
ReaderAnswer MeasureAiff(const ReaderInput& input) {
    if (const auto aiff = AiffLength(input.file)) {
        return ReaderAnswer::Length(RoundedMilliseconds(aiff->count, aiff->rate));
    }
    return ReaderAnswer::AskModule("aiff");
}

}  // namespace

const Reader kAiffReader{"aiff", &LooksLikeAiff, &MeasureAiff};

}  // namespace kelvaron
