// The lock that copies of the program take in turn to save the settings
// file: each reads the file, merges and writes it while holding the lock, so
// that no copy renames its file over one another copy has merged meanwhile.
//
// An flock(2) on a file beside the settings file: a waiter sleeps in the
// kernel and wakes as soon as the holder lets go, in the order they came, and
// a holder that dies (killed, crashed) lets go with its last descriptor. The
// wait has a bound, for a holder that is stopped (SIGSTOP) or hangs; after
// it, and when no lock can be made at all (an unwritable folder, a folder or
// link in the lock's place), the save goes on without the lock. The holder
// removes the lock file before it lets go, so none is left behind; a waiter
// that then gets the removed file's lock sees that and locks anew.
#pragma once

#include <QString>
#include <chrono>

namespace kelvaron {

class SettingsLock {
public:
    // Waits at most bound for the lock at path (created when missing).
    SettingsLock(const QString& path, std::chrono::milliseconds bound);
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    // Not held because another copy held it for the whole bound.
    bool TimedOut() const { return timedOut_; }

private:
    QString path_;
    int fd_ = -1;
    bool timedOut_ = false;
};

}  // namespace kelvaron
