// The end of one child process, learnt without waiting for it.
//
// In: the pid of a child of this process. Out: its wait status once it has
// ended, on the event loop; the child is reaped then, so no zombie stays. The
// kernel tells through a pidfd (readable once the process has ended); where
// none can be had (a kernel before 5.3, no descriptor left) the watch looks
// with waitpid(WNOHANG) ten times a second instead. Nothing here ever blocks.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace kelvaron::app {

class ChildWatch final : public QObject {
public:
    // exited gets the status of waitpid, or -1 when the child was reaped
    // elsewhere.
    ChildWatch(pid_t pid, std::function<void(int status)> exited);
    // Stops watching; a child still running is left to the next Abandon or
    // to the end of the program, never waited for.
    ~ChildWatch() override;
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    // Nobody waits for the child any more: the watch reaps it when it ends
    // and deletes itself, or goes with the application object at the latest.
    // Takes ownership of the watch.
    static void Abandon(std::unique_ptr<ChildWatch> watch);

    bool Ended() const { return pid_ < 0; }

private:
    void Check();

    pid_t pid_;
    int pidfd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer poll_;
    std::function<void(int)> exited_;
    bool reporting_ = false;  // in exited_
};

}  // namespace kelvaron::app
