#include "media/formats/avi/avi_reader.h"

#include "media/container_head.h"
#include "media/formats/avi/avi_length.h"

namespace kelvaron {
namespace {

bool LooksLikeAvi(const ReaderInput& input) { return HeadShows(input.head, "avi"); }

// The length libavformat would state, read by hand; every file the reader is
// not sure of is libavformat's.
ReaderAnswer MeasureAvi(const ReaderInput& input) {
    if (const auto ms = AviLengthMilliseconds(input.file)) {
        return ReaderAnswer::Length(*ms);
    }
    return ReaderAnswer::AskModule("avi");
}

}  // namespace

const Reader kAviReader{"avi", &LooksLikeAvi, &MeasureAvi};

}  // namespace kelvaron
