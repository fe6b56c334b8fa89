// The helper's records, read in pieces of any size: the same records as when
// the bytes arrive at once. The first byte of the input sets the piece size.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "drops/probe_records.h"
#include "memory_bound.h"

namespace {

std::vector<kelvaron::ProbeRecord> ReadAll(std::string_view bytes, std::size_t piece) {
    kelvaron::ProbeRecordReader reader;
    std::vector<kelvaron::ProbeRecord> records;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        reader.Feed(bytes.substr(at, piece));
        while (auto record = reader.Next()) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

bool Same(const kelvaron::ProbeRecord& a, const kelvaron::ProbeRecord& b) {
    return a.kind == b.kind && a.length.Raw() == b.length.Raw() && a.path == b.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    if (size == 0) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto whole = ReadAll(bytes, bytes.size() + 1);
    const auto pieces = ReadAll(bytes, std::size_t{data[0]} % 16 + 1);
    if (whole.size() != pieces.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (!Same(whole[i], pieces[i]) || whole[i].length.Raw() < 0) {
            std::abort();
        }
    }
    return 0;
}
