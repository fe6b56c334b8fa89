// Drops of files and folders on the calculator window or its history window.
//
// In: the dropped data (only local files count), the option to add to the
// display. Out: while the drop runs, the calculator disabled with its busy
// caption and pointer; the display holding the running total after every
// accounted path, and shown before the window's events run (once for all the
// paths accounted in between: 10,000 short files can be measured in a few
// frames); an entry for every length above 0, and a row for it while
// the history window is loaded; at the end the window restored and the total
// made the operand. The paths are measured by kelvaron-probe helpers; when
// none can be started the drop ends as an empty one and the window says so.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/probe_client.h"
#include "drops/drop_accounting.h"
#include "history/history_list.h"

class QMimeData;

namespace kelvaron::window {
class Form1;
class WatchedState;
}  // namespace kelvaron::window

namespace kelvaron::app {

// The local paths of dropped data, byte for byte; empty when it carries none.
std::vector<std::string> DroppedPaths(const QMimeData& data);

class DropHandler final : public QObject {
public:
    // All of them outlive the handler.
    // The drop changes state (the engine, the history list) and tells it;
    // the calculator is disabled and busy while it runs.
    DropHandler(window::Form1& calculator, window::WatchedState& state, QString probeProgram,
                HelperLimits helperLimits = {});
    ~DropHandler() override;

    // A drop is taken when its data holds at least one local file and no drop
    // runs.
    bool Accepts(const QMimeData& data);
    void OLEDragDrop(const QMimeData& data);
    // The drop of a drag on a window, which Accepts saw enter: measured with
    // the paths found then. The data of a drag from another program comes
    // from it on every read (an X selection transfer of about 1 MB for
    // 10,000 files), and a drop always follows its drag's accepted enter.
    void DragDropped(const QMimeData& data);
    // The drag went without a drop.
    void DragLeft() { entered_.reset(); }
    // Ends a drop under way at once, the window restored.
    void Cancel();
    bool Busy() const { return busy_; }
    // Called at the end of every drop, once the window is restored.
    void SetOnIdle(std::function<void()> onIdle) { onIdle_ = std::move(onIdle); }

private:
    void Drop(std::vector<std::string> paths);
    void Account(const std::string& path, Fixed4 length);
    void Restore();
    void TellHelperFailed(const QString& reason);

    window::Form1& calculator_;
    window::WatchedState& state_;
    DropAccounting accounting_;
    ProbeClient client_;
    bool busy_ = false;
    // The paths of the drag that entered last, while it is over a window.
    std::optional<std::vector<std::string>> entered_;
    bool totalShown_ = true;  // the display shows what the engine holds
    QPointer<QMessageBox> failureBox_;
    std::function<void()> onIdle_;
};

}  // namespace kelvaron::app
