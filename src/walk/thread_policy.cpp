#include "walk/thread_policy.h"

#ifdef __linux__
#include <sched.h>
#include <sys/prctl.h>
#endif

namespace kelvaron {

bool UsePrivateCredentials() noexcept {
#ifdef __linux__
    // Setting the keep-capabilities flag to what it is changes nothing but
    // commits a fresh copy of the credentials to this thread alone.
    const int keep = ::prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0);
    return keep >= 0 && ::prctl(PR_SET_KEEPCAPS, keep, 0, 0, 0) == 0;
#else
    return false;
#endif
}

bool UseBatchScheduling() noexcept {
#ifdef __linux__
    // On Linux the policy belongs to the calling thread, not its process.
    const sched_param none{};
    return ::sched_setscheduler(0, SCHED_BATCH, &none) == 0;
#else
    return false;
#endif
}

}  // namespace kelvaron
