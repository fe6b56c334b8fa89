// Lengths read straight from the headers of the commonest audio files.
//
// In: an open regular file. Out: the length its header states, as a count of
// samples at a rate, or nothing when the header does not state it exactly (the
// caller then asks libavformat). These few formats are read by hand because
// opening them through libavformat costs several times more, and because
// libavformat keeps an MP3's encoder delay and padding to itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "media/bounds.h"
#include "media/media_file.h"

namespace kelvaron {

// A RIFF WAVE file of PCM, float, A-law or mu-law samples at a rate of at
// least kMinSampleRate: its data chunk's size over the block size. A data
// size left unknown (0xFFFFFFFF, or beyond the end, as a writer to a pipe
// leaves it, or too small for a file beyond 4 GiB) runs to the end of the
// file.
std::optional<SampleCount> WavLength(const MediaFile& file);

// An AIFF file, or an AIFF-C file of uncompressed samples ("NONE"), of 8 to
// 32 bits a sample at a rate of at least kMinSampleRate: the sample frames
// its COMM chunk counts, when its chunks tile the FORM chunk and leave no
// doubt of what libavformat would state for it. Nothing for anything else
// (another compression, a count the file's bytes cannot hold, a count that
// leaves fewer than kThinBytesPerSecond to each second, a chunk that
// libavformat reads for more than its size), which libavformat measures.
std::optional<SampleCount> AiffLength(const MediaFile& file);

// A FLAC stream at offset start: the total samples of a legal STREAMINFO
// block (34 bytes, block sizes of 16 and more, a rate of at least
// kMinSampleRate). Nothing, with checkFrames set, when the frames must tell
// the length instead: the encoder left the total 0, even frames of digital
// silence (a few bytes for up to the largest block) could not fill the file's
// bytes with that many samples, or the total leaves fewer than
// kThinBytesPerSecond to each second. Nothing, with checkFrames clear, for a
// damaged STREAMINFO: the frames' times would be counted at its rate.
std::optional<SampleCount> FlacLength(const MediaFile& file, std::int64_t start, bool& checkFrames);

}  // namespace kelvaron
