/*
 * Runs one drop at a time: the paths go to the probe client, whose signals bring each length back
 * to be added to the total and at last end the run. busy_ holds from the start of a run until the
 * window is restored, and drops that come in between are ignored. The engine and the history list
 * change through the accounting, and state_ then tells its listeners.
 */
#include "app/drop_handler.h"

#include <QAction>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <utility>

#include "drops/uri_list.h"
#include "window/form1.h"
#include "window/watched_state.h"

namespace kelvaron::app {

std::vector<std::string> DroppedPaths(const QMimeData& data) {
    // The first format present decides, even if it yields no local path; later ones are not tried.
    for (const QString& format : UriListFormats()) {
        if (data.hasFormat(format)) {
            return LocalPathsFromUriList(data.data(format));
        }
    }
    return {};
}

DropHandler::DropHandler(window::Form1& calculator, window::WatchedState& state,
                         QString probeProgram, HelperLimits helperLimits)
    : calculator_(calculator),
      state_(state),
      accounting_(state.Core(), state.HistoryList()),
      client_(std::move(probeProgram), helperLimits) {
    connect(&client_, &ProbeClient::Measured, this,
            [this](const std::string& path, Fixed4 length) { Account(path, length); });
    // Account clears totalShown_, so three paths accounted before one Applied give one
    // EngineChanged, and a further Applied without a new path gives none.
    connect(&client_, &ProbeClient::Applied, this, [this] {
        if (!totalShown_) {
            totalShown_ = true;
            Q_EMIT state_.EngineChanged();
        }
    });
    connect(&client_, &ProbeClient::Finished, this, [this] { Restore(); });
    connect(&client_, &ProbeClient::Failed, this,
            [this](const QString& reason) { TellHelperFailed(reason); });
}

// The override cursor belongs to the whole application and would outlive the handler, so it is
// taken back here; Restore is not run, so neither the window nor onIdle_ is touched.
DropHandler::~DropHandler() {
    client_.Cancel();
    if (busy_) {
        QGuiApplication::restoreOverrideCursor();
    }
}

bool DropHandler::Accepts(const QMimeData& data) {
    // Cleared first, so that a drag refused while busy leaves no older paths behind for
    // DragDropped.
    entered_.reset();
    if (busy_) {
        return false;
    }
    entered_ = DroppedPaths(data);
    return !entered_->empty();
}

void DropHandler::OLEDragDrop(const QMimeData& data) {
    if (!busy_) {
        Drop(DroppedPaths(data));
    }
}

void DropHandler::DragDropped(const QMimeData& data) {
    // Emptied even when busy: the paths of one drag serve one drop at most.
    std::optional<std::vector<std::string>> entered = std::exchange(entered_, std::nullopt);
    if (!busy_) {
        Drop(entered ? std::move(*entered) : DroppedPaths(data));
    }
}

void DropHandler::Drop(std::vector<std::string> paths) {
    if (paths.empty()) {
        return;  // no file list: nothing changes
    }
    busy_ = true;
    calculator_.setEnabled(false);
    calculator_.setWindowTitle(
        QCoreApplication::translate("kelvaron::app::DropHandler", "取得中..."));
    // A disabled window shows no cursor of its own.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Started only after busy_ and the cursor are set, because Restore does nothing unless busy_
    // and takes back exactly one cursor.
    if (!accounting_.Start(state_.OptionsRecord().dropAdds)) {
        Restore();  // the display's value cannot be held: its error display stays
        return;
    }
    client_.Start(std::move(paths));
}

void DropHandler::Cancel() {
    client_.Cancel();
    Restore();
}

void DropHandler::Account(const std::string& path, Fixed4 length) {
    const DropAccounting::Step step = accounting_.Account(path, length);
    totalShown_ = false;
    if (step.entry != nullptr) {
        Q_EMIT state_.EntryAdded(*step.entry);
    }
    if (!step.ok) {
        client_.Stop();  // the total overflowed
    }
}

void DropHandler::Restore() {
    // Makes a second call harmless, such as Cancel with no drop running.
    if (!busy_) {
        return;
    }
    busy_ = false;
    QGuiApplication::restoreOverrideCursor();
    calculator_.setWindowTitle(QStringLiteral("Kelvaron"));
    calculator_.setEnabled(true);
    // Finished before EngineChanged, so that listeners read the final state. The window is already
    // enabled by then, as a button in a disabled window cannot take the focus.
    accounting_.Finish();
    totalShown_ = true;
    Q_EMIT state_.EngineChanged();
    calculator_.EqualsButton()->setFocus(Qt::OtherFocusReason);
    if (onIdle_) {
        onIdle_();
    }
}

// Said in the window, since the user who dropped files may see no terminal:
// one message box, never modal, so nothing waits for it; shown again, not
// stacked, when a later drop fails too.
void DropHandler::TellHelperFailed(const QString& reason) {
    const QString text =
        QCoreApplication::translate("kelvaron::app::DropHandler",
                                    "再生時間を測るプログラム %1 を起動できませんでした（%2）。"
                                    "ドロップしたファイルは測れません。")
            .arg(client_.Program(), reason);
    // Closing the box deletes it and the QPointer turns null, so the next failure builds a new
    // one.
    if (failureBox_ == nullptr) {
        failureBox_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Kelvaron"), text,
                                      QMessageBox::Ok, &calculator_);
        failureBox_->setModal(false);
        failureBox_->setAttribute(Qt::WA_DeleteOnClose);
        // The program's path comes from the environment: text, never markup.
        failureBox_->setTextFormat(Qt::PlainText);
    }
    failureBox_->setText(text);
    failureBox_->show();
    failureBox_->raise();
}

}  // namespace kelvaron::app
