#include "media/formats/asf/asf_reader.h"

#include "media/container_head.h"
#include "media/formats/asf/asf_length.h"

namespace kelvaron {
namespace {

bool LooksLikeAsf(const ReaderInput& input) { return HeadShows(input.head, "asf"); }

// The length its head states, for the layouts read by hand; the others are
// libavformat's.
ReaderAnswer MeasureAsf(const ReaderInput& input) {
    if (const auto ms = AsfLengthMilliseconds(input.file)) {
        return ReaderAnswer::Length(*ms);
    }
    return ReaderAnswer::AskModule("asf");
}

}  // namespace

const Reader kAsfReader{"asf", &LooksLikeAsf, &MeasureAsf};

}  // namespace kelvaron
