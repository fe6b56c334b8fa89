// A helper program run with pipes on its standard input and output.
//
// In: the program, its arguments, the bytes for its standard input (written
// as it reads them, then the input is closed). Out: the bytes of its standard
// output as they arrive, one bounded piece per turn of the event loop and
// none while reading is paused, then its end (exit or crash) once it has
// exited and what it wrote is read. Nothing here waits for a helper: its exit
// is learnt from a pidfd, which the kernel makes readable when the process
// ends, and it is reaped then. A killed helper that the kernel still holds
// (in a read that cannot be interrupted) is reaped whenever it ends, after
// its HelperProcess is gone, so it never holds up the window and leaves no
// zombie. QProcess waits for a running process in its destructor (30 s), so
// this is built on posix_spawn.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QSocketNotifier;

namespace kelvaron::app {

class ChildWatch;

class HelperProcess final : public QObject {
    Q_OBJECT

public:
    explicit HelperProcess(QObject* parent = nullptr);
    // Kills a helper still running.
    ~HelperProcess() override;
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // False, with error set, when the helper cannot be started.
    bool Start(const QString& program, const QStringList& arguments, QByteArray input,
               QString& error);
    // Kills the helper at once; nothing is reported after this. Callable from
    // a slot of Output.
    void Kill();
    // Paused, the helper's output waits in the pipe (and the helper, once
    // the pipe is full): the reader takes it at its own pace.
    void SetReading(bool on);
    pid_t Pid() const { return pid_; }

Q_SIGNALS:
    // The next piece of the helper's standard output.
    void Output(const QByteArray& bytes);
    // The helper has exited and its output is read; normal: with status 0.
    void Ended(bool normal);

private:
    void WriteInput();
    void ReadOutput();
    void Exited(int status);
    void CloseInput();
    void CloseOutput();
    void FinishIfDone();

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    QByteArray input_;
    qsizetype written_ = 0;
    std::unique_ptr<QSocketNotifier> inNotifier_;
    std::unique_ptr<QSocketNotifier> outNotifier_;
    std::unique_ptr<ChildWatch> watch_;
    bool reading_ = true;
    bool exited_ = false;
    bool reported_ = false;
    int status_ = 0;
    qsizetype readAfterExit_ = 0;
};

}  // namespace kelvaron::app
