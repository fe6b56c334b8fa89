#include "media/formats/ogg/ogg_reader.h"

#include <cstring>

#include "media/ogg_length.h"

namespace kelvaron {
namespace {

bool LooksLikeOgg(const ReaderInput& input) {
    return input.head.size() >= 4 && std::memcmp(input.head.data(), "OggS", 4) == 0;
}

ReaderAnswer MeasureOgg(const ReaderInput& input) {
    if (const auto ms = OggLengthMilliseconds(input.file, input.file.Deadline())) {
        return ReaderAnswer::Length(*ms);
    }
    return ReaderAnswer::AskModule("ogg");
}

}  // namespace

const Reader kOggReader{"ogg", &LooksLikeOgg, &MeasureOgg};

}  // namespace kelvaron
