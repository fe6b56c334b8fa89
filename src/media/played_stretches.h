// The time a stream has played, from its timed packets in file order: the
// stretches of packets that follow one another (no jump of more than maxGap
// forth, nor of more than maxBack behind the packet before), each from its
// first time to the end of its last packet. A clock that restarts (recordings
// joined with cat) goes back from the packet before, wherever it lands.
// Shared by the libavformat packet reading and the MPEG-TS scan, so that both
// measure a stream by the same rule.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kelvaron {

class PlayedStretches {
public:
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

    // maxGap, maxBack and every time and duration handed in stay far inside
    // 64 bits (the callers bound them); the sum of the stretches stops at
    // kMaxPlayed. maxBack allows for packets a little out of order.
    PlayedStretches(std::int64_t maxGap, std::int64_t maxBack)
        : maxGap_(maxGap), maxBack_(maxBack) {}
    explicit PlayedStretches(std::int64_t maxGap) : PlayedStretches(maxGap, maxGap) {}

    void Extend(std::int64_t time, std::int64_t duration) {
        if (first_ == kNone) {
            first_ = time;
            end_ = time + duration;
        } else if (time < last_ - maxBack_ || time > end_ + maxGap_) {
            played_ = std::min(played_ + (end_ - first_), kMaxPlayed);
            first_ = time;
            end_ = time + duration;
        } else {
            first_ = std::min(first_, time);
            end_ = std::max(end_, time + duration);
        }
        last_ = time;
        next_ = time + duration;
    }

    // Where a packet without a time starts: the end of the one before it.
    std::int64_t Next() const noexcept { return next_; }
    // The time played, 0 before any timed packet.
    std::int64_t Played() const noexcept { return first_ == kNone ? 0 : played_ + (end_ - first_); }

private:
    static constexpr std::int64_t kMaxPlayed = std::int64_t{1} << 61;

    std::int64_t maxGap_;
    std::int64_t maxBack_;
    std::int64_t played_ = 0;  // the stretches before the current one
    std::int64_t first_ = kNone;
    std::int64_t end_ = kNone;
    std::int64_t last_ = kNone;  // the time of the packet before
    std::int64_t next_ = kNone;
};

}  // namespace kelvaron
