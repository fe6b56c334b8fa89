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

// The offset just after the ID3v2 tags at the start of the file (0 without).
std::int64_t Id3v2End(const MediaFile& file);

// An MPEG layer III stream at offset start whose first frame holds a Xing or
// Info header with a frame count: the samples a gapless player plays, with
// the encoder delay and padding of a LAME tag removed. Nothing, with cutShort
// set, when the header counts more bytes than the file holds (a download cut
// short): its frame count is then not what plays.
std::optional<SampleCount> Mp3GaplessLength(const MediaFile& file, std::int64_t start,
                                            bool& cutShort);

// An ADTS AAC stream at offset start: 1024 samples a raw data block, counted
// over every frame header up to the end of the stream. Read by hand because
// libavformat gives ADTS packets no durations without decoding them (its
// parser leaves them open for HE-AAC), and its stated length is a bitrate
// estimate. A frame counts when it holds a raw data block (4 bytes even for
// silence) after its header. Nothing unless at least the first three frames
// (or all of a shorter file) are valid, or when the deadline passes.
std::optional<SampleCount> AdtsLength(const MediaFile& file, std::int64_t start,
                                      std::chrono::steady_clock::time_point deadline);

// The samples and rate of the ADTS frame whose header starts bytes; nothing
// when they do not start with one that holds a raw data block.
std::optional<SampleCount> AdtsFrameSamples(const std::uint8_t* bytes, std::size_t size);

}  // namespace kelvaron
