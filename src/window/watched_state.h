// The state the windows show, owned below them by the application: the
// calculator engine, the options record and the history list.
//
// In: changes made to them outside the windows (a drop accounts a file),
// told by signal by whoever made them. Out: the windows follow each change
// through those signals (the calculator writes its display, the history
// window lists the new entry), instead of being refreshed by hand.
#pragma once

#include <QObject>

#include "calculator/calculator_core.h"
#include "history/history_list.h"
#include "window/options.h"

namespace kelvaron::window {

// The options record's display format as the engine's FormatChoice.
class OptionsFormatChoice final : public FormatChoice {
public:
    explicit OptionsFormatChoice(Options& options) : options_(options) {}
    DisplayFormat Current() const override { return options_.format; }
    void Choose(DisplayFormat format) override { options_.format = format; }

private:
    Options& options_;
};

class WatchedState final : public QObject {
    Q_OBJECT

public:
    WatchedState() = default;

    CalculatorCore& Core() { return core_; }
    const CalculatorCore& Core() const { return core_; }
    Options& OptionsRecord() { return options_; }
    const Options& OptionsRecord() const { return options_; }
    // Every measured file, whether the history window is loaded or not.
    CCollection& HistoryList() { return historyList_; }
    const CCollection& HistoryList() const { return historyList_; }

Q_SIGNALS:
    // The engine's display or memory changed outside the calculator window.
    void EngineChanged();
    // entry was appended to the history list.
    void EntryAdded(const kelvaron::ListData& entry);
    // The history list was changed otherwise (emptied, replaced).
    void ListReset();

private:
    Options options_;
    OptionsFormatChoice formats_{options_};
    CalculatorCore core_{formats_};
    CCollection historyList_;
};

}  // namespace kelvaron::window
