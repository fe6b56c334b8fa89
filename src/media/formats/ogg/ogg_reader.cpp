#include "media/formats/ogg/ogg_reader.h"

#include <cstring>

#include "media/formats/ogg/ogg_length.h"

namespace kelvaron {
namespace {

bool LooksLikeOgg(const ReaderInput& input) {
    return input.head.size() >= 4 && std::memcmp(input.head.data(), "OggS", 4) == 0;
}

// Vorbis, Opus and FLAC streams one after another, from their pages; streams
// side by side (video beside audio) and other codecs are libavformat's.
ReaderAnswer MeasureOgg(const ReaderInput& input) {
    if (const auto ms = OggLengthMilliseconds(input.file)) {
        return ReaderAnswer::Length(*ms);
    }
    return ReaderAnswer::AskModule("ogg");
}

}  // namespace

const Reader kOggReader{"ogg", &LooksLikeOgg, &MeasureOgg};

}  // namespace kelvaron
