#include "settings/settings_lock.h"

#include <QFile>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaron {
namespace {

using Clock = std::chrono::steady_clock;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A blocking flock(2) waited for by a thread of its own, so that the wait
// can end at a deadline (flock itself has no time-out). A wait given up on
// leaves the descriptor to the thread, which closes it once it has the lock:
// a waiter that is no more never holds the lock up.
struct Wait {
    std::mutex mutex;
    std::condition_variable changed;
    bool locked = false;
    bool abandoned = false;
};

bool LockBefore(int fd, Clock::time_point deadline) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    auto wait = std::make_shared<Wait>();
    std::thread([wait, fd] {
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        const std::lock_guard<std::mutex> lock(wait->mutex);
        wait->locked = true;
        if (wait->abandoned) {
            ::close(fd);
        }
        wait->changed.notify_one();
    }).detach();
    std::unique_lock<std::mutex> lock(wait->mutex);
    if (wait->changed.wait_until(lock, deadline, [&] { return wait->locked; })) {
        return true;
    }
    wait->abandoned = true;
    return false;
}

}  // namespace

SettingsLock::SettingsLock(const QString& path, std::chrono::milliseconds bound) : path_(path) {
    const QByteArray name = QFile::encodeName(path);
    const Clock::time_point deadline = Clock::now() + bound;
    for (;;) {
        // No link is followed and nothing but a regular file is locked: a
        // FIFO or device in the lock's place is not the program's to remove.
        const int fd =
            ::open(name.constData(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // no lock can be made here
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return;
        }
        if (!LockBefore(fd, deadline)) {
            timedOut_ = true;
            return;  // the descriptor is the waiting thread's now
        }
        // The lock of a file its holder removed meanwhile guards nothing: the
        // next copy makes a new one.
        struct stat now {};
        if (::lstat(name.constData(), &now) == 0 && SameFile(now, opened)) {
            fd_ = fd;
            return;
        }
        ::close(fd);
        if (Clock::now() >= deadline) {
            timedOut_ = true;
            return;
        }
    }
}

SettingsLock::~SettingsLock() {
    if (fd_ < 0) {
        return;
    }
    // Removed while still held, so that a waiter that gets this file's lock
    // next finds it gone and locks the new one instead.
    const QByteArray name = QFile::encodeName(path_);
    struct stat held {};
    struct stat now {};
    if (::fstat(fd_, &held) == 0 && ::lstat(name.constData(), &now) == 0 && SameFile(held, now)) {
        ::unlink(name.constData());
    }
    ::close(fd_);
}

}  // namespace kelvaron
