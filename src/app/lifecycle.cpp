#include "app/lifecycle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/drop_handler.h"
#include "settings/settings_lock.h"
#include "window/docking.h"
#include "window/form1.h"
#include "window/form2.h"
#include "window/frame_extents.h"
#include "window/twips.h"

namespace kelvaron::app {
namespace {

// Ten copies each holding the lock for a save of a few milliseconds (a slow
// disk's flush: a few hundred) are through long before this.
constexpr std::chrono::milliseconds kSettingsLockBound{5000};

PixelRect Pixels(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

ScreenFigures Figures(const window::Form1& calculator) {
    ScreenFigures figures;
    figures.twipsPerPixelX = calculator.TwipsScale().PerPixelX();
    figures.twipsPerPixelY = calculator.TwipsScale().PerPixelY();
    if (const QScreen* primary = QGuiApplication::primaryScreen(); primary != nullptr) {
        figures.primary = Pixels(primary->geometry());
    }
    // Before its first showing the window has no frame yet: its outer size is
    // the client size and a title bar.
    const int titleBar = calculator.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // Its fixed size: the layout's, which size() does not hold before the
    // first showing.
    const QSize size = calculator.sizeHint();
    figures.windowWidth = size.width();
    figures.windowHeight = size.height() + titleBar;
    return figures;
}

}  // namespace

QString DefaultIniPath() {
    return kelvaron::IniPath(QCoreApplication::applicationDirPath(),
                             QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

Lifecycle::Lifecycle(Options& options, window::Form1& calculator, window::Form2& history,
                     window::Docking& docking, DropHandler& drops, QString iniPath)
    : options_(options),
      calculator_(calculator),
      history_(history),
      docking_(docking),
      drops_(drops),
      iniPath_(std::move(iniPath)) {}

void Lifecycle::LoadStep() {
    read_ = ReadSettings(ReadFileBytes(iniPath_), Figures(calculator_));
    // The stored edges are the frame's; the docking places the frame there
    // once the window manager has drawn it.
    docking_.PlaceCalculator(QPoint(read_.posX, read_.posY), read_.options.historyShown);
    // The record takes the stored options as they are; the history is shown
    // (and the record says so) once the calculator is.
    options_ = read_.options;
    options_.historyShown = false;
    calculator_.OptionsSet();
    docking_.Install();
}

void Lifecycle::AfterShow() {
    docking_.Shown();
    if (read_.options.historyShown) {
        calculator_.SetHistoryShown(true);
        history_.SetShown(true);
        calculator_.activateWindow();
    }
}

void Lifecycle::UnloadStep() {
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    drops_.Cancel();  // a drop under way ends first
    StoredSettings now = read_;
    // Wayland tells no program where its window is (Qt reports a place near
    // 0, 0 there): the place read at the start stands, so the file's place
    // is kept for the next start on X11.
    if (!QGuiApplication::platformName().startsWith(u"wayland")) {
        const QPoint at = window::OuterFrame(calculator_).topLeft();
        const window::Twips& twips = calculator_.TwipsScale();
        now.posX = PixelsForTwips(at.x() * twips.PerPixelX(), twips.PerPixelX());
        now.posY = PixelsForTwips(at.y() * twips.PerPixelY(), twips.PerPixelY());
    }
    now.options = options_;
    // Copies closing at the same moment take turns, so that none writes
    // over what another merged in between its read and its save. A lock
    // that cannot be made (an unwritable folder) or is held too long (a copy
    // stopped in its save) does not hold the close up for longer: the save
    // goes on without it.
    QDir().mkpath(QFileInfo(iniPath_).absolutePath());  // the lock's folder too
    const SettingsLock lock(iniPath_ + QStringLiteral(".lock"), kSettingsLockBound);
    if (lock.TimedOut()) {
        std::fprintf(
            stderr,
            "kelvaron: another copy has held the settings' lock for 5 s: saving without it\n");
    }
    std::optional<StoredSettings> onDisk;
    if (const std::optional<std::string> bytes = ReadFileBytes(iniPath_)) {
        onDisk = ReadSettings(bytes, Figures(calculator_));
    }
    const StoredSettings written = MergeWithFileNow(read_, now, onDisk);
    // A failed save keeps the old file and says so, once; the program ends
    // all the same.
    if (const SaveOutcome save = SaveSettingsFile(iniPath_, SettingsText(written)); !save) {
        std::fprintf(stderr, "kelvaron: cannot save the settings to %s: %s\n",
                     qPrintable(QDir::toNativeSeparators(iniPath_)), qPrintable(save.reason));
    }
    history_.Unload();
    docking_.Remove();
}

}  // namespace kelvaron::app
