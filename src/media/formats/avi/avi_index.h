// The index of an AVI file as libavformat 5.1's "avi" demuxer loads it: the
// OpenDML indexes (indx, and the ix## chunks they point to) met in the
// header, else the idx1 chunk after the movi list. Out: for each stream what
// the index entries libavformat keeps add up to, which it uses to estimate
// the bitrate of a stream whose header states none. Nothing when this code
// is not sure it keeps the same entries (an index cut short or damaged, an
// index chunk met before its stream's format, more entries than libavformat's
// allocation limit lets it hold).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "media/file_window.h"
#include "media/formats/avi/avi_header.h"

namespace kelvaron::avi {

struct StreamIndex {
    std::int64_t entries = 0;
    std::int64_t bytes = 0;  // the sizes of the entries kept
    std::int64_t firstTick = 0;
    std::int64_t lastTick = 0;
};

std::optional<std::vector<StreamIndex>> ReadIndex(FileWindow& window, const Header& header);

// The bitrate libavformat estimates from the index for a stream whose header
// states none, when the index covers the file; 0 when it would estimate none.
std::int64_t IndexBitRate(const Stream& stream, const StreamIndex& index);

}  // namespace kelvaron::avi
