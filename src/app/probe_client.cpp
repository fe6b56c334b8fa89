#include "app/probe_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

#include "app/helper_process.h"

namespace kelvaron::app {
namespace {

// Records are applied for at most this long before the event loop runs again.
constexpr qint64 kSliceNs = 8'000'000;

// Helpers ended this often in a row with no record at all give up the
// dropped path they were on.
constexpr int kCausesInARow = 8;

}  // namespace

QString ProbeProgram() {
    if (const QString chosen = qEnvironmentVariable("KELVARON_PROBE"); !chosen.isEmpty()) {
        return chosen;
    }
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kelvaron-probe");
}

ProbeClient::ProbeClient(QString program, Callbacks callbacks)
    : program_(std::move(program)), callbacks_(std::move(callbacks)) {
    applyTimer_.setSingleShot(true);
    applyTimer_.setInterval(0);
    connect(&applyTimer_, &QTimer::timeout, this, [this] { Apply(); });
    silence_.setSingleShot(true);
    connect(&silence_, &QTimer::timeout, this, [this] {
        // Hung: killed, and taken as a crash once what it wrote is applied.
        helper_->Kill();
        helperEnded_ = true;
        applyTimer_.start();
    });
}

ProbeClient::~ProbeClient() { Cancel(); }

void ProbeClient::Start(std::vector<std::string> paths) {
    Cancel();
    paths_ = std::move(paths);
    pathsDone_ = 0;
    inCurrent_ = 0;
    causesInARow_ = 0;
    mode_ = Mode::AllCores;
    running_ = true;
    if (paths_.empty()) {
        QTimer::singleShot(0, this, [this] { End({}); });
        return;
    }
    Launch();
}

void ProbeClient::Cancel() {
    running_ = false;
    applyTimer_.stop();
    silence_.stop();
    helper_.reset();
}

void ProbeClient::Launch() {
    reader_ = ProbeRecordReader();
    helperEnded_ = false;
    atLaunch_ = inCurrent_;
    doneAtLaunch_ = pathsDone_;
    QByteArray input;
    for (std::size_t i = pathsDone_; i < paths_.size(); ++i) {
        input.append(paths_[i].data(), static_cast<qsizetype>(paths_[i].size()));
        input.append('\0');
    }
    QStringList arguments = {QStringLiteral("-0"), QStringLiteral("--skip"),
                             QString::number(inCurrent_)};
    if (mode_ == Mode::OneFileAtATime) {
        arguments << QStringLiteral("--jobs") << QStringLiteral("1");
    }
    helper_ = std::make_unique<HelperProcess>(HelperProcess::Callbacks{
        [this](const QByteArray& bytes) {
            silence_.start(silenceLimitMs_);
            reader_.Feed(
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            if (!applyTimer_.isActive()) {
                applyTimer_.start();
            }
        },
        [this](bool /*normal*/) {
            // Records still buffered are applied first. How it ended does not
            // matter: one that ends before every path is accounted is resumed.
            helperEnded_ = true;
            silence_.stop();
            if (!applyTimer_.isActive()) {
                applyTimer_.start();
            }
        }});
    QString error;
    if (!helper_->Start(program_, arguments, std::move(input), error)) {
        const QString message =
            QStringLiteral("cannot start the measuring helper %1: %2").arg(program_, error);
        std::fprintf(stderr, "kelvaron: %s\n", qPrintable(message));
        QTimer::singleShot(0, this, [this, message] { End(message); });
        return;
    }
    silence_.start(silenceLimitMs_);
}

void ProbeClient::Apply() {
    QElapsedTimer slice;
    slice.start();
    while (running_) {
        if (slice.nsecsElapsed() > kSliceNs) {
            applyTimer_.start();  // the rest after the event loop has run
            return;
        }
        std::optional<ProbeRecord> record = reader_.Next();
        if (!record) {
            break;
        }
        switch (record->kind) {
            case ProbeRecord::Kind::Heartbeat:
                break;
            case ProbeRecord::Kind::EndOfPath:
                ++pathsDone_;
                inCurrent_ = 0;
                if (pathsDone_ == paths_.size()) {
                    End({});
                    return;
                }
                break;
            case ProbeRecord::Kind::Length:
                ++inCurrent_;
                causesInARow_ = 0;
                if (!callbacks_.accounted(std::move(record->path), record->length)) {
                    End({});
                    return;
                }
                break;
        }
    }
    if (running_ && helperEnded_) {
        HelperEnded();
    }
}

void ProbeClient::HelperEnded() {
    if (!running_) {
        return;
    }
    silence_.stop();
    helper_.reset();
    if (pathsDone_ == paths_.size()) {
        End({});
        return;
    }
    // The helper ended before every path was accounted: it crashed, was
    // killed as hung, or stopped. One helper measuring one file at a time
    // resumes after the last record; when such a helper ends without a record,
    // the file it was measuring is the cause, and measures 0.
    const bool noProgress = pathsDone_ == doneAtLaunch_ && inCurrent_ == atLaunch_;
    if (mode_ == Mode::OneFileAtATime && noProgress) {
        if (++causesInARow_ > kCausesInARow) {
            // Not one file: the helper cannot even walk this dropped path.
            ++pathsDone_;
            inCurrent_ = 0;
            causesInARow_ = 0;
            if (pathsDone_ == paths_.size()) {
                End({});
                return;
            }
        } else {
            ++inCurrent_;
            if (!callbacks_.accounted(std::string(), Fixed4())) {
                End({});
                return;
            }
        }
        mode_ = Mode::AllCores;
    } else {
        mode_ = Mode::OneFileAtATime;
    }
    Launch();
}

void ProbeClient::End(const QString& error) {
    if (!running_) {
        return;
    }
    Cancel();
    if (callbacks_.finished) {
        callbacks_.finished(error);
    }
}

}  // namespace kelvaron::app
