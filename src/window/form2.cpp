#include "window/form2.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QShowEvent>
#include <algorithm>

#include "history/copied_rows.h"
#include "history/history_layout.h"
#include "window/accessibility.h"
#include "window/form1.h"
#include "window/frame_extents.h"
#include "window/tool_window.h"
#include "window/translation.h"
#include "window/twips.h"
#include "window/window_switch.h"

namespace kelvaron::window {
namespace {

constexpr int kWidthTwips = 3375;
// The columns' widths: 120 and 80 pixels at 96 DPI.
constexpr int kNameColumnTwips = 120 * 15;
constexpr int kLengthColumnTwips = 80 * 15;

}  // namespace

Form2::Form2(WatchedState& state, bool& historyLoaded, QWidget* calculator, Twips twips)
    // A tool window of the calculator: a narrow caption with only the close
    // box, no task bar entry, kept above the calculator (TieToolWindow). Not
    // the calculator's child: it stays usable while the calculator is
    // disabled for a drop.
    : QWidget(nullptr,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      historyList_(state.HistoryList()),
      historyLoaded_(historyLoaded),
      format_([&state] { return state.OptionsRecord().format; }),
      calculator_(calculator),
      twips_(twips) {
    connect(&state, &WatchedState::EntryAdded, this,
            [this](const ListData& entry) { ListView_AddItem(entry); });
    connect(&state, &WatchedState::ListReset, this, [this] {
        if (model_ != nullptr) {
            model_->Reset();
            FitColumns();
        }
    });
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(tr("履歴"));
    AccessibleAsWindow(staticMetaObject);
    // The calculator's font, not the desktop's: both windows show one font,
    // and the columns are fitted to it.
    setFont(CalculatorFont());
    // Shown beside the calculator, the history leaves the keyboard where it is.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Drops on the list, which takes none of its own, reach the window.
    setAcceptDrops(true);
    resize(twips_.ToPixelsX(kWidthTwips), twips_.ToPixelsY(660));
    move(twips_.ToPixelsX(60), twips_.ToPixelsY(330));

    if (calculator_ != nullptr) {
        LinkWindowSwitch(*calculator_, *this);  // F6 between the two
    }

    menuListView_ = new QMenu(QStringLiteral(" "), this);
    menuListView_->setObjectName(QStringLiteral("Menu_ListView"));
    menuCopy_ = menuListView_->addAction(tr("コピー(&C)"));
    menuCopy_->setObjectName(QStringLiteral("Menu_Copy"));
    menuDelete_ = menuListView_->addAction(tr("リストから削除"));
    menuDelete_->setObjectName(QStringLiteral("Menu_Delete"));
    menuSelectAll_ = menuListView_->addAction(tr("すべて選択"));
    menuSelectAll_->setObjectName(QStringLiteral("Menu_SelectAll"));
    // The shortcuts are shown in the pop-up. Qt acts on no shortcut of a menu
    // that is not attached to a menu bar, so the pop-up's own filter runs them
    // while it is open, and the list's key handler while it is closed: a key
    // runs its command once. Copy takes every key of the desktop's Copy
    // (Ctrl+C, Ctrl+Insert, the Copy key) and shows the first.
    menuCopy_->setShortcuts(QKeySequence::Copy);
    menuDelete_->setShortcut(QKeySequence(Qt::Key_Delete));
    menuSelectAll_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    for (QAction* action : {menuCopy_, menuDelete_, menuSelectAll_}) {
        action->setShortcutVisibleInContextMenu(true);
    }
    menuListView_->installEventFilter(this);
    connect(menuCopy_, &QAction::triggered, this, [this] { Menu_Copy_Click(); });
    connect(menuDelete_, &QAction::triggered, this, [this] { Menu_Delete_Click(); });
    connect(menuSelectAll_, &QAction::triggered, this, [this] { Menu_SelectAll_Click(); });
}

Form2::~Form2() {
    // The list view goes before the window's children, its model after it.
    listView_.reset();
    model_.reset();
}

void Form2::Load() {
    if (historyLoaded_) {
        return;
    }
    historyLoaded_ = true;
    fittedFrame_ = QMargins();
    EnsureFileTypeIconTheme();
    statusBar_.Create(this);
    // Every entry is a row from the start.
    model_ = std::make_unique<HistoryModel>(historyList_, format_, icons_);
    listView_ = std::make_unique<ListView>(*this, *model_);
    listView_->Create(this);
    FitColumns();
    PlaceBesideCalculator();
    LayOut();
}

void Form2::Unload() {
    if (!historyLoaded_) {
        return;
    }
    Q_EMIT Unloaded();
    listView_.reset();
    model_.reset();
    statusBar_.Destroy();  // the bar goes with the window
    historyLoaded_ = false;
    hide();
}

void Form2::SetShown(bool shown) {
    if (shown) {
        Load();
    }
    setVisible(shown);
}

void Form2::Dock() {
    Load();
    if (calculator_ != nullptr) {
        const QRect calculator = OuterFrame(*calculator_);
        MoveOuterTo(*this, QPoint(calculator.x() + calculator.width(), calculator.y()));
    }
}

void Form2::FitHeight() {
    const QMargins frame = FrameMargins(*this);
    if (calculator_ == nullptr || !Framed(*this) || frame == fittedFrame_) {
        return;
    }
    fittedFrame_ = frame;
    resize(width(), std::max(OuterFrame(*calculator_).height() - frame.top() - frame.bottom(), 1));
}

void Form2::ResetSize() {
    if (calculator_ == nullptr) {
        return;
    }
    // Outer sizes: the calculator's height, the window's own width, frames
    // included. Before its first showing this window's frame is not known
    // yet; the calculator's stands in for it.
    const QMargins frame = FrameMargins(Framed(*this) ? *this : *calculator_);
    resize(std::max(twips_.ToPixelsX(kWidthTwips) - frame.left() - frame.right(), 1),
           std::max(OuterFrame(*calculator_).height() - frame.top() - frame.bottom(), 1));
}

void Form2::ListView_AddItem(const ListData& entry) {
    if (model_ == nullptr) {
        return;
    }
    model_->Appended();
    // Only an entry longer than every one before it needs a wider column; a
    // length beyond seconds' range is fitted by the list's own longest.
    bool longer = true;
    try {
        longer = DurationToSeconds(entry.PlayTime()).Abs() > fittedLongest_;
    } catch (const ArithmeticError&) {
    }
    if (longer) {
        FitColumns();
    }
}

void Form2::ListView_LengthsChanged() {
    if (model_ == nullptr) {
        return;
    }
    model_->LengthsChanged();  // the status line follows the change
    FitColumns();
}

void Form2::FitColumns() {
    if (listView_ == nullptr) {
        return;
    }
    fittedLongest_ = lengthSums_.Longest(historyList_);
    listView_->FitColumns(twips_.ToPixelsX(kNameColumnTwips), twips_.ToPixelsX(kLengthColumnTwips),
                          QString::fromStdString(WidestLengthText(fittedLongest_, format_())));
}

void Form2::Menu_ListView_Click() {
    const bool selection = listView_ != nullptr && listView_->HasSelection();
    menuCopy_->setEnabled(selection);
    menuDelete_->setEnabled(selection);
    menuSelectAll_->setEnabled(true);
}

void Form2::Menu_Copy_Click() {
    if (listView_ == nullptr || !listView_->HasSelection()) {
        return;
    }
    // One pass over the kept ranges: 100,000 rows take milliseconds.
    const std::string text = CopiedRowsText(listView_->SelectedRanges(), historyList_, format_(),
                                            HistoryModel::InvalidEncodingNote().toStdString());
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void Form2::Menu_Delete_Click() {
    if (listView_ != nullptr) {
        // All selected rows at once, in linear time: the rows and the entries
        // at the same positions go, as deleting the first selected row again
        // and again would take them.
        listView_->DeleteSelected();
    }
}

void Form2::Menu_SelectAll_Click() {
    if (listView_ != nullptr) {
        listView_->SelectAllItems();
    }
}

void Form2::Notify() {
    if (listView_ == nullptr) {
        return;
    }
    const SelectionSummary summary =
        lengthSums_.Summarize(listView_->SelectedRanges(), historyList_);
    // The count, and the total length or the error display.
    statusBar_.SetText(tr("選択 %1 個 (%2)")
                           .arg(QString::number(summary.count),
                                ShownDisplayText(SelectedLengthText(summary, format_()))));
}

void Form2::OnContextMenu() {
    Menu_ListView_Click();
    menuListView_->exec(QCursor::pos());
}

bool Form2::OnKeyDown(const QKeyEvent& key) {
    // Delete with or without Ctrl, Ctrl+A and Copy: each runs its command
    // once, and the view does not act on it again (its own Copy would put the
    // current cell alone on the clipboard).
    if (key.matches(QKeySequence::Copy)) {
        Menu_Copy_Click();
        return true;
    }
    if (key.key() == Qt::Key_Delete) {
        Menu_Delete_Click();
        return true;
    }
    if (key.key() == Qt::Key_A && key.modifiers().testFlag(Qt::ControlModifier)) {
        Menu_SelectAll_Click();
        return true;
    }
    return false;
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menuListView_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (QAction* action : {menuCopy_, menuDelete_, menuSelectAll_}) {
            if (action->isEnabled() && action->shortcuts().contains(pressed)) {
                menuListView_->close();
                action->trigger();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form2::SetDropTarget(DropTarget::Accepts accepts, DropTarget::Drop drop,
                          DropTarget::Left left) {
    dropTarget_.Set(std::move(accepts), std::move(drop), std::move(left));
}

void Form2::dragEnterEvent(QDragEnterEvent* event) { dropTarget_.Enter(*event); }

void Form2::dragMoveEvent(QDragMoveEvent* event) { dropTarget_.Move(*event); }

void Form2::dragLeaveEvent(QDragLeaveEvent* event) { dropTarget_.Leave(*event); }

void Form2::dropEvent(QDropEvent* event) { dropTarget_.Take(*event); }

void Form2::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
}

void Form2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void Form2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous() && calculator_ != nullptr) {
        TieToolWindow(*this, *calculator_);  // before the window is mapped
    }
    LayOut();
}

void Form2::PlaceBesideCalculator() {
    if (calculator_ == nullptr) {
        return;
    }
    ResetSize();
    const QRect calculator = OuterFrame(*calculator_);
    MoveOuterTo(*this, QPoint(calculator.x() + calculator.width(), calculator.y()));
}

void Form2::LayOut() {
    if (listView_ == nullptr) {
        return;
    }
    const HistoryLayout layout = LayOutHistory(width(), height(), statusBar_.Height());
    statusBar_.Resize(layout.statusPartRight);
    const HistoryLayout again = LayOutHistory(width(), height(), statusBar_.Height());
    listView_->Resize(again.listAreaWidth, again.listAreaHeight);
}

}  // namespace kelvaron::window
