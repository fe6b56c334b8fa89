#include "media/formats/mpeg_audio/mpeg_audio_reader.h"

#include "media/bounds.h"
#include "media/bytes.h"
#include "media/container_head.h"
#include "media/formats/mp4/mp4_length.h"
#include "media/formats/mpeg_audio/mpeg_audio_stream.h"
#include "media/signature/media_signature.h"

namespace kelvaron {
namespace {

// Frame sync and any layer but the reserved 0 (which ADTS AAC uses).
bool StartsWithFrame(const ReaderInput& input) {
    const auto stream = input.streamHead;
    return stream.size() >= 2 && stream[0] == 0xFF && (stream[1] & 0xE0) == 0xE0 &&
           (stream[1] & 0x06) != 0;
}

ReaderAnswer Measured(const std::optional<SampleCount>& samples) {
    if (!samples) {
        return ReaderAnswer::NotMine();
    }
    return ReaderAnswer::Length(RoundedMilliseconds(samples->count, samples->rate));
}

// The gapless length of a Xing or Info frame that covers the stream, else
// the frames counted, part by part.
ReaderAnswer MeasureFrames(const ReaderInput& input) {
    if (const auto mp3 = Mp3GaplessLength(input.file, input.streamStart)) {
        return Measured(mp3);
    }
    return Measured(Mp3FrameLength(input.file, input.streamStart, true));
}

// No container shows and no frame starts the stream: MPEG audio may still
// follow bytes of junk. An old QuickTime movie with no "ftyp" (which the MP4
// row takes) holds MPEG audio chunks in its media data that are no stream of
// their own.
bool MayHideFrames(const ReaderInput& input) {
    return DemuxerForHead(input.head.data(), input.head.size()) == nullptr &&
           !StartsWithFrame(input) && !LooksLikeQuickTime(input.head, input.file.Size());
}

// The signature check first: a program, library, cursor, picture, archive or
// patterned fill holds runs of frame-like headers here and there, and is no
// media whatever they are. Else the frames, which must cover most of the file.
ReaderAnswer MeasureFramesAfterJunk(const ReaderInput& input) {
    if (!MayBeMedia(input.file.Bytes(0, kSignatureHeadBytes), input.path.native(),
                    input.file.Size())) {
        return ReaderAnswer::NotMedia();
    }
    return Measured(Mp3FrameLength(input.file, input.streamStart));
}

}  // namespace

const Reader kMpegAudioReader{"mpeg_audio", &StartsWithFrame, &MeasureFrames};
const Reader kMpegAudioScanReader{"mpeg_audio_scan", &MayHideFrames, &MeasureFramesAfterJunk};

}  // namespace kelvaron
