#include "drops/helper_deadline.h"

namespace kelvaron {

void HelperDeadline::Heartbeat(Clock::time_point now,
                               std::optional<std::chrono::seconds> timeLimit) {
    silentAt_ = now + limits_.silence;
    if (timeLimit && !limitTaken_) {
        // The measurement began before this heartbeat, so its record is due
        // by now + its limit at the latest.
        limitTaken_ = true;
        stuckAt_ = std::max(stuckAt_, now + *timeLimit + limits_.marginOverLimit);
    }
}

void HelperDeadline::Progress(Clock::time_point now) {
    silentAt_ = now + limits_.silence;
    stuckAt_ = now + limits_.baseTimeLimit + limits_.marginOverLimit;
    limitTaken_ = false;
}

}  // namespace kelvaron
