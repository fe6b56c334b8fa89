#include "media/formats/matroska/matroska_reader.h"

#include "media/container_head.h"
#include "media/formats/matroska/matroska_length.h"

namespace kelvaron {
namespace {

bool LooksLikeMatroska(const ReaderInput& input) { return HeadShows(input.head, "matroska"); }

// The length its head states, for the layouts read by hand, or its Opus
// blocks' samples when it states none; the others are libavformat's.
ReaderAnswer MeasureMatroska(const ReaderInput& input) {
    if (const auto ms = MatroskaLengthMilliseconds(input.file)) {
        return ReaderAnswer::Length(*ms);
    }
    return ReaderAnswer::AskModule("matroska");
}

}  // namespace

const Reader kMatroskaReader{"matroska", &LooksLikeMatroska, &MeasureMatroska};

}  // namespace kelvaron
