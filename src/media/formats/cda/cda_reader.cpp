#include "media/formats/cda/cda_reader.h"

#include "media/formats/cda/cda_length.h"

namespace kelvaron {
namespace {

// Told by its name alone, before anything else: a .cda file is the stand-in
// of a track on an audio CD, whatever its bytes look like.
bool LooksLikeCda(const ReaderInput& input) { return HasCdaExtension(input.path); }

// Its own header's length, or 0 for one without a readable header.
ReaderAnswer MeasureCda(const ReaderInput& input) {
    if (const auto ms = CdaLengthMilliseconds(input.file.Bytes(0, 64))) {
        return ReaderAnswer::Length(*ms);
    }
    return ReaderAnswer::NotMedia();
}

}  // namespace

const Reader kCdaReader{"cda", &LooksLikeCda, &MeasureCda};

}  // namespace kelvaron
