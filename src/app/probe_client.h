// The measuring of one drop in kelvaron-probe helper processes.
//
// In: the dropped paths. Out: every accounted path with its length, in walk
// order, as the records arrive (applied a slice at a time, so the event loop
// keeps running), then the end of the drop. A helper that crashes, hangs or
// writes what no working helper writes is killed and taken as crashed; what
// comes next (resume, a file or the rest of a dropped path measuring 0) is
// RetryPolicy's, when a helper is hung is HelperDeadline's. The window never
// loads the media libraries itself, never waits for a helper, and holds a
// bounded amount of a helper's output: reading pauses while much is unread.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drops/helper_deadline.h"
#include "drops/probe_records.h"
#include "drops/retry_policy.h"

namespace kelvaron::app {

class HelperProcess;

// kelvaron-probe beside the program (the build tree and an installed tree
// alike), or the program that KELVARON_PROBE names.
QString ProbeProgram();

class ProbeClient final : public QObject {
public:
    struct Callbacks {
        // One accounted path; false stops the drop (the total overflowed).
        std::function<bool(std::string path, Fixed4 length)> accounted;
        // The drop is over: every path accounted, or stopped. startError:
        // why the helper could not be started, empty otherwise.
        std::function<void(const QString& startError)> finished;
    };

    ProbeClient(QString program, Callbacks callbacks);
    ~ProbeClient() override;

    void Start(std::vector<std::string> paths);
    // Ends the drop at once; finished is not called.
    void Cancel();

    const QString& Program() const { return program_; }
    // For tests: shorter limits than a real helper needs.
    void SetLimits(const HelperLimits& limits) { limits_ = limits; }

private:
    void Launch();
    void Received(const QByteArray& bytes);
    void Stopped();
    void Apply();
    bool Take(ProbeRecord record);
    void Watch();
    void HelperEnded();
    void End(const QString& startError);

    QString program_;
    Callbacks callbacks_;
    HelperLimits limits_;
    std::unique_ptr<HelperProcess> helper_;
    ProbeRecordReader reader_;
    std::size_t longestRecord_ = 0;
    std::vector<std::string> paths_;
    std::optional<RetryPolicy> policy_;
    HelperDeadline deadline_;
    bool running_ = false;
    bool helperEnded_ = false;  // gone or killed; what it wrote is still applied
    QTimer applyTimer_;
    QTimer watchdog_;
};

}  // namespace kelvaron::app
