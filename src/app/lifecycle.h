// The program's start and end around the calculator window: the settings
// read before it is first shown and set as the options record (never through
// the menus), the history window opened beside it when it was shown last
// time, and at the end (once, however the program is ended) the settings
// written from the options record (a failed save is told on stderr, one
// line) and the history window unloaded. Another copy may
// have saved meanwhile: what this copy did not change since it read the file
// is written as the file holds it then, so each copy keeps the other's
// changes.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include "settings/options.h"
#include "settings/settings_file.h"

namespace kelvaron::window {
class Docking;
class Form1;
class Form2;
}  // namespace kelvaron::window

namespace kelvaron::app {

class DropHandler;

// The settings file of this run: Kelvaron.ini beside the program when that
// one is writable, else in the user's configuration folder.
QString DefaultIniPath();

class Lifecycle final : public QObject {
public:
    // All of them outlive the lifecycle; options is the record the
    // calculator shows.
    Lifecycle(Options& options, window::Form1& calculator, window::Form2& history,
              window::Docking& docking, DropHandler& drops, QString iniPath);

    // Before the first show: the settings applied, the docking installed.
    void LoadStep();
    // After the first show: the history window shown when it was stored so,
    // the keyboard given back to the calculator.
    void AfterShow();
    // The settings written and the history window unloaded; runs once.
    void UnloadStep();

    const QString& IniPath() const { return iniPath_; }
    void SetIniPath(QString path) { iniPath_ = std::move(path); }

private:
    Options& options_;
    window::Form1& calculator_;
    window::Form2& history_;
    window::Docking& docking_;
    DropHandler& drops_;
    QString iniPath_;
    StoredSettings read_;  // as the file was read at the start
    bool unloaded_ = false;
};

}  // namespace kelvaron::app
