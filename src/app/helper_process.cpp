#include "app/helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/child_watch.h"

extern char** environ;

namespace kelvaron::app {
namespace {

// One read of the helper's output per turn of the event loop: a helper that
// writes without pause cannot keep the window from its other events.
constexpr std::size_t kReadPiece = 64 * 1024;

// After the helper has exited, what is left in the pipe is read up to this
// much; more can only come from a process it left behind, which is not
// listened to.
constexpr qsizetype kReadAfterExit = 1024 * 1024;

bool MakePipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// posix_spawn with the given pipe ends as standard input and output and the
// default SIGPIPE action, whatever the window set. 0 or an errno.
int Spawn(const QString& program, const QStringList& arguments, int in, int out, pid_t& pid) {
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> args{path};
    for (const QString& argument : arguments) {
        args.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : args) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int spawned =
        posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

}  // namespace

HelperProcess::HelperProcess(QObject* parent) : QObject(parent) {}

HelperProcess::~HelperProcess() { Kill(); }

bool HelperProcess::Start(const QString& program, const QStringList& arguments, QByteArray input,
                          QString& error) {
    Kill();
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    int failure = 0;
    pid_t pid = -1;
    if (!MakePipe(inPipe) || !MakePipe(outPipe)) {
        failure = errno;
    } else {
        failure = Spawn(program, arguments, inPipe[0], outPipe[1], pid);
    }
    CloseFd(inPipe[0]);
    CloseFd(outPipe[1]);
    if (failure != 0) {
        error = QString::fromLocal8Bit(std::strerror(failure));
        CloseFd(inPipe[1]);
        CloseFd(outPipe[0]);
        return false;
    }
    pid_ = pid;
    in_ = inPipe[1];
    out_ = outPipe[0];
    exited_ = reported_ = false;
    status_ = 0;
    readAfterExit_ = 0;
    ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
    ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
    watch_ = std::make_unique<ChildWatch>(pid, [this](int status) { Exited(status); });
    input_ = std::move(input);
    written_ = 0;
    outNotifier_ = std::make_unique<QSocketNotifier>(out_, QSocketNotifier::Read);
    outNotifier_->setEnabled(reading_);
    connect(outNotifier_.get(), &QSocketNotifier::activated, this, [this] { ReadOutput(); });
    inNotifier_ = std::make_unique<QSocketNotifier>(in_, QSocketNotifier::Write);
    connect(inNotifier_.get(), &QSocketNotifier::activated, this, [this] { WriteInput(); });
    WriteInput();
    return true;
}

void HelperProcess::WriteInput() {
    while (in_ >= 0 && written_ < input_.size()) {
        const ssize_t n = ::write(in_, input_.constData() + written_,
                                  static_cast<std::size_t>(input_.size() - written_));
        if (n > 0) {
            written_ += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;  // the notifier calls again when the pipe has room
        } else {
            break;  // the helper closed its input (EPIPE): it is ending
        }
    }
    CloseInput();
}

void HelperProcess::CloseInput() {
    inNotifier_.reset();
    CloseFd(in_);
}

void HelperProcess::CloseOutput() {
    outNotifier_.reset();
    CloseFd(out_);
}

void HelperProcess::ReadOutput() {
    if (out_ < 0 || !reading_) {
        return;
    }
    char buffer[kReadPiece];
    ssize_t n = -1;
    do {
        n = ::read(out_, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        if (exited_) {
            readAfterExit_ += n;
        }
        Q_EMIT Output(QByteArray(buffer, static_cast<qsizetype>(n)));
        if (out_ >= 0 && exited_) {  // not killed from a slot
            if (readAfterExit_ > kReadAfterExit) {
                CloseOutput();  // more than the helper can have left
                FinishIfDone();
            } else {
                // Read on until the pipe is empty: a process the helper left
                // behind may hold it open, and then no end would come.
                QTimer::singleShot(0, this, [this] { ReadOutput(); });
            }
        }
        return;
    }
    if (n < 0 && errno == EAGAIN && !exited_) {
        return;
    }
    // The end of the output, a read error, or an empty pipe after the exit
    // (a process the helper left behind may hold it open).
    CloseOutput();
    FinishIfDone();
}

void HelperProcess::Exited(int status) {
    exited_ = true;
    status_ = status;
    CloseInput();
    if (out_ >= 0 && reading_) {
        ReadOutput();  // takes the rest of the output from here on
    }
    FinishIfDone();
}

void HelperProcess::FinishIfDone() {
    if (!exited_ || out_ >= 0 || reported_) {
        return;
    }
    reported_ = true;
    pid_ = -1;
    const bool normal = WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
    Q_EMIT Ended(normal);
}

void HelperProcess::SetReading(bool on) {
    reading_ = on;
    if (outNotifier_) {
        outNotifier_->setEnabled(on);
    }
    if (on && exited_ && out_ >= 0) {
        // The pipe may hold no more, and then no notifier would call.
        QTimer::singleShot(0, this, [this] { ReadOutput(); });
    }
}

void HelperProcess::Kill() {
    CloseOutput();
    CloseInput();
    reported_ = true;
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
    }
    pid_ = -1;
    if (watch_) {
        ChildWatch::Abandon(std::move(watch_));
    }
}

}  // namespace kelvaron::app
