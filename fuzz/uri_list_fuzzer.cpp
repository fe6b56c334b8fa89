// The drop's URI-list decoding: only absolute local paths, none with a NUL.
#include <QByteArray>
#include <cstdlib>

#include "drops/uri_list.h"
#include "memory_bound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvaron::fuzzing::HeapBound bound;
    const QByteArray list(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const std::string& path : kelvaron::LocalPathsFromUriList(list)) {
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
