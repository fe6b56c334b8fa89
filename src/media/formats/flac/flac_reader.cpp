#include "media/formats/flac/flac_reader.h"

#include <cstring>

#include "media/bounds.h"
#include "media/formats/flac/flac_length.h"

namespace kelvaron {
namespace {

bool LooksLikeFlac(const ReaderInput& input) {
    return input.streamHead.size() >= 4 && std::memcmp(input.streamHead.data(), "fLaC", 4) == 0;
}

ReaderAnswer MeasureFlac(const ReaderInput& input) {
    bool checkFrames = false;
    if (const auto flac = FlacLength(input.file, input.streamStart, checkFrames)) {
        return ReaderAnswer::Length(RoundedMilliseconds(flac->count, flac->rate));
    }
    // A damaged STREAMINFO is final: libavformat would time the frames
    // at its rate (4 Hz made an hour and a half of half a second).
    if (!checkFrames) {
        return ReaderAnswer::NotMedia();
    }
    return ReaderAnswer::AskModule("flac", true);
}

}  // namespace

const Reader kFlacReader{"flac", &LooksLikeFlac, &MeasureFlac};

}  // namespace kelvaron
