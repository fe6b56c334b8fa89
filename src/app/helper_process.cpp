#include "app/helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace kelvaron::app {
namespace {

bool MakePipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

// Helpers killed and not yet reaped: a killed helper may hang in the kernel
// for a while, so it is reaped later, never waited for.
std::vector<pid_t>& Killed() {
    static std::vector<pid_t> pids;
    return pids;
}

void ReapKilled() {
    std::erase_if(Killed(), [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

HelperProcess::HelperProcess(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

HelperProcess::~HelperProcess() { Kill(); }

bool HelperProcess::Start(const QString& program, const QStringList& arguments, QByteArray input,
                          QString& error) {
    Kill();
    ReapKilled();
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    if (!MakePipe(inPipe) || !MakePipe(outPipe)) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        CloseFd(inPipe[0]);
        CloseFd(inPipe[1]);
        CloseFd(outPipe[0]);
        CloseFd(outPipe[1]);
        return false;
    }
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
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    // The helper starts with the default SIGPIPE action, whatever the window set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    CloseFd(inPipe[0]);
    CloseFd(outPipe[1]);
    if (spawned != 0) {
        error = QString::fromLocal8Bit(std::strerror(spawned));
        CloseFd(inPipe[1]);
        CloseFd(outPipe[0]);
        return false;
    }
    pid_ = pid;
    in_ = inPipe[1];
    out_ = outPipe[0];
    ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
    ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
    input_ = std::move(input);
    written_ = 0;
    outNotifier_ = std::make_unique<QSocketNotifier>(out_, QSocketNotifier::Read);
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

void HelperProcess::ReadOutput() {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n > 0) {
            if (callbacks_.output) {
                callbacks_.output(QByteArray(buffer, static_cast<qsizetype>(n)));
            }
            if (out_ < 0) {
                return;  // killed from the callback
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        Finish();  // end of output, or a read error
        return;
    }
}

void HelperProcess::Finish() {
    outNotifier_.reset();
    CloseFd(out_);
    CloseInput();
    // The output ended: the helper exited or is about to. Waiting for it is
    // short; one that closed its output but goes on is killed.
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    for (int i = 0; done == 0 && i < 25; ++i) {
        ::usleep(2000);
        done = ::waitpid(pid_, &status, WNOHANG);
    }
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        Killed().push_back(pid_);
    }
    pid_ = -1;
    const bool normal = done == 0 ? false : WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (callbacks_.ended) {
        callbacks_.ended(normal);
    }
}

void HelperProcess::Kill() {
    outNotifier_.reset();
    CloseFd(out_);
    CloseInput();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            Killed().push_back(pid_);
        }
        pid_ = -1;
    }
}

}  // namespace kelvaron::app
