// The helper's records, read in pieces of any size: the same records, and the
// same verdict on a record too long, as when the bytes arrive at once; never
// more held than that limit and a piece. The first byte of the input sets the
// piece size and the limit.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "drops/probe_records.h"
#include "memory_bound.h"

namespace {

struct Read {
    std::vector<kelvaron::ProbeRecord> records;
    bool faulty = false;
};

Read ReadAll(std::string_view bytes, std::size_t piece, std::size_t limit) {
    kelvaron::ProbeRecordReader reader(limit);
    Read read;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        reader.Feed(bytes.substr(at, piece));
        // What a piece brought and at most a record's worth not ended yet.
        if (reader.Buffered() > limit + piece) {
            std::abort();
        }
        while (auto record = reader.Next()) {
            read.records.push_back(std::move(*record));
        }
    }
    read.faulty = reader.Faulty();
    return read;
}

bool Same(const kelvaron::ProbeRecord& a, const kelvaron::ProbeRecord& b) {
    return a.kind == b.kind && a.length.Raw() == b.length.Raw() && a.path == b.path &&
           a.timeLimit == b.timeLimit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    if (size == 0) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t limit = std::size_t{data[0]} * 16 + 1;
    const Read whole = ReadAll(bytes, bytes.size() + 1, limit);
    const Read pieces = ReadAll(bytes, std::size_t{data[0]} % 16 + 1, limit);
    if (whole.records.size() != pieces.records.size() || whole.faulty != pieces.faulty) {
        std::abort();
    }
    for (std::size_t i = 0; i < whole.records.size(); ++i) {
        if (!Same(whole.records[i], pieces.records[i]) || whole.records[i].length.Raw() < 0) {
            std::abort();
        }
    }
    return 0;
}
