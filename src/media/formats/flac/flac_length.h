// The length of a native FLAC stream: its STREAMINFO total, or where its
// frames end when the file holds fewer (FLAC in Ogg is the Ogg reader's).
#pragma once

#include <cstdint>
#include <optional>

#include "media/bounds.h"
#include "media/media_file.h"

namespace kelvaron {

// A FLAC stream at offset start: the samples its frames reach (a file cut
// short plays up to its last whole frame; an encoder that left the total 0
// is read from its frames), else the total samples of a legal STREAMINFO
// block (34 bytes, block sizes of 16 and more, a rate of at least
// kMinSampleRate). Nothing, with checkFrames set, when the frames must tell
// the length and were not found at the end: the encoder left the total 0,
// even frames of digital silence (a few bytes for up to the largest block)
// could not fill the file's bytes with that many samples, or the total
// leaves fewer than kThinBytesPerSecond to each second. Nothing, with
// checkFrames clear, for a damaged STREAMINFO: the frames' times would be
// counted at its rate.
std::optional<SampleCount> FlacLength(const MediaFile& file, std::int64_t start, bool& checkFrames);

}  // namespace kelvaron
