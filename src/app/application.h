// The program: its identity on the desktop, the calculator window, and the
// run of the event loop.
//
// In: the process environment (QT_QPA_PLATFORM chosen by the user). Out: the
// shown calculator window, the history list and its window; the exit code of
// the event loop.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "drops/helper_deadline.h"
#include "history/history_list.h"
#include "window/options.h"
#include "window/twips.h"
#include "window/watched_state.h"

class QMessageBox;
class QWindow;

namespace kelvaron::window {
class Docking;
class Form1;
class Form2;
class FrameWatcher;
}  // namespace kelvaron::window

namespace kelvaron::app {

class DropHandler;
class DropQueue;
class HandOverQueue;
class HistoryLinks;
class Lifecycle;
class QuitSignals;

// One id for the .desktop file, the metainfo, the icon and the desktop file
// name Qt reports to the session.
inline constexpr char16_t kApplicationId[] = u"io.github.kelvaron.Kelvaron";

// Asks Qt for its X11 platform where an X server answers (XWayland on a
// Wayland desktop: Wayland does not let a program place its windows), for its
// Wayland platform where only a compositor does (app/display_choice.h). A
// platform the user chose with QT_QPA_PLATFORM is kept; with no display
// reachable Qt is left to its own choice (-platform). Runs before the
// QApplication is made.
void ChoosePlatform();

class Application {
public:
    // Needs the QApplication. Nothing slow runs here: no media library, no
    // icon theme, no file beyond what the window itself reads.
    // helperLimits: when a measuring helper counts as hung (tests take
    // shorter ones).
    // twips: the scale the windows are laid out at (the screen's when not
    // given; tests choose one).
    explicit Application(HelperLimits helperLimits = {},
                         std::optional<window::Twips> twips = std::nullopt);
    virtual ~Application();

    window::Form1& MainWindow() { return *form1_; }
    window::Form2& HistoryWindow() { return *form2_; }
    // The engine, the options record and the history list, which the
    // windows show and follow.
    window::WatchedState& State() { return state_; }
    CalculatorCore& Core() { return state_.Core(); }
    // Every measured file, whether the history window is loaded or not.
    CCollection& HistoryList() { return state_.HistoryList(); }
    // The options the menus show and change; the drop, the docking and the
    // unload step read them.
    const window::Options& OptionsRecord() const { return state_.OptionsRecord(); }
    bool HistoryLoaded() const { return historyLoaded_; }
    DropHandler& Drops() { return *dropHandler_; }
    app::Lifecycle& Life() { return *lifecycle_; }
    // Files from the command line or handed over by another start (a
    // text/uri-list): dropped on the calculator once it is shown, each after
    // the drop before it. False when too many wait already.
    bool QueueDrop(QByteArray uriList);
    // Where lists handed over by other starts wait for their confirmation.
    HandOverQueue& HandOvers();

    // Restores the calculator if it is minimised, raises it and asks for the
    // keyboard, so that files handed over by another start are seen counted.
    void BringToFront();
    // Shows what another start has to say, in a box beside the calculator
    // that waits for nothing; a later one replaces its text.
    void Tell(const QString& message);

    // Shows the calculator and runs the event loop until it is closed.
    int Run();
    // Runs once the calculator has first been drawn, at the end of
    // AfterFirstShow.
    void SetOnFirstShown(std::function<void()> onShown) { onFirstShown_ = std::move(onShown); }

protected:
    // Once the calculator has first been drawn: the history window as the
    // settings say, the window icon, then what SetOnFirstShown gave. Programs
    // that time the start or take a picture of the window override it.
    virtual void AfterFirstShow();

private:
    // Declared in the order they are made; destroyed the other way round.
    window::WatchedState state_;
    bool historyLoaded_ = false;
    std::unique_ptr<window::Form1> form1_;
    std::unique_ptr<window::Form2> form2_;
    std::unique_ptr<HistoryLinks> historyLinks_;
    std::unique_ptr<DropHandler> dropHandler_;
    std::unique_ptr<DropQueue> dropQueue_;
    std::unique_ptr<window::FrameWatcher> frames_;
    std::unique_ptr<window::Docking> docking_;
    std::unique_ptr<Lifecycle> lifecycle_;
    std::unique_ptr<QuitSignals> quitSignals_;
    std::function<void()> onFirstShown_;
    QPointer<QMessageBox> told_;
};

}  // namespace kelvaron::app
