// The length of an AIFF or AIFF-C file, read from its chunks.
//
// In: an open regular file. Out: the sample frames of its COMM chunk at its
// rate, or nothing when libavformat would read the file otherwise (the caller
// then asks it). What plays is the first FORM chunk: ffmpeg and sox stop at
// its end, so a second file joined after it with cat is not heard.
#pragma once

#include <optional>

#include "media/bounds.h"
#include "media/media_file.h"

namespace kelvaron {

// An AIFF file, or an AIFF-C file of uncompressed samples ("NONE"), of 8 to
// 32 bits a sample at a rate of at least kMinSampleRate: the sample frames
// its COMM chunk counts, when its chunks tile the FORM chunk and leave no
// doubt of what libavformat would state for it. Nothing for anything else
// (another compression, a count the file's bytes cannot hold, a count that
// leaves fewer than kThinBytesPerSecond to each second, a chunk that
// libavformat reads for more than its size), which libavformat measures.
std::optional<SampleCount> AiffLength(const MediaFile& file);

}  // namespace kelvaron
