// The head of a Matroska or WebM file: the EBML header, the Segment and its
// elements up to the first Cluster, read and checked as libavformat's
// matroska_read_header reads them before it follows the SeekHead.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "media/formats/matroska/matroska_ebml.h"

namespace kelvaron::matroska {

// Elements of the head, and tracks and attached files (each a stream), that
// this reader reads before it gives up.
constexpr int kMaxElements = 20'000;
constexpr int kMaxStreams = 64;

struct SeekEntry {
    std::uint64_t id = 0;
    std::uint64_t position = 0;
};

// The one track of a file that holds nothing but Opus audio.
struct OpusTrack {
    std::uint64_t number = 0;
    std::uint64_t codecDelay = 0;  // in nanoseconds
};

// What the head says, as far as the length goes.
struct Head {
    std::int64_t segmentStart = 0;  // of the Segment's contents
    std::int64_t segmentEnd = 0;    // of its contents, or of the file when it holds less
    bool segmentWhole = true;       // its size is known, and the file holds it all
    std::int64_t firstCluster = 0;
    std::uint64_t timeScale = 1'000'000;
    bool stated = false;  // Info holds one TimecodeScale and one Duration
    double duration = 0;
    bool plays = false;
    std::optional<OpusTrack> opus;
    std::vector<SeekEntry> entries;
    std::vector<std::pair<std::uint32_t, std::int64_t>> parsed;  // level-1 elements read
};

enum class Outcome { kRead, kRefused, kShort };

// Reads the head from bytes (the file from its start) into head: short when
// it wanted bytes of the file past those held, refused when libavformat's
// reading of it is not repeated here.
Outcome ReadHead(Bytes& bytes, std::int64_t fileSize, Head& head);

// Appends the entries of a SeekHead that Sound accepted, with libavformat's
// defaults for a missing ID (0) or position (all ones: none).
void AddEntries(Bytes& bytes, const Element& seekHead, std::vector<SeekEntry>& entries);

}  // namespace kelvaron::matroska
