// A measurement's time limit, told by the measuring function itself as soon
// as it knows it (from the file it has opened), so that the run need not look
// each path up once more before measuring it.
#pragma once

#include <chrono>

namespace kelvaron {

// Called from within a measuring function: the time limit of the path being
// measured on this thread. Outside a run's measurement it does nothing.
void ReportTimeLimit(std::chrono::steady_clock::duration limit) noexcept;

// While it lives, ReportTimeLimit on this thread calls take(context, limit).
// Made by the run around each measurement; the one before is put back after.
class LimitReceiver {
public:
    using Take = void (*)(void* context, std::chrono::steady_clock::duration limit) noexcept;

    LimitReceiver(Take take, void* context) noexcept;
    ~LimitReceiver();
    LimitReceiver(const LimitReceiver&) = delete;
    LimitReceiver& operator=(const LimitReceiver&) = delete;

private:
    Take take_;
    void* context_;
    const LimitReceiver* previous_;

    friend void ReportTimeLimit(std::chrono::steady_clock::duration limit) noexcept;
};

}  // namespace kelvaron
