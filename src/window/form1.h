// The calculator window.
//
// In: button clicks, key events (seen by the window before the focused
// control, never consumed), mouse releases and menu commands; the engine's
// changes made elsewhere (window/watched_state.h). Out: commands of the one
// CalculatorCore the application owns; after each, Label1 shows the display
// text and Label2 the memory indicator; a key shows its command's button
// pressed until it is released, the keyboard focus resting on "=" between
// key strokes. The 表示 menu shows and changes the options record
// (window/options.h) the window is given; its check marks follow the record
// and are never read as state. The window holds no calculation of its own.
#pragma once

#include <QAction>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "calculator/calculator_core.h"
#include "calculator/key_tables.h"
#include "window/command_button.h"
#include "window/drop_target.h"
#include "window/key_router.h"
#include "window/options.h"
#include "window/twips.h"
#include "window/watched_state.h"

class QKeyEvent;

namespace kelvaron::window {

// The font of the calculator's captions and menus: small enough for every
// caption to fit its button at 96 DPI, with Japanese glyphs for the menus.
QFont CalculatorFont();

class Form1 final : public QMainWindow {
    Q_OBJECT

public:
    // state outlives the window; its menus start from its options record,
    // and its display follows the engine's changes made elsewhere.
    // twips: the scale of its layout (the screen's; tests choose one).
    explicit Form1(WatchedState& state, Twips twips = Twips::OfScreen(), QWidget* parent = nullptr);
    ~Form1() override;

    CalculatorCore& Core() { return core_; }
    // The options record the menus show; the chosen display format.
    const Options& OptionsRecord() const { return options_; }
    DisplayFormat Format() const { return options_.format; }
    const CalculatorCore& Core() const { return core_; }
    // The scale the window is laid out at.
    const Twips& TwipsScale() const { return twips_; }

    // Controls by their names; arrays by index (Picture1(0) the display panel,
    // Picture1(1) the memory indicator panel).
    QPushButton* Command(ControlId id) const;
    QPushButton* EqualsButton() const { return Command({ControlName::Command7, 0}); }
    QLabel* Label1() const { return label1_; }
    QLabel* Label2() const { return label2_; }
    QFrame* Picture1(int index) const;
    QWidget* ClientArea() const { return client_; }

    QAction* Menu_Edit_Copy() const { return menuEditCopy_; }
    QAction* Menu_Edit_Paste() const { return menuEditPaste_; }
    QAction* Menu_Format_Type(int index) const;  // 0..2 formats, 3 the separator
    QAction* Menu_Format_Save() const { return menuFormatSave_; }
    QAction* Menu_DnDisAdd() const { return menuDnDisAdd_; }
    QAction* Menu_History(int index) const;  // 0 the separator, 1 the switch

    // Menu handlers. Each changes the options record, then the check marks
    // follow it.
    void Menu_Edit_Copy_Click();
    void Menu_Edit_Paste_Click();
    void Menu_Format_Type_Click(int index);
    void Menu_Format_Save_Click();
    void Menu_DnDisAdd_Click();
    void Menu_History_Click(int index);

    // Changes made outside the menu, the check mark following: the history
    // shown or not, the history window having shown or closed itself (no
    // HistoryToggled then).
    void SetFormatSaved(bool saved);
    void SetHistoryShown(bool shown);
    // The options record was set as a whole (the stored settings at the
    // start): the check marks follow it and the display is written in its
    // format.
    void OptionsSet();

    // Shows the engine's display text and memory indicator.
    void Refresh();

    // Where drops on the window and every control on it go: accepts tells
    // whether dragged data would be taken (the pointer shows it), drop
    // handles a drop, left hears of a drag that went without one.
    void SetDropTarget(DropTarget::Accepts accepts, DropTarget::Drop drop,
                       DropTarget::Left left = {});

Q_SIGNALS:
    // The history switch was clicked; shown is its new check mark. The
    // history window follows it.
    void HistoryToggled(bool shown);
    // A display format was chosen (also the one already checked): whatever
    // shows lengths writes them again in it.
    void FormatChosen(DisplayFormat format);
    // The window is being closed (never refused): the unload step runs now.
    void Closing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Button {
        ControlId id;
        QPushButton* widget;
    };

    void BuildControls();
    void BuildMenus();
    QPushButton* AddButton(ControlId id, const QString& caption, QRect twips);
    void Click(ControlId id);
    void MoveFocus(ControlId id);
    void FocusEquals();
    // The button of a held key's command shown pressed, in place of the one
    // shown before; none for ControlName::None.
    void ShowKeyButton(ControlId id);
    void OnKey(const QKeyEvent& event, FocusOnKeyUp focus);
    // Every check mark of the 表示 menu set from the options record.
    void ShowOptions();

    Options& options_;
    CalculatorCore& core_;
    Twips twips_;
    QWidget* client_ = nullptr;
    std::vector<Button> buttons_;
    std::vector<QObject*> arrayButtons_;  // watched by the window itself
    std::array<QFrame*, 2> picture1_{};
    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    QAction* menuEditCopy_ = nullptr;
    QAction* menuEditPaste_ = nullptr;
    std::array<QAction*, 4> menuFormatType_{};
    QAction* menuFormatSave_ = nullptr;
    QAction* menuDnDisAdd_ = nullptr;
    std::array<QAction*, 2> menuHistory_{};
    std::vector<std::unique_ptr<CCommandButton>> commandButtons_;
    std::unique_ptr<KeyRouter> keyRouter_;
    QPushButton* keyButton_ = nullptr;  // shown pressed while its key is held
    DropTarget dropTarget_;
};

}  // namespace kelvaron::window
