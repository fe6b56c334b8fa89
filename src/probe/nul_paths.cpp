/*
 * Splits a byte stream into paths at NUL bytes. ReadNulPaths cuts each chunk it reads and passes
 * the pieces to PendingPath, which holds an unfinished path across reads and calls the matching
 * handler when it ends.
 */
#include "probe/nul_paths.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace kelvaron {
namespace {

// One path being assembled from the pieces the reads bring.
class PendingPath {
public:
    explicit PendingPath(const NulPathHandlers& handlers) : handlers_(handlers) {}

    void Append(std::string_view bytes) {
        if (overlong_) {
            return;
        }
        // Tested before appending, so path_ never exceeds the limit: 65,000 bytes held plus 600
        // more drops the path, while exactly 65,536 is kept.
        if (path_.size() + bytes.size() > kLongestInputPath) {
            overlong_ = true;
            std::string().swap(path_);  // the memory too, not only the size
            return;
        }
        path_.append(bytes);
    }

    void End() {
        if (overlong_) {
            handlers_.overlong();
        } else if (!path_.empty()) {
            handlers_.path(path_);
        }
        path_.clear();
        overlong_ = false;
    }

private:
    const NulPathHandlers& handlers_;
    std::string path_;
    bool overlong_ = false;
};

}  // namespace

int ReadNulPaths(int in, const NulPathHandlers& handlers, const std::function<bool()>& stop) {
    std::vector<char> buffer(64 * 1024);
    PendingPath pending(handlers);
    for (bool first = true;; first = false) {
        if (!first && handlers.beforeRead) {
            handlers.beforeRead();
        }
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Saved first, since the handler that End calls may change errno.
            const int failure = errno;
            pending.End();
            return failure;
        }
        if (n == 0) {
            break;
        }
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        for (std::size_t nul; (nul = chunk.find('\0')) != std::string_view::npos;) {
            pending.Append(chunk.substr(0, nul));
            chunk.remove_prefix(nul + 1);
            pending.End();
            // Nothing is pending here, but paths left in the chunk are dropped.
            if (stop && stop()) {
                return 0;
            }
        }
        // The tail without a NUL waits for the next read: "a\0bc" hands on "a" and keeps "bc".
        pending.Append(chunk);
    }
    pending.End();
    return 0;
}

}  // namespace kelvaron
