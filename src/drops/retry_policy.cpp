#include "drops/retry_policy.h"

namespace kelvaron {

RetryPolicy::RetryPolicy(std::size_t droppedPaths, Clock::duration silenceLimit)
    : droppedPaths_(droppedPaths), silenceLimit_(silenceLimit) {}

RetryPolicy::Launch RetryPolicy::Next() const {
    return Launch{pathsDone_, accounted_, oneFileAtATime_};
}

void RetryPolicy::Started(Clock::time_point now) {
    startedAt_ = now;
    pathsDoneAtStart_ = pathsDone_;
    accountedAtStart_ = accounted_;
    heard_ = false;
}

void RetryPolicy::PathEnded() { NextPath(); }

void RetryPolicy::NextPath() {
    if (pathsDone_ < droppedPaths_) {
        ++pathsDone_;
    }
    accounted_ = 0;
    noProgressInARow_ = 0;
    silentCost_ = {};
}

RetryPolicy::Outcome RetryPolicy::HelperEnded(Clock::time_point now) {
    const bool progress = pathsDone_ != pathsDoneAtStart_ || accounted_ != accountedAtStart_;
    if (!heard_) {
        silentCost_ += now - startedAt_;
    }
    if (progress) {
        // Resumed after the last record, one file at a time: the next end
        // without a record names the file that caused it.
        noProgressInARow_ = 0;
        oneFileAtATime_ = true;
        return Outcome::Resume;
    }
    ++noProgressInARow_;
    if (noProgressInARow_ >= kNoProgressInARow || silentCost_ + silenceLimit_ > kSilentBudget) {
        // Not one file: helpers cannot get on with this dropped path at all.
        NextPath();
        oneFileAtATime_ = false;
        return Outcome::PathGivenUp;
    }
    if (oneFileAtATime_) {
        ++accounted_;
        oneFileAtATime_ = false;
        return Outcome::FileMeasuresZero;
    }
    oneFileAtATime_ = true;
    return Outcome::Resume;
}

}  // namespace kelvaron
