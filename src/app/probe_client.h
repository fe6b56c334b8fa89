// The measuring of one drop in kelvaron-probe helper processes.
//
// In: the dropped paths. Out: every accounted path with its length, in walk
// order, as the records arrive (applied a slice at a time, so the event loop
// keeps running), then the end of the drop. A helper that crashes or goes
// silent costs one file: it is killed, the measuring resumes after the last
// record received in a helper measuring one file at a time, and a file that
// ends that helper too measures 0. The window never loads the media libraries
// itself, and never waits for a helper.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drops/probe_records.h"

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
        // The drop is over: every path accounted, stopped, or the helper
        // could not be started (error says why).
        std::function<void(const QString& error)> finished;
    };

    ProbeClient(QString program, Callbacks callbacks);
    ~ProbeClient() override;

    void Start(std::vector<std::string> paths);
    // Ends the drop at once; finished is not called.
    void Cancel();
    bool Running() const { return running_; }

    // A helper silent this long (no record, no heartbeat) is taken as hung.
    void SetSilenceLimit(int milliseconds) { silenceLimitMs_ = milliseconds; }

private:
    enum class Mode { AllCores, OneFileAtATime };

    void Launch();
    void Apply();
    void HelperEnded();
    void End(const QString& error);

    QString program_;
    Callbacks callbacks_;
    std::unique_ptr<HelperProcess> helper_;
    ProbeRecordReader reader_;
    std::vector<std::string> paths_;
    std::size_t pathsDone_ = 0;  // dropped paths whose records have all come
    std::size_t inCurrent_ = 0;  // records of the current dropped path so far
    std::size_t atLaunch_ = 0;   // inCurrent_ when the helper was started
    std::size_t doneAtLaunch_ = 0;
    Mode mode_ = Mode::AllCores;
    int causesInARow_ = 0;  // files found to end a helper, with no record between
    bool running_ = false;
    bool helperEnded_ = false;
    QTimer applyTimer_;
    QTimer silence_;
    int silenceLimitMs_ = 5000;
};

}  // namespace kelvaron::app
