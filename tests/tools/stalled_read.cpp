// Loaded into kelvaron-probe by its tests (LD_PRELOAD): a read of a file whose
// name holds "stalled-read" never returns, as on a stalled network or FUSE
// file system, with no privileges needed to make one.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

bool Stalled(int fd) {
    char link[64];
    char target[PATH_MAX];
    // The calling thread's own table: a worker of the probe may have one.
    std::snprintf(link, sizeof link, "/proc/thread-self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) {
        return false;
    }
    target[n] = '\0';
    return std::strstr(target, "stalled-read") != nullptr;
}

[[noreturn]] void Stall() {
    while (true) {
        ::pause();
    }
}

using Pread = ssize_t (*)(int, void*, size_t, off_t);
using Read = ssize_t (*)(int, void*, size_t);

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto next = reinterpret_cast<Pread>(::dlsym(RTLD_NEXT, "pread"));
    if (Stalled(fd)) {
        Stall();
    }
    return next(fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    static const auto next = reinterpret_cast<Pread>(::dlsym(RTLD_NEXT, "pread64"));
    if (Stalled(fd)) {
        Stall();
    }
    return next(fd, buffer, count, offset);
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static const auto next = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    if (Stalled(fd)) {
        Stall();
    }
    return next(fd, buffer, count);
}
