// The length of a RIFF WAVE file (or RF64/BW64, its 64-bit form) read from
// its chunks.
//
// In: an open regular file. Out: the samples its data chunk holds at the
// rate of its fmt chunk, or nothing when only a decoder would know them (the
// caller then asks libavformat). What plays is the first data chunk, as far
// as the file's bytes go: a player (and ffmpeg, sox) stops at its end, so a
// second WAV joined after it with cat is not heard.
#pragma once

#include <optional>

#include "media/bounds.h"
#include "media/media_file.h"

namespace kelvaron {

// Samples of a fixed number of bytes each (PCM, IEEE float, A-law, mu-law)
// count as the data chunk's size over the block size. Block codecs whose
// blocks each decode to a fixed number of samples (IMA and Microsoft ADPCM,
// GSM 6.10) count their whole blocks, or the fact chunk's sample count where
// it falls within the last block (the encoder's count without the padding
// of that block). A data size left unknown (0 in a recording never
// finalised, 0xFFFFFFFF from a writer to a pipe, one beyond the end of a file
// cut short, one too small for a file beyond 4 GiB) runs to the end of the
// file. Nothing for a rate below kMinSampleRate or any other codec.
std::optional<SampleCount> WavLength(const MediaFile& file);

}  // namespace kelvaron
