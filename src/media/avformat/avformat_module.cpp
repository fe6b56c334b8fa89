// AvformatLengthMilliseconds of media_avformat.h: the call forwarded to the
// FFmpeg module's table, which the first call loads.
#include "media/avformat/media_avformat.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "media/avformat/avformat_module_file.h"
#include "media/avformat/avformat_module_interface.h"

namespace kelvaron {
namespace {

// One line on stderr, written at once so that it cannot interleave with the
// lines of another thread or process: the window passes its helper's stderr
// on as it comes.
void ReportUnavailable(const std::string& why) {
    std::string line = std::string(program_invocation_short_name) + ": " + why +
                       "; files that only FFmpeg reads measure 0";
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    line += '\n';
    const char* at = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, at, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The module's table, looked for on the first call only (a function-local
// static is initialised once, other threads waiting for it); nullptr when it
// cannot be had.
const KelvaronAvformatInterface* LoadedInterface() {
    static const KelvaronAvformatInterface* const loaded = [] {
        const AvformatInterfaceFound found = FindAvformatInterface();
        if (found.interface == nullptr) {
            ReportUnavailable(found.failure);
        }
        return found.interface;
    }();
    return loaded;
}

}  // namespace

std::optional<std::int64_t> AvformatLengthMilliseconds(const MediaFile& file,
                                                       const std::filesystem::path& path,
                                                       const char* demuxer, bool readPackets) {
    const KelvaronAvformatInterface* module = LoadedInterface();
    if (module == nullptr) {
        return std::nullopt;
    }
    const KelvaronAvformatFile request{file.Descriptor(), file.Size(), file.StoredSize(),
                                       path.c_str()};
    const std::int64_t deadlineNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(file.Deadline().time_since_epoch())
            .count();
    std::int64_t milliseconds = 0;
    if (module->length_milliseconds(&request, demuxer, deadlineNs, readPackets ? 1 : 0,
                                    &milliseconds) == 0) {
        return std::nullopt;
    }
    return milliseconds;
}

}  // namespace kelvaron
