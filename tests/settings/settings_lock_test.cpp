#include "settings/settings_lock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvaron {
namespace {

using namespace std::chrono_literals;

class SettingsLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("Kelvaron.ini.lock"));
    }
    QByteArray Name() const { return QFile::encodeName(path_); }

    QTemporaryDir dir_;
    QString path_;
};

// Copies take turns: a second waits while the first holds the lock, gets it
// as soon as the first lets go, and the last to let go leaves no file.
TEST_F(SettingsLockTest, ASecondWaitsForTheFirstAndNoFileIsLeft) {
    auto first = std::make_unique<SettingsLock>(path_, 1000ms);
    ASSERT_TRUE(first->Held());
    {
        const SettingsLock meanwhile(path_, 50ms);
        EXPECT_FALSE(meanwhile.Held());
        EXPECT_TRUE(meanwhile.TimedOut());
    }
    // The second waits on the first one's file, which is removed when the
    // first lets go: it locks the file made anew.
    auto second = std::async(std::launch::async, [this] {
        auto lock = std::make_unique<SettingsLock>(path_, 10000ms);
        struct stat file {};
        const bool onThePath = ::lstat(Name().constData(), &file) == 0;
        return std::pair{std::move(lock), onThePath};
    });
    std::this_thread::sleep_for(100ms);
    first.reset();
    auto [lock, onThePath] = second.get();
    EXPECT_TRUE(lock->Held());
    EXPECT_TRUE(onThePath);
    EXPECT_FALSE(SettingsLock(path_, 50ms).Held());  // held by the second
    lock.reset();
    EXPECT_FALSE(QFile::exists(path_));
    EXPECT_TRUE(SettingsLock(path_, 0ms).Held());
}

// A holder that dies lets go at once, and a lock file left from before (by
// an older version or a crash) is locked as it is.
TEST_F(SettingsLockTest, AHolderThatIsKilledLetsGo) {
    QFile old(path_);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("12345\nkelvaron\n");
    old.close();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(Name().constData(), O_RDWR);
        if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) {
            if (::write(ready[1], "x", 1) != 1) {
                ::_exit(1);
            }
        }
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    std::thread killer([holder] {
        std::this_thread::sleep_for(200ms);
        ::kill(holder, SIGKILL);
    });
    const SettingsLock lock(path_, 20000ms);
    killer.join();
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(lock.Held());
    EXPECT_FALSE(lock.TimedOut());
}

// Where no lock can be made, none is waited for, and what stands in the
// lock's place is left alone.
TEST_F(SettingsLockTest, NoLockWhereNoneCanBeMadeAndNothingIsRemoved) {
    const QString target = dir_.filePath(QStringLiteral("target"));
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a folder", [this] { QDir().mkdir(path_); }},
        {"a FIFO", [this] { ::mkfifo(Name().constData(), 0600); }},
        {"a link to a file",
         [&] {
             QFile(target).open(QIODevice::WriteOnly);
             QFile::link(target, path_);
         }},
        {"a missing folder", [this] { path_ = dir_.filePath(QStringLiteral("gone/x.lock")); }},
    };
    for (const auto& c : cases) {
        c.make();
        {
            // (A wait would show as a time-out, a minute later.)
            const SettingsLock lock(path_, 60000ms);
            EXPECT_FALSE(lock.Held()) << c.what;
            EXPECT_FALSE(lock.TimedOut()) << c.what;
        }
        if (std::string(c.what) != "a missing folder") {
            EXPECT_TRUE(QFileInfo(path_).exists() || QFileInfo(path_).isSymLink()) << c.what;
        }
        QFile::remove(path_);
        QDir(path_).removeRecursively();
    }
    EXPECT_TRUE(QFile::exists(target));
}

}  // namespace
}  // namespace kelvaron
