// How a drop goes on when its measuring helper ends too early.
//
// In: the number of dropped paths, then what the helpers do: each start, each
// record, each end before every path is measured (a crash, an exit, a kill as
// hung or faulty), with the times. Out: what to start next (from which dropped
// path, leaving out how many of its paths, on all cores or one file at a
// time) and what a helper's end costs. A helper that ends having measured
// something is resumed after its last record, one file at a time, so that the
// next helper to end without a record names the file that ends it: that file
// measures 0 and the drop goes on, on all cores. A dropped path whose helpers
// keep ending with nothing measured is given up (the rest of it measures 0)
// after kNoProgressInARow of them, or before helpers that never answer at all
// would have cost it more than kSilentBudget.
#pragma once

#include <chrono>
#include <cstddef>

namespace kelvaron {

class RetryPolicy {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kNoProgressInARow = 4;
    static constexpr std::chrono::seconds kSilentBudget{15};

    struct Launch {
        std::size_t firstPath = 0;  // the dropped paths from this one on
        std::size_t skip = 0;       // accounted paths of firstPath already done
        bool oneFileAtATime = false;
    };
    // What a helper's early end leads to, before the next start.
    enum class Outcome {
        Resume,            // start again from where the records ended
        FileMeasuresZero,  // the file after the last record ends helpers: it counts 0
        PathGivenUp,       // the rest of the dropped path counts 0
    };

    // silenceLimit: how long a helper that sends nothing lives before it is
    // killed as hung; a path's silent helpers stop before it would exceed
    // kSilentBudget.
    RetryPolicy(std::size_t droppedPaths, Clock::duration silenceLimit);

    Launch Next() const;
    void Started(Clock::time_point now);
    // Any whole record, a heartbeat too: the helper answers.
    void Heard() { heard_ = true; }
    // A length record of the current dropped path.
    void Accounted() { ++accounted_; }
    // The end record of the current dropped path.
    void PathEnded();
    // The helper ended with paths left. Done() may be true afterwards.
    Outcome HelperEnded(Clock::time_point now);
    bool Done() const { return pathsDone_ == droppedPaths_; }

private:
    void NextPath();

    std::size_t droppedPaths_;
    Clock::duration silenceLimit_;
    std::size_t pathsDone_ = 0;
    std::size_t accounted_ = 0;  // of the current dropped path, causes included
    bool oneFileAtATime_ = false;
    // The helper running now.
    Clock::time_point startedAt_{};
    std::size_t pathsDoneAtStart_ = 0;
    std::size_t accountedAtStart_ = 0;
    bool heard_ = false;
    // Of the current dropped path.
    int noProgressInARow_ = 0;
    Clock::duration silentCost_{};
};

}  // namespace kelvaron
