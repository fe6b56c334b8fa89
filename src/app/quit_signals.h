// The signals a desktop session ends a program with (SIGTERM at a logout or
// `kill`, SIGHUP, SIGINT), turned into a call on the event loop, where the
// calculator closes as through its close box. The handler itself only writes
// a byte to a pipe, the one thing safe to do in it.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace kelvaron::app {

class QuitSignals final : public QObject {
public:
    // One instance at a time; onSignal runs on the event loop.
    explicit QuitSignals(std::function<void()> onSignal);
    ~QuitSignals() override;

private:
    std::function<void()> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kelvaron::app
