#include "walk/descriptor_table.h"

#ifdef __linux__
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_THREAD__)
#define KELVARON_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELVARON_TSAN 1
#endif
#endif

namespace kelvaron {

bool UsePrivateDescriptorTable() noexcept {
#if defined(__linux__) && defined(SYS_close_range) && !defined(KELVARON_TSAN)
    // One call unshares the table and closes the range in the copy only.
    return ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_UNSHARE) == 0;
#else
    return false;
#endif
}

}  // namespace kelvaron
