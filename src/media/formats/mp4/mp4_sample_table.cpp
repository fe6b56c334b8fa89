/*
 * Reads an MP4 track's sample table into a Track and then works out how many bytes its samples
 * take up. ReadSampleTable sends each child box to a reader that checks its layout and limits, and
 * stores what is needed later. SampleBytes then joins the chunk runs, sample sizes and chunk
 * offsets those readers left in the Track, so it has to run after them. A box that is absent goes
 * unnoticed until SampleBytes, since the boxes may come in varying order. A false return can leave
 * the Track partly filled.
 */
#include "media/formats/mp4/mp4_boxes.h"

namespace kelvaron::mp4 {
namespace {

// A full box's table: version and flags, a count, then count entries of
// entrySize bytes filling the rest.
std::optional<std::uint32_t> TableCount(Bytes body, std::size_t header, std::size_t entrySize) {
    if (body.size() < header) {
        return std::nullopt;
    }
    // The count is the last 4 bytes of the header, so a header of 8 has it at byte 4.
    const std::uint32_t count = Be32(body, header - 4);
    // The size must match exactly: 2 entries of 8 bytes after a header of 8 need a body of 24.
    // This is what lets the callers read every entry without further bounds checks.
    if (count == 0 || count > kMaxSamples || (body.size() - header) != count * entrySize) {
        return std::nullopt;
    }
    return count;
}

// The decoding times: runs of samples of one delta each.
bool ReadSampleTimes(Track& track, Bytes b) {
    track.stts = true;
    const auto count = TableCount(b, 8, 8);
    if (!count) {
        return false;
    }
    // True only for a single run whose delta is 1. The count is at least 1 here, so the first
    // entry's delta at byte 12 exists.
    track.everySampleOneTick = *count == 1 && Be32(b, 12) == 1;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t samples = Be32(b, 8 + 8 * std::size_t{i});
        const std::uint64_t delta = Be32(b, 12 + 8 * std::size_t{i});
        // libavformat takes a larger delta for a negative one and
        // corrects the times around it.
        if (delta >= (1u << 31)) {
            return false;
        }
        track.samples += samples;
        track.timedDuration += samples * delta;
        // Checked after every run, so that a bad table stops at the run that passes the limit.
        if (track.samples > (Chunked(track) ? kMaxChunkedSamples : kMaxSamples)) {
            return false;
        }
    }
    return true;
}

// The samples of each chunk: runs from chunk 1 on, each from a later chunk than
// the last, all of the one sample description.
bool ReadChunkRuns(Track& track, Bytes b) {
    const auto count = TableCount(b, 8, 12);
    if (!count) {
        return false;
    }
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::size_t at = 8 + 12 * std::size_t{i};
        const std::uint32_t first = Be32(b, at);
        const std::uint32_t perChunk = Be32(b, at + 4);
        const bool follows =
            track.chunkRuns.empty() ? first == 1 : first > track.chunkRuns.back()[0];
        const std::uint64_t most = Chunked(track) ? kMaxChunkedSamples : kMaxSamples;
        // Runs {1, 10} and {4, 5} give chunks 1 to 3 ten samples each and chunk 4 onwards five.
        // Whether the last run starts at a chunk that exists is left to SampleBytes, as the
        // offsets may not have been read yet.
        if (!follows || perChunk < 1 || perChunk > most || Be32(b, at + 8) != 1) {
            return false;
        }
        track.chunkRuns.push_back({first, perChunk});
    }
    return true;
}

// The sample sizes: one size for all, or one for each sample.
bool ReadSampleSizes(Track& track, Bytes b) {
    track.stsz = true;
    if (b.size() < 12) {
        return false;
    }
    track.fixedSize = Be32(b, 4);
    track.sizedSamples = Be32(b, 8);
    // The larger sample limit needs one nonzero fixed size; a table of separate sizes keeps to
    // kMaxSamples.
    const bool chunked =
        Chunked(track) && track.fixedSize != 0 && track.fixedSize <= kMaxChunkedSampleBytes;
    // With a fixed size the body ends after its 12 bytes of header; otherwise 4 bytes follow for
    // each sample.
    if (track.sizedSamples == 0 ||
        track.sizedSamples > (chunked ? kMaxChunkedSamples : kMaxSamples) ||
        track.fixedSize > 0x3FFFFFFF ||
        b.size() - 12 != (track.fixedSize != 0 ? 0 : track.sizedSamples * 4)) {
        return false;
    }
    if (track.fixedSize == 0) {
        track.sizes.reserve(track.sizedSamples);
        for (std::size_t i = 0; i < track.sizedSamples; ++i) {
            const std::uint32_t size = Be32(b, 12 + 4 * i);
            if (size > 0x3FFFFFFF) {
                return false;
            }
            track.sizes.push_back(size);
        }
    }
    return true;
}

// The chunk offsets, of width bytes each (4 or 8).
bool ReadChunkOffsets(Track& track, Bytes b, std::size_t width) {
    track.chunksSeen = true;
    const auto count = TableCount(b, 8, width);
    if (!count) {
        return false;
    }
    for (std::size_t i = 0; i < *count; ++i) {
        const std::uint64_t offset =
            width == 4 ? std::uint64_t{Be32(b, 8 + 4 * i)} : Be64(b, 8 + 8 * i);
        // The bound keeps the offset positive when SampleBytes casts it to a signed number.
        if (offset > (std::uint64_t{1} << 62)) {
            return false;
        }
        track.chunkOffsets.push_back(offset);
    }
    return true;
}

