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
    Q_OBJECT

public:
    // limits: when a helper counts as hung (tests take shorter ones).
    explicit ProbeClient(QString program, HelperLimits limits = {}, QObject* parent = nullptr);
    ~ProbeClient() override;

    void Start(std::vector<std::string> paths);
    // Ends the drop at once; Finished is not emitted.
    void Cancel();
    // Ends the drop after the path being accounted (from a slot of
    // Measured, as when the total overflows), or at once; Finished follows.
    void Stop();

    const QString& Program() const { return program_; }

Q_SIGNALS:
    // One accounted path with its length, in walk order.
    void Measured(const std::string& path, kelvaron::Fixed4 length);
    // The records read so far are applied (or a slice of them) and the event
    // loop runs next: what follows each path can be shown once for all.
    void Applied();
    // The drop is over: every path accounted, or stopped.
    void Finished();
    // Right after Finished, when no helper could be started (why, as the
    // system says): nothing was measured.
    void Failed(const QString& reason);

private:
    void Launch();
    void Received(const QByteArray& bytes);
    void Stopped();
    void Apply();
    bool Take(ProbeRecord record);
    bool Account(std::string path, Fixed4 length);
    void Watch();
    void HelperEnded();
    void End(const QString& startError);

    QString program_;
    HelperLimits limits_;
    std::unique_ptr<HelperProcess> helper_;
    ProbeRecordReader reader_;
    std::size_t longestRecord_ = 0;
    std::vector<std::string> paths_;
    std::optional<RetryPolicy> policy_;
    HelperDeadline deadline_;
    bool running_ = false;
    bool accounting_ = false;   // inside Measured
    bool stopping_ = false;     // Stop was called there
    bool helperEnded_ = false;  // gone or killed; what it wrote is still applied
    QTimer applyTimer_;
    QTimer watchdog_;
};

}  // namespace kelvaron::app
