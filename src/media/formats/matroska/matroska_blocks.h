// The blocks of a Matroska or WebM file that holds one Opus track and states
// no Duration (a live recording, a browser's, a writer to a pipe).
//
// In: a window on the file and its head (where the first Cluster starts and
// the Segment ends, the track). Out: the nanoseconds its blocks play: the
// samples of their Opus frames, less the padding their groups discard at the
// end and the codec delay the decoder drops at the start, as a decoder plays
// them. The blocks' timestamps are not used: writers disagree on them (one
// shifts the first block by the codec delay, one does not; one states the
// start at 5 s), the samples do not. Nothing when a block is not the track's
// or its frames cannot be read. Clusters are walked by their element headers,
// blocks by their first bytes; a file cut short ends with its last whole
// block.
#pragma once

#include <cstdint>
#include <optional>

#include "media/file_window.h"
#include "media/formats/matroska/matroska_head.h"

namespace kelvaron::matroska {

std::optional<std::int64_t> OpusBlocksNanoseconds(FileWindow& window, const Head& head);

}  // namespace kelvaron::matroska
