// The loadable module's one exported function: LinkedAvformatLengthMilliseconds
// behind the C interface of avformat_module_interface.h.
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "media/avformat/avformat_module_interface.h"
#include "media/avformat/media_avformat.h"
#include "media/media_file.h"

namespace kelvaron {
namespace {

int LengthMilliseconds(const KelvaronAvformatFile* request, const char* demuxer,
                       std::int64_t deadlineNs, int readPackets, std::int64_t* milliseconds) {
    // Nothing may unwind into the caller through C: whatever fails (memory
    // above all) measures nothing, as any failure of a probe does.
    try {
        // The caller keeps fd open for the call and closes it: read through
        // it as it is.
        auto file = MediaFile::Borrow(request->fd, request->size, request->stored_size);
        const std::chrono::steady_clock::time_point deadline{
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::nanoseconds(deadlineNs))};
        // The reads libavformat makes stop at the deadline too, as every read
        // of the measured file does.
        file.SetDeadline(deadline);
        const auto ms = LinkedAvformatLengthMilliseconds(file, std::filesystem::path(request->path),
                                                         demuxer, readPackets != 0);
        if (!ms) {
            return 0;
        }
        *milliseconds = *ms;
        return 1;
    } catch (...) {
        return 0;
    }
}

constexpr KelvaronAvformatInterface kInterface{KELVARON_AVFORMAT_INTERFACE_VERSION,
                                               &LengthMilliseconds};

}  // namespace
}  // namespace kelvaron

extern "C" const KelvaronAvformatInterface* kelvaron_avformat_interface(void) {
    return &kelvaron::kInterface;
}
