/*
 * Links the receivers living on a thread through previous_, so that a report reaches the innermost
 * one without a parameter being passed down.
 */
#include "probe/limit_report.h"

namespace kelvaron {
namespace {

thread_local const LimitReceiver* current = nullptr;

}  // namespace

LimitReceiver::LimitReceiver(Take take, void* context) noexcept
    : take_(take), context_(context), previous_(current) {
    current = this;
}

// Receivers must end in the reverse order of their making, as scoped locals do.
LimitReceiver::~LimitReceiver() { current = previous_; }

void ReportTimeLimit(std::chrono::steady_clock::duration limit) noexcept {
    if (current != nullptr) {
        current->take_(current->context_, limit);
    }
}

}  // namespace kelvaron
