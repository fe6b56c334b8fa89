#include "media/formats/wav/wav_reader.h"

#include <cstring>

#include "media/bounds.h"
#include "media/formats/wav/wav_length.h"

namespace kelvaron {
namespace {

// RIFF, or RF64 and BW64 (the 64-bit forms, from ffmpeg and broadcast
// recorders), of a WAVE.
bool LooksLikeWav(const ReaderInput& input) {
    const auto head = input.head;
    return head.size() >= 12 &&
           (std::memcmp(head.data(), "RIFF", 4) == 0 || std::memcmp(head.data(), "RF64", 4) == 0 ||
            std::memcmp(head.data(), "BW64", 4) == 0) &&
           std::memcmp(head.data() + 8, "WAVE", 4) == 0;
}

// The data chunk's samples; any other layout is libavformat's.
ReaderAnswer MeasureWav(const ReaderInput& input) {
    if (const auto wav = WavLength(input.file)) {
        return ReaderAnswer::Length(RoundedMilliseconds(wav->count, wav->rate));
    }
    return ReaderAnswer::AskModule("wav");
}

}  // namespace

const Reader kWavReader{"wav", &LooksLikeWav, &MeasureWav};

}  // namespace kelvaron
