#include "media/formats/adts/adts_reader.h"

#include "media/formats/adts/adts_frames.h"

namespace kelvaron {
namespace {

// An ADTS frame's sync and layer 0 (MPEG audio has a layer of 1 to 3).
bool LooksLikeAdts(const ReaderInput& input) {
    const auto stream = input.streamHead;
    return stream.size() >= 2 && stream[0] == 0xFF && (stream[1] & 0xF6) == 0xF0;
}

// Frames that do not hold up are left to the readers after this one.
ReaderAnswer MeasureAdts(const ReaderInput& input) {
    if (const auto adts = AdtsLength(input.file, input.streamStart)) {
        return ReaderAnswer::Length(RoundedMilliseconds(adts->count, adts->rate));
    }
    return ReaderAnswer::NotMine();
}

}  // namespace

const Reader kAdtsReader{"adts", &LooksLikeAdts, &MeasureAdts};

}  // namespace kelvaron
