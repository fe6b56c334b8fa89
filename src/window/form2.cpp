#include "window/form2.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QShowEvent>
#include <QTreeView>
#include <algorithm>

#include "history/history_layout.h"
#include "history/selection.h"
#include "window/frame_extents.h"
#include "window/tool_window.h"
#include "window/twips.h"

namespace kelvaron::window {
namespace {

constexpr int kWidthTwips = 3375;
// The columns' widths: 120 and 80 pixels at 96 DPI.
constexpr int kNameColumnTwips = 120 * 15;
constexpr int kLengthColumnTwips = 80 * 15;
constexpr int kDeleteKey = 46;
constexpr int kKeyA = 65;

QString Shown(std::string_view bytes) {
    // A name that is not valid UTF-8 is shown with replacement characters; the
    // entry keeps its bytes.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

Form2::Form2(CCollection& historyList, bool& historyLoaded, std::function<DisplayFormat()> format,
             QWidget* calculator)
    // A tool window of the calculator: a narrow caption with only the close
    // box, no task bar entry, kept above the calculator (TieToolWindow). Not
    // the calculator's child: it stays usable while the calculator is
    // disabled for a drop.
    : QWidget(nullptr,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      historyList_(historyList),
      historyLoaded_(historyLoaded),
      format_(std::move(format)),
      calculator_(calculator) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("履歴"));
    // Shown beside the calculator, the history leaves the keyboard where it is.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(TwipsToPixelsX(kWidthTwips), TwipsToPixelsY(660));
    move(TwipsToPixelsX(60), TwipsToPixelsY(330));

    menuListView_ = new QMenu(QStringLiteral(" "), this);
    menuListView_->setObjectName(QStringLiteral("Menu_ListView"));
    menuDelete_ = menuListView_->addAction(QStringLiteral("リストから削除"));
    menuDelete_->setObjectName(QStringLiteral("Menu_Delete"));
    menuSelectAll_ = menuListView_->addAction(QStringLiteral("すべて選択"));
    menuSelectAll_->setObjectName(QStringLiteral("Menu_SelectAll"));
    // The shortcuts are shown in the pop-up. Qt acts on no shortcut of a menu
    // that is not attached to a menu bar, so the pop-up's own filter runs them
    // while it is open, and the list's key handler while it is closed: a key
    // runs its command once.
    for (auto [action, key] : {std::pair{menuDelete_, QKeySequence(Qt::Key_Delete)},
                               std::pair{menuSelectAll_, QKeySequence(Qt::CTRL | Qt::Key_A)}}) {
        action->setShortcut(key);
        action->setShortcutVisibleInContextMenu(true);
    }
    menuListView_->installEventFilter(this);
    connect(menuDelete_, &QAction::triggered, this, [this] { Menu_Delete_Click(); });
    connect(menuSelectAll_, &QAction::triggered, this, [this] { Menu_SelectAll_Click(); });
}

Form2::~Form2() {
    // The list view's rows go before the window's children.
    listView_.reset();
}

void Form2::Load() {
    if (historyLoaded_) {
        return;
    }
    historyLoaded_ = true;
    fittedFrame_ = QMargins();
    EnsureFileTypeIconTheme();
    statusBar_.Create(this);
    listView_ = std::make_unique<ListView>(*this, icons_);
    listView_->Create(this);
    listView_->InsertColumn(TwipsToPixelsX(kNameColumnTwips), QStringLiteral("ファイル名"), -1);
    listView_->InsertColumn(TwipsToPixelsX(kLengthColumnTwips), QStringLiteral("演奏時間"), -1);
    for (const ListDataRef& entry : historyList_) {
        ListView_AddItem(*entry);
    }
    PlaceBesideCalculator();
    LayOut();
}

void Form2::Unload() {
    if (!historyLoaded_) {
        return;
    }
    Q_EMIT Unloaded();
    listView_.reset();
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
    resize(std::max(TwipsToPixelsX(kWidthTwips) - frame.left() - frame.right(), 1),
           std::max(OuterFrame(*calculator_).height() - frame.top() - frame.bottom(), 1));
}

void Form2::ListView_AddItem(const ListData& entry) {
    if (listView_ == nullptr) {
        return;
    }
    listView_->InsertItem(Shown(FileNameOf(entry.Path())), -1, entry.Path());
    std::string length;
    try {
        length = FormatDuration(entry.PlayTime(), format_());
    } catch (const ArithmeticError& error) {
        length = ErrorDisplay(error.Kind());
    }
    listView_->InsertSubItem(QString::fromStdString(length), -1, 1);
}

void Form2::ListView_ItemText(int itemIndex, int subItemIndex, const QString& text) {
    if (listView_ != nullptr) {
        listView_->SetItemText(itemIndex, subItemIndex, text);
    }
}

void Form2::ListView_DeleteAllItems() {
    if (listView_ != nullptr) {
        listView_->DeleteAllItems();
    }
}

void Form2::Menu_ListView_Click() {
    menuDelete_->setEnabled(listView_ != nullptr && listView_->GetSelectedItem(-1) >= 0);
    menuSelectAll_->setEnabled(true);
}

void Form2::Menu_Delete_Click() {
    if (listView_ == nullptr) {
        return;
    }
    // All selected rows at once, in linear time: the rows and the entries at
    // the same positions go, as deleting the first selected row again and
    // again would take them.
    const std::vector<RowRange> rows = listView_->SelectedRanges();
    if (rows.empty()) {
        return;
    }
    std::vector<RowRange> entries;
    for (const RowRange& range : rows) {
        if (range.first <= historyList_.Count()) {
            entries.push_back({range.first, std::min(range.last, historyList_.Count())});
        }
    }
    listView_->DeleteRanges(rows);
    historyList_.RemoveRanges(entries);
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
    const SelectionSummary summary = SummarizeSelection(listView_->SelectedRanges(), historyList_);
    statusBar_.SetText(QString::fromStdString(StatusLineText(summary, format_())));
}

void Form2::OnContextMenu(int /*x*/, int /*y*/) {
    Menu_ListView_Click();
    menuListView_->exec(QCursor::pos());
}

void Form2::OnKeyDown(int& keyCode, bool& control) {
    if (keyCode == kDeleteKey) {
        Menu_Delete_Click();
    } else if (keyCode == kKeyA && control) {
        Menu_SelectAll_Click();
    }
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menuListView_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (QAction* action : {menuDelete_, menuSelectAll_}) {
            if (action->isEnabled() && action->shortcut() == pressed) {
                menuListView_->close();
                action->trigger();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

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
