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
    figures.twipsPerPixelX = window::TwipsPerPixelX();
    figures.twipsPerPixelY = window::TwipsPerPixelY();
    if (const QScreen* primary = QGuiApplication::primaryScreen(); primary != nullptr) {
        figures.primary = Pixels(primary->geometry());
    }
    for (const QScreen* screen : QGuiApplication::screens()) {
        figures.screens.push_back(Pixels(screen->geometry()));
    }
    // Before its first showing the window has no frame yet: its outer size is
    // the client size and a title bar.
    const int titleBar = calculator.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // Its fixed size: the layout's, which size() does not hold before the
    // first showing.
    const QSize size = calculator.sizeHint();
    figures.windowWidth = size.width();
    figures.windowHeight = size.height() + titleBar;
    figures.titleBarHeight = titleBar;
    return figures;
}

}  // namespace

SavedValues ValuesToSave(const window::Options& options) {
    SavedValues values;
    values.SavedFormat =
        options.saveFormat ? static_cast<std::int16_t>(static_cast<int>(options.format)) : -1;
    values.SavedDropAdds = options.dropAdds;
    values.SavedHistoryVisible = options.historyShown;
    return values;
}

QString DefaultIniPath() {
    return kelvaron::IniPath(QCoreApplication::applicationDirPath(),
                             QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

Lifecycle::Lifecycle(window::Form1& calculator, window::Form2& history, window::Docking& docking,
                     DropHandler& drops, QString iniPath)
    : calculator_(calculator),
      history_(history),
      docking_(docking),
      drops_(drops),
      iniPath_(std::move(iniPath)) {}

void Lifecycle::LoadStep() {
    const LoadedSettings loaded = ReadSettings(ReadFileBytes(iniPath_), Figures(calculator_));
    // The stored edges are the frame's; the docking places the frame there
    // once the window manager has drawn it.
    docking_.PlaceCalculator(QPoint(loaded.posX, loaded.posY));
    read_ = loaded;
    saved_ = loaded.values;
    if (saved_.SavedFormat >= 0) {
        calculator_.Menu_Format_Type_Click(saved_.SavedFormat);
        calculator_.SetFormatSaved(true);
    }
    if (saved_.SavedDropAdds) {
        calculator_.Menu_DnDisAdd_Click();
    }
    docking_.Install();
}

void Lifecycle::AfterShow() {
    docking_.Shown();
    if (saved_.SavedHistoryVisible) {
        calculator_.Menu_History_Click(1);
        calculator_.activateWindow();
    }
}

void Lifecycle::UnloadStep() {
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    drops_.Cancel();  // a drop under way ends first
    LoadedSettings now = read_;
    // Wayland tells no program where its window is (Qt reports a place near
    // 0, 0 there): the place read at the start stands, so the file's place
    // is kept for the next start on X11.
    if (!QGuiApplication::platformName().startsWith(u"wayland")) {
        const QPoint at = window::OuterFrame(calculator_).topLeft();
        now.posX = PixelsForTwips(at.x() * window::TwipsPerPixelX(), window::TwipsPerPixelX());
        now.posY = PixelsForTwips(at.y() * window::TwipsPerPixelY(), window::TwipsPerPixelY());
    }
    now.values = ValuesToSave(calculator_.OptionsRecord());
    // Copies closing at the same moment take turns, so that none writes
    // over what another merged in between its read and its save. A lock
    // that cannot be made (an unwritable folder) or is held too long (a copy
    // stopped in its save) does not hold the close up for longer: the save
    // goes on without it.
    QDir().mkpath(QFileInfo(iniPath_).absolutePath());  // the lock's folder too
    const SettingsLock lock(iniPath_ + QStringLiteral(".lock"), kSettingsLockBound);
    if (lock.TimedOut()) {
        std::fprintf(stderr, "kelvaron: another copy held the settings' lock too long: saving\n");
    }
    std::optional<LoadedSettings> onDisk;
    if (const std::optional<std::string> bytes = ReadFileBytes(iniPath_)) {
        onDisk = ReadSettings(bytes, Figures(calculator_));
    }
    const LoadedSettings written = MergeWithFileNow(read_, now, onDisk);
    saved_ = written.values;
    // A failed save keeps the old file and says so, once; the program ends
    // all the same.
    if (const SaveOutcome save =
            SaveSettingsFile(iniPath_, SettingsText(written.posX, written.posY, written.values));
        !save) {
        std::fprintf(stderr, "kelvaron: cannot save the settings to %s: %s\n",
                     qPrintable(QDir::toNativeSeparators(iniPath_)), qPrintable(save.reason));
    }
    history_.Unload();
    docking_.Remove();
}

}  // namespace kelvaron::app
