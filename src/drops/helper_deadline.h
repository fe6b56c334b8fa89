// When a measuring helper counts as hung.
//
// In: the helper's start and every record it sends, each with the time it was
// read. Out: the moment from which the helper is hung, should nothing more
// come. Two rules, whichever comes first: a helper that sends nothing at all
// for the silence limit is hung (a working helper sends a heartbeat at least
// once a second); and heartbeats prove it alive, not that it gets on, so a
// length or end record must come within the time limit of the measurement it
// waits for plus a margin. A heartbeat may carry that limit (it grows with the
// file's size); a plain one, or none, stands for the base limit. Only the
// first heartbeat after a record sets the limit, so no stream of heartbeats
// can put the deadline off for ever.
#pragma once

#include <chrono>
#include <optional>

namespace kelvaron {

struct HelperLimits {
    std::chrono::milliseconds silence{5'000};
    // The helper's own per-file limit for a file it names no limit for.
    std::chrono::milliseconds baseTimeLimit{20'000};
    std::chrono::milliseconds marginOverLimit{5'000};
};

class HelperDeadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit HelperDeadline(HelperLimits limits = {}) : limits_(limits) {}

    // A helper started at now, with nothing received yet.
    void Started(Clock::time_point now) { Progress(now); }
    void Heartbeat(Clock::time_point now, std::optional<std::chrono::seconds> timeLimit);
    // A length record or the end of a dropped path's records.
    void Progress(Clock::time_point now);

    // From this moment on the helper is hung, unless something comes first.
    Clock::time_point HungAt() const { return std::min(silentAt_, stuckAt_); }

private:
    HelperLimits limits_;
    Clock::time_point silentAt_{};
    Clock::time_point stuckAt_{};
    bool limitTaken_ = false;
};

}  // namespace kelvaron
