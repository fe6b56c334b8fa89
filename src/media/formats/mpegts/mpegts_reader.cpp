#include "media/formats/mpegts/mpegts_reader.h"

#include "media/formats/mpegts/mpeg_ts.h"

namespace kelvaron {
namespace {

// A sync byte where a 188-byte packet (0) or a 192-byte one with its 4-byte
// time code (4) starts.
bool LooksLikeTs(const ReaderInput& input) {
    const auto head = input.head;
    return !head.empty() && (head[0] == 0x47 || (head.size() > 4 && head[4] == 0x47));
}

ReaderAnswer MeasureTs(const ReaderInput& input) {
    if (!LooksLikeMpegTs(input.file)) {
        return ReaderAnswer::NotMine();
    }
    if (const auto ms = MpegTsLengthMilliseconds(input.file)) {
        return ReaderAnswer::Length(*ms);
    }
    // Probed: libavformat named "mpegts" does not find 192-byte packets.
    return ReaderAnswer::AskModule(nullptr);
}

}  // namespace

const Reader kMpegTsReader{"mpegts", &LooksLikeTs, &MeasureTs};

}  // namespace kelvaron
