#include "media/formats/mpeg_audio/mpeg_audio_reader.h"

#include "media/container_head.h"
#include "media/media_headers.h"
#include "media/mp3_frames.h"

namespace kelvaron {
namespace {

// Frame sync and any layer but the reserved 0 (which ADTS AAC uses).
bool StartsWithFrame(const ReaderInput& input) {
    const auto stream = input.streamHead;
    return stream.size() >= 2 && stream[0] == 0xFF && (stream[1] & 0xE0) == 0xE0 &&
           (stream[1] & 0x06) != 0;
}

// The gapless length of a Xing or Info frame, else the frames counted.
ReaderAnswer MeasureFrames(const ReaderInput& input) {
    bool cutShort = false;
    if (const auto mp3 = Mp3GaplessLength(input.file, input.streamStart, cutShort)) {
        return ReaderAnswer::Length(RoundedMilliseconds(mp3->count, mp3->rate));
    }
    // No frame count to believe: the frames are counted.
    if (const auto mp3 = Mp3FrameLength(input.file, input.streamStart, input.file.Deadline())) {
        return ReaderAnswer::Length(RoundedMilliseconds(mp3->count, mp3->rate));
    }
    // libavformat too would take the frame count for the length.
    if (cutShort) {
        return ReaderAnswer::AskModule("mp3", true);
    }
    return ReaderAnswer::NotMine();
}

// No known signature: MPEG audio after bytes of junk is still found by its
// frames, before libavformat probes the content.
bool MayHideFrames(const ReaderInput& input) {
    return DemuxerForHead(input.head.data(), input.head.size()) == nullptr &&
           !StartsWithFrame(input);
}

ReaderAnswer MeasureFramesAfterJunk(const ReaderInput& input) {
    if (const auto mp3 = Mp3FrameLength(input.file, input.streamStart, input.file.Deadline())) {
        return ReaderAnswer::Length(RoundedMilliseconds(mp3->count, mp3->rate));
    }
    return ReaderAnswer::NotMine();
}

}  // namespace

const Reader kMpegAudioReader{"mpeg_audio", &StartsWithFrame, &MeasureFrames};
const Reader kMpegAudioScanReader{"mpeg_audio_scan", &MayHideFrames, &MeasureFramesAfterJunk};

}  // namespace kelvaron