// Offsets of presentation times, none negative: no shift of the decoding
// times.
bool ReadCompositionOffsets(Track& track, Bytes b) {
    track.ctts = true;
    const auto count = TableCount(b, 8, 8);
    if (!count) {
        return false;
    }
    for (std::size_t i = 0; i < *count; ++i) {
        const std::uint32_t samples = Be32(b, 8 + 8 * i);
        const std::uint32_t offset = Be32(b, 12 + 8 * i);
        // The entries are checked but not stored. A negative offset read as unsigned has its top
        // bit set, so this bound refuses it too.
        if (samples < 1 || samples > kMaxSamples || offset >= (1u << 28)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The flags also guard against duplicates: a second stts, for example, matches no branch and
// reaches the final else, which refuses the table. The Track must therefore come in with these
// flags and lists unset.
bool ReadSampleTable(Track& track, Bytes body) {
    const auto children = Children(body);
    if (!children || children->empty() || children->front().type != Tag("stsd")) {
        return false;
    }
    for (const Box& box : *children) {
        const Bytes b = box.body;
        if (box.type == Tag("stsd")) {
            if (!ReadSampleDescription(track, b)) {
                return false;
            }
        } else if (box.type == Tag("stts") && !track.stts) {
            if (!ReadSampleTimes(track, b)) {
                return false;
            }
        } else if (box.type == Tag("stsc") && track.chunkRuns.empty()) {
            if (!ReadChunkRuns(track, b)) {
                return false;
            }
        } else if (box.type == Tag("stsz") && !track.stsz) {
            if (!ReadSampleSizes(track, b)) {
                return false;
            }
        } else if ((box.type == Tag("stco") || box.type == Tag("co64")) && !track.chunksSeen) {
            if (!ReadChunkOffsets(track, b, box.type == Tag("stco") ? 4 : 8)) {
                return false;
            }
        } else if (box.type == Tag("stss") && !track.stss) {
            track.stss = true;
            // The count is widened before the multiplication so that a huge one cannot wrap. A
            // count of 0 passes with a body of 8 bytes.
            if (b.size() < 8 || b.size() - 8 != std::size_t{Be32(b, 4)} * 4) {
                return false;
            }
        } else if (box.type == Tag("ctts") && !track.ctts) {
            if (!ReadCompositionOffsets(track, b)) {
                return false;
            }
        } else if (box.type == Tag("sgpd") && !track.sgpd) {
            track.sgpd = true;
            if (b.size() < 8 || Be32(b, 4) == Tag("sync")) {
                return false;
            }
        } else if (box.type == Tag("sbgp") && !track.sbgp) {
            track.sbgp = true;
            if (b.size() < 8 || Be32(b, 4) == Tag("sync") || Be32(b, 4) == Tag("rap ")) {
                return false;
            }
        } else if (box.type == Tag("sdtp") && !track.sdtp) {
            track.sdtp = true;
            if (b.size() < 4) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// Walks the chunks in file order, giving each the sample count of its run, and returns the sum of
// their bytes, or nothing when the tables disagree.
std::optional<std::int64_t> SampleBytes(const Track& track, std::int64_t fileSize) {
    if (!track.stts || track.chunkRuns.empty() || !track.stsz || track.chunkOffsets.empty() ||
        track.samples != track.sizedSamples) {
        return std::nullopt;
    }
    const std::uint64_t chunks = track.chunkOffsets.size();
    if (track.chunkRuns.back()[0] > chunks) {
        return std::nullopt;
    }
    std::uint64_t sample = 0;
    std::int64_t total = 0;
    std::size_t run = 0;
    for (std::uint64_t chunk = 0; chunk < chunks; ++chunk) {
        // Runs number chunks from 1 while this loop counts from 0, so a run starting at chunk 4
        // takes over when chunk is 3.
        while (run + 1 < track.chunkRuns.size() && chunk + 1 >= track.chunkRuns[run + 1][0]) {
            ++run;
        }
        const std::uint64_t count = track.chunkRuns[run][1];
        // Also keeps the index into sizes below within the list.
        if (sample + count > track.sizedSamples) {
            return std::nullopt;
        }
        std::int64_t bytes = 0;
        if (track.fixedSize != 0) {
            bytes = static_cast<std::int64_t>(count * track.fixedSize);
        } else {
            for (std::uint64_t i = 0; i < count; ++i) {
                bytes += track.sizes[sample + i];
            }
        }
        sample += count;
        const auto offset = static_cast<std::int64_t>(track.chunkOffsets[chunk]);
        // Comparing with the space left after offset avoids a sum that could overflow.
        if (offset > fileSize || bytes > fileSize - offset) {
            return std::nullopt;
        }
        total += bytes;
    }
    // Chunks may overlap and each still fit: three of 400 bytes at offset 0 of a 1000-byte file
    // total 1200, and are refused here. Samples left over after the last chunk are refused too.
    if (sample != track.sizedSamples || total > fileSize) {
        return std::nullopt;
    }
    return total;
}

}  // namespace kelvaron::mp4
