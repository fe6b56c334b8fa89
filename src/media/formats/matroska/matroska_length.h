// The length of a Matroska or WebM file from the Duration of its Info element.
//
// In: an open regular file, read until its deadline. Out: the length in whole
// milliseconds that libavformat states for the file, for a file whose head it
// is sure libavformat reads alike: an EBML header of DocType "matroska" or
// "webm", a Segment of known size that the file holds whole, then before the
// first Cluster one Info with a TimecodeScale and a Duration, one Tracks with
// at least one video or audio track that plays, and only SeekHeads, Tags,
// Cues, Chapters, Attachments, Void and CRC-32 elements besides; SeekHead
// entries that point elsewhere lead to nothing but Tags, Cues, Chapters,
// Clusters or further SeekHeads. libavformat's demuxer sets no stream
// durations in Matroska, so its length is the Duration scaled by the
// TimecodeScale.
//
// A file of one Opus track and no Duration (as a browser records, as a writer
// to a pipe leaves it) measures from its blocks instead: from the first
// block's timestamp to the last block's end, less the codec delay, which
// libavformat's own reading of the packets keeps (matroska_blocks.h).
//
// Nothing for anything else (no Duration for other codecs; a Segment of
// unknown size; a damaged or unusual element; a file cut short;
// an Info, Tracks or Attachments that the SeekHead leads to; compressed or
// encrypted tracks; codecs whose headers libavformat interprets itself; a
// length that leaves so few bytes a second that libavformat would read the
// packets), which libavformat then measures.
//
// Read by hand, and not through libavformat, because measuring a file through
// libavformat first loads the FFmpeg module (40-50 ms for its 135 shared
// libraries, a third of the time of measuring 2,000 files): Matroska states its
// length in its first kilobytes, which this reads and checks.
#pragma once

#include <cstdint>
#include <optional>

#include "media/media_file.h"

namespace kelvaron {

std::optional<std::int64_t> MatroskaLengthMilliseconds(const MediaFile& file);

// The length from the Duration alone: what libavformat states for the file.
std::optional<std::int64_t> MatroskaStatedLengthMilliseconds(const MediaFile& file);

}  // namespace kelvaron
