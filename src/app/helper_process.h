// A helper program run with pipes on its standard input and output.
//
// In: the program, its arguments, the bytes for its standard input (written
// as it reads them, then the input is closed). Out: the bytes of its standard
// output as they arrive, and its end (exit or crash). Killing it never waits
// for it: a helper stuck in a read that never returns cannot hold up the
// window. QProcess waits for a killed process in its destructor, so this is
// built on posix_spawn and socket notifiers instead.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace kelvaron::app {

class HelperProcess final : public QObject {
public:
    struct Callbacks {
        std::function<void(const QByteArray&)> output;
        // The output has ended and the helper is gone; normal: it exited with
        // status 0.
        std::function<void(bool normal)> ended;
    };

    explicit HelperProcess(Callbacks callbacks);
    // Kills a helper still running.
    ~HelperProcess() override;
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // False, with error set, when the helper cannot be started.
    bool Start(const QString& program, const QStringList& arguments, QByteArray input,
               QString& error);
    // Kills the helper at once; nothing is reported after this.
    void Kill();
    bool Running() const { return pid_ > 0; }

private:
    void WriteInput();
    void ReadOutput();
    void CloseInput();
    void Finish();

    Callbacks callbacks_;
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    QByteArray input_;
    qsizetype written_ = 0;
    std::unique_ptr<QSocketNotifier> inNotifier_;
    std::unique_ptr<QSocketNotifier> outNotifier_;
};

}  // namespace kelvaron::app
