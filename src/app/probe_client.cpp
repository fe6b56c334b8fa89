#include "app/probe_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

#include "app/helper_process.h"

namespace kelvaron::app {
namespace {

using Clock = std::chrono::steady_clock;

// Records are applied for at most this long before the event loop runs again.
constexpr qint64 kSliceNs = 8'000'000;

// Reading pauses while this much of the helper's output is not applied yet;
// the helper then waits on its full pipe.
constexpr std::size_t kMostUnread = 1024 * 1024;

}  // namespace

QString ProbeProgram() {
    if (const QString chosen = qEnvironmentVariable("KELVARON_PROBE"); !chosen.isEmpty()) {
        return chosen;
    }
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kelvaron-probe");
}

ProbeClient::ProbeClient(QString program, HelperLimits limits, QObject* parent)
    : QObject(parent), program_(std::move(program)), limits_(limits) {
    applyTimer_.setSingleShot(true);
    applyTimer_.setInterval(0);
    connect(&applyTimer_, &QTimer::timeout, this, [this] { Apply(); });
    watchdog_.setSingleShot(true);
    watchdog_.setTimerType(Qt::PreciseTimer);
    connect(&watchdog_, &QTimer::timeout, this, [this] {
        if (reader_.HasWholeRecord()) {
            // Records came that wait to be applied; Apply looks again.
            applyTimer_.start();
            return;
        }
        helper_->Kill();  // hung: taken as a crash once what it wrote is applied
        Stopped();
    });
}

ProbeClient::~ProbeClient() { Cancel(); }

void ProbeClient::Start(std::vector<std::string> paths) {
    Cancel();
    paths_ = std::move(paths);
    std::size_t longestPath = 0;
    for (const std::string& path : paths_) {
        longestPath = std::max(longestPath, path.size());
    }
    longestRecord_ = LongestProbeRecord(longestPath);
    policy_.emplace(paths_.size(), limits_.silence);
    deadline_ = HelperDeadline(limits_);
    running_ = true;
    if (paths_.empty()) {
        QTimer::singleShot(0, this, [this] { End({}); });
        return;
    }
    Launch();
}

void ProbeClient::Cancel() {
    running_ = false;
    stopping_ = false;
    applyTimer_.stop();
    watchdog_.stop();
    helper_.reset();
}

void ProbeClient::Stop() {
    if (accounting_) {
        stopping_ = true;
    } else {
        End({});
    }
}

// Emits Measured; false when a slot stopped or cancelled the drop.
bool ProbeClient::Account(std::string path, Fixed4 length) {
    accounting_ = true;
    Q_EMIT Measured(path, length);
    accounting_ = false;
    if (stopping_) {
        End({});
    }
    return running_;
}

void ProbeClient::Launch() {
    const RetryPolicy::Launch launch = policy_->Next();
    reader_ = ProbeRecordReader(longestRecord_);
    helperEnded_ = false;
    qsizetype inputSize = 0;
    for (std::size_t i = launch.firstPath; i < paths_.size(); ++i) {
        inputSize += static_cast<qsizetype>(paths_[i].size()) + 1;
    }
    QByteArray input;
    input.reserve(inputSize);
    for (std::size_t i = launch.firstPath; i < paths_.size(); ++i) {
        input.append(paths_[i].data(), static_cast<qsizetype>(paths_[i].size()));
        input.append('\0');
    }
    QStringList arguments = {QStringLiteral("-0"), QStringLiteral("--skip"),
                             QString::number(launch.skip)};
    if (launch.oneFileAtATime) {
        arguments << QStringLiteral("--jobs") << QStringLiteral("1");
    }
    helper_ = std::make_unique<HelperProcess>();
    connect(helper_.get(), &HelperProcess::Output, this,
            [this](const QByteArray& bytes) { Received(bytes); });
    // How it ended does not matter: one that ends before every path is
    // accounted is resumed.
    connect(helper_.get(), &HelperProcess::Ended, this, [this] { Stopped(); });
    QString error;
    if (!helper_->Start(program_, arguments, std::move(input), error)) {
        std::fprintf(stderr, "kelvaron: cannot start the measuring helper %s: %s\n",
                     qPrintable(program_), qPrintable(error));
        QTimer::singleShot(0, this, [this, error] { End(error); });
        return;
    }
    const Clock::time_point now = Clock::now();
    policy_->Started(now);
    deadline_.Started(now);
    Watch();
}

void ProbeClient::Received(const QByteArray& bytes) {
    reader_.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (reader_.Faulty()) {
        // A record longer than any a working helper writes.
        helper_->Kill();
        Stopped();
        return;
    }
    if (reader_.Buffered() > kMostUnread) {
        helper_->SetReading(false);
    }
    if (!applyTimer_.isActive()) {
        applyTimer_.start();
    }
}

// The helper is gone or killed: what it wrote is applied, then it counts as
// ended.
void ProbeClient::Stopped() {
    helperEnded_ = true;
    watchdog_.stop();
    if (!applyTimer_.isActive()) {
        applyTimer_.start();
    }
}

void ProbeClient::Apply() {
    QElapsedTimer slice;
    slice.start();
    while (running_) {
        if (slice.nsecsElapsed() > kSliceNs) {
            applyTimer_.start();  // the rest after the event loop has run
            break;
        }
        std::optional<ProbeRecord> record = reader_.Next();
        if (!record || !Take(std::move(*record))) {
            break;
        }
    }
    if (running_) {
        Q_EMIT Applied();
    }
    if (!running_) {
        return;
    }
    if (!helperEnded_ && Clock::now() >= deadline_.HungAt()) {
        // Hung, though records keep coming: heartbeats alone, faster than
        // they are applied.
        helper_->Kill();
        Stopped();
    }
    if (!helperEnded_) {
        Watch();
        if (reader_.Buffered() <= kMostUnread) {
            helper_->SetReading(true);
        }
    } else if (!reader_.HasWholeRecord()) {
        HelperEnded();
    }
}

// One record; false once the drop has ended.
bool ProbeClient::Take(ProbeRecord record) {
    const Clock::time_point now = Clock::now();
    policy_->Heard();
    switch (record.kind) {
        case ProbeRecord::Kind::Heartbeat:
            deadline_.Heartbeat(now, record.timeLimit);
            return true;
        case ProbeRecord::Kind::EndOfPath:
            deadline_.Progress(now);
            policy_->PathEnded();
            if (policy_->Done()) {
                End({});
                return false;
            }
            return true;
        case ProbeRecord::Kind::Length:
            deadline_.Progress(now);
            policy_->Accounted();
            return Account(std::move(record.path), record.length);
    }
    return true;
}

void ProbeClient::Watch() {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline_.HungAt() - Clock::now());
    watchdog_.start(static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30)));
}

// The helper ended before every path was accounted: it crashed, was killed as
// hung or faulty, or stopped.
void ProbeClient::HelperEnded() {
    helper_.reset();
    const RetryPolicy::Outcome outcome = policy_->HelperEnded(Clock::now());
    if (outcome != RetryPolicy::Outcome::Resume) {
        // A file, or the rest of a dropped path, measures 0: the display
        // shows the total again, nothing is recorded.
        if (!Account(std::string(), Fixed4())) {
            return;
        }
    }
    if (policy_->Done()) {
        End({});
        return;
    }
    Launch();
}

void ProbeClient::End(const QString& startError) {
    if (!running_) {
        return;
    }
    Cancel();
    Q_EMIT Finished();
    if (!startError.isEmpty()) {
        Q_EMIT Failed(startError);
    }
}

}  // namespace kelvaron::app
