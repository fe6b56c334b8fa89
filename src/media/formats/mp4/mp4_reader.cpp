#include "media/formats/mp4/mp4_reader.h"

#include "media/container_head.h"
#include "media/formats/mp4/mp4_length.h"

namespace kelvaron {
namespace {

// A file type box, or the boxes an old QuickTime movie starts with.
bool LooksLikeMp4(const ReaderInput& input) {
    return HeadShows(input.head, "mov") || LooksLikeQuickTime(input.head, input.file.Size());
}

// The length its movie header states, for the layouts read by hand; none
// for a file cut off before its movie box; the others are libavformat's.
ReaderAnswer MeasureMp4(const ReaderInput& input) {
    if (const auto ms = Mp4LengthMilliseconds(input.file)) {
        return ReaderAnswer::Length(*ms);
    }
    if (Mp4MovieMissing(input.file)) {
        return ReaderAnswer::NotMedia();
    }
    return ReaderAnswer::AskModule("mov");
}

}  // namespace

const Reader kMp4Reader{"mp4", &LooksLikeMp4, &MeasureMp4};

}  // namespace kelvaron
