#include "app/child_watch.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

namespace kelvaron::app {
namespace {

// Through syscall(2): the <sys/pidfd.h> of glibc 2.36 (Debian 12) declares
// pidfd_open without C linkage, so a C++ caller cannot link to it.
int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

ChildWatch::ChildWatch(pid_t pid, std::function<void(int status)> exited)
    : pid_(pid), exited_(std::move(exited)) {
    // The child is not reaped before this watch does it, so its pid cannot
    // name another process yet.
    pidfd_ = PidfdOpen(pid);
    if (pidfd_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(pidfd_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Check(); });
    } else {
        connect(&poll_, &QTimer::timeout, this, [this] { Check(); });
        poll_.start(100);
    }
}

ChildWatch::~ChildWatch() {
    notifier_.reset();
    if (pidfd_ >= 0) {
        ::close(pidfd_);
    }
}

void ChildWatch::Abandon(std::unique_ptr<ChildWatch> watch) {
    ChildWatch* self = watch.release();
    if (self->Ended() && !self->reporting_) {
        delete self;
        return;
    }
    // Parented, it goes with the application object should the child
    // outlive it.
    self->setParent(QCoreApplication::instance());
    if (self->Ended()) {
        self->deleteLater();  // from its own callback
        return;
    }
    self->exited_ = [self](int) { self->deleteLater(); };
}

void ChildWatch::Check() {
    if (Ended()) {
        return;
    }
    int status = 0;
    pid_t done = -1;
    do {
        done = ::waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0) {
        return;  // still running
    }
    pid_ = -1;
    poll_.stop();
    notifier_.reset();
    if (pidfd_ >= 0) {
        ::close(pidfd_);
        pidfd_ = -1;
    }
    // A copy runs: the callback may abandon this watch, which replaces it.
    if (const std::function<void(int)> exited = exited_) {
        reporting_ = true;
        exited(done > 0 ? status : -1);
        reporting_ = false;
    }
}

}  // namespace kelvaron::app
