#include "window/list_view.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QTreeView>
#include <algorithm>
#include <functional>

#include "history/selection.h"
#include "window/history_model.h"

namespace kelvaron::window {
namespace {

bool hookBusy = false;

// A change of a selection of many ranges repaints the whole view: Qt's own
// handling works out the rectangle of every range first, which for 50,000
// single rows costs more than drawing the twenty rows on screen.
constexpr qsizetype kRangesRepaintedOneByOne = 64;

// A tree view of flat rows that draws a row's selection from the kept ranges.
// Qt's drawRow asks QItemSelectionModel::isSelected for every cell, which
// walks every range; the rest of what it does for a row without children
// (the row's background, the cells through the delegate, the focus frame
// over the current row) is done here the same way.
class ReportView final : public QTreeView {
public:
    ReportView(QWidget* parent, std::function<bool(int)> rowSelected)
        : QTreeView(parent), rowSelected_(std::move(rowSelected)) {}

    // The width a cell of the view needs to show text whole.
    int CellWidthFor(const QString& text) const {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.features |= QStyleOptionViewItem::HasDisplay;
        option.text = text;
        return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width();
    }

protected:
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override {
        if (selected.size() + deselected.size() > kRangesRepaintedOneByOne &&
            !QAccessible::isActive()) {
            viewport()->update();
            return;
        }
        QTreeView::selectionChanged(selected, deselected);
    }

    void paintEvent(QPaintEvent* event) override {
        hoverRow_ = -1;
        if (viewport()->underMouse()) {
            hoverRow_ = indexAt(viewport()->mapFromGlobal(QCursor::pos())).row();
        }
        QTreeView::paintEvent(event);
    }

    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override {
        const QHeaderView* head = header();
        const QModelIndex current = currentIndex();
        const bool selected = rowSelected_(index.row());
        const bool focusedRow = hasFocus() && current.isValid() && current.row() == index.row();
        std::vector<int> sections;
        for (int visual = 0; visual < head->count(); ++visual) {
            if (const int logical = head->logicalIndex(visual); !head->isSectionHidden(logical)) {
                sections.push_back(logical);
            }
        }
        QStyleOptionViewItem cell = option;
        cell.showDecorationSelected = true;  // whole rows are selected
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const int logical = sections[i];
            const QModelIndex at = model()->index(index.row(), logical);
            cell.state = option.state;
            cell.state.setFlag(QStyle::State_Selected, selected);
            cell.state.setFlag(QStyle::State_MouseOver, index.row() == hoverRow_);
            if (option.state.testFlag(QStyle::State_Enabled)) {
                cell.palette.setCurrentColorGroup(cell.state.testFlag(QStyle::State_Active)
                                                      ? QPalette::Active
                                                      : QPalette::Inactive);
            }
            cell.viewItemPosition = sections.size() == 1       ? QStyleOptionViewItem::OnlyOne
                                    : i == 0                   ? QStyleOptionViewItem::Beginning
                                    : i + 1 == sections.size() ? QStyleOptionViewItem::End
                                                               : QStyleOptionViewItem::Middle;
            cell.rect = QRect(columnViewportPosition(logical), option.rect.y(),
                              head->sectionSize(logical), option.rect.height());
            // The row's own background; the delegate draws the selection.
            QStyleOptionViewItem background = cell;
            background.state &= ~QStyle::State_Selected;
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &background, painter, this);
            itemDelegateForIndex(at)->paint(painter, cell, at);
        }
        if (focusedRow) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.state |= QStyle::State_KeyboardFocusChange;
            focus.backgroundColor = option.palette.color(
                option.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal
                                                             : QPalette::Disabled,
                selected ? QPalette::Highlight : QPalette::Window);
            focus.rect =
                QRect(-head->offset(), option.rect.y(), head->length(), option.rect.height());
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
        }
    }

private:
    std::function<bool(int)> rowSelected_;
    int hoverRow_ = -1;
};

// The rows of a selection's ranges; with whole columns only when columns
// is above 0 (a range over some columns only gives nothing then, and
// complete is cleared).
std::vector<RowRange> RowsOf(const QItemSelection& selection, int columns, bool& complete) {
    std::vector<RowRange> rows;
    rows.reserve(static_cast<std::size_t>(selection.size()));
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent().isValid()) {
            continue;
        }
        if (columns > 0 && (range.left() > 0 || range.right() < columns - 1)) {
            complete = false;
            continue;
        }
        rows.push_back({range.top(), range.bottom()});
    }
    return rows;
}

}  // namespace

ListView::ListView(ListViewEvents& owner, HistoryModel& model) : owner_(owner), model_(model) {
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, [this] { RunPending(); });
    // Connected before the view's selection model is made, so the kept
    // ranges are marked stale before it reports what a change of the rows
    // did to the selection; they are read from it again at their next use.
    const auto stale = [this] {
        SelectionStale();
        ScheduleNotify();
    };
    connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, stale);
    connect(&model_, &QAbstractItemModel::modelReset, this, stale);
    connect(&model_, &QAbstractItemModel::layoutAboutToBeChanged, this, stale);
    connect(&model_, &QAbstractItemModel::layoutChanged, this, stale);
    connect(&model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, stale);
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(&model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int, int last) {
                // Rows appended behind all others leave the selection as it is.
                if (last != model_.rowCount() - 1) {
                    SelectionStale();
                }
                ScheduleNotify();
            });
    connect(&model_, &QAbstractItemModel::dataChanged, this, [this] { ScheduleNotify(); });
}

ListView::~ListView() {
    // The events of the view's destruction are not for the filter.
    QTreeView* view = view_;
    view_ = nullptr;
    viewport_ = nullptr;
    if (view == nullptr) {
        return;
    }
    view->removeEventFilter(this);
    view->viewport()->removeEventFilter(this);
    if (hookBusy) {
        // Released from inside one of its callbacks: the event that raised it
        // is still being delivered to the view, which goes once it is done.
        view->hide();
        view->deleteLater();
        return;
    }
    delete view;
}

void ListView::Create(QWidget* parent) {
    auto* view = new ReportView(parent, [this](int row) { return RowSelected(row); });
    view_ = view;
    view->setObjectName(QStringLiteral("ListView"));
    view->setAccessibleName(
        QCoreApplication::translate("kelvaron::window::ListView", "履歴の一覧"));
    view->setModel(&model_);
    // Appended rows are scrolled into view once the view has taken them in:
    // this is connected after the view's own handler, which runs first.
    connect(&model_, &QAbstractItemModel::rowsInserted, view, [this] { ScrollToLast(); });
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setIconSize(QSize(16, 16));
    view->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    view->header()->setSectionsMovable(true);
    view->header()->setStretchLastSection(false);
    view->setGeometry(0, 0, 0, 0);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                SelectionChanged(selected, deselected);
                ScheduleNotify();
            });
    selectionStale_ = true;
    viewport_ = view->viewport();
    view->installEventFilter(this);
    viewport_->installEventFilter(this);
    notifyPending_ = true;  // the first showing sums up the empty selection
    view->show();
    ScrollToLast();
}

int ListView::ItemCount() const { return model_.Rows(); }

QString ListView::ItemText(int row, int column) const { return model_.Text(row, column); }

void ListView::Resize(int width, int height) {
    if (view_ != nullptr) {
        view_->setGeometry(0, 0, std::max(width - 1, 0), std::max(height - 1, 0));
    }
}

void ListView::FitColumns(int nameWidth, int lengthWidth, const QString& widestLength) {
    nameWidth_ = nameWidth;
    lengthWidth_ = lengthWidth;
    widestLength_ = widestLength;
    ApplyColumnFit();
}

void ListView::ApplyColumnFit() {
    if (view_ == nullptr) {
        return;
    }
    const auto* view = static_cast<const ReportView*>(view_);
    QHeaderView* head = view_->header();
    // The widest digit stands for every digit: no length of the format is
    // wider, whatever digits it has.
    QChar widestDigit = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (view_->fontMetrics().horizontalAdvance(QChar(digit)) >
            view_->fontMetrics().horizontalAdvance(widestDigit)) {
            widestDigit = QChar(digit);
        }
    }
    QString widest = widestLength_;
    widest.replace(u'0', widestDigit);
    head->resizeSection(HistoryModel::kNameColumn,
                        std::max(nameWidth_, head->sectionSizeHint(HistoryModel::kNameColumn)));
    head->resizeSection(HistoryModel::kLengthColumn,
                        std::max({lengthWidth_, head->sectionSizeHint(HistoryModel::kLengthColumn),
                                  view->CellWidthFor(widest)}));
}

void ListView::ScrollToLast() {
    if (view_ != nullptr && model_.rowCount() > 0) {
        view_->scrollTo(model_.index(model_.rowCount() - 1, 0));
    }
}

void ListView::SelectItem(int row) {
    model_.ShowAppended();
    if (view_ == nullptr || row < 0 || row >= model_.rowCount()) {
        return;
    }
    const QModelIndex cell = model_.index(row, 0);
    view_->selectionModel()->select(cell, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view_->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
}

void ListView::SelectAllItems() {
    model_.ShowAppended();
    if (view_ == nullptr || model_.rowCount() == 0) {
        return;
    }
    const QItemSelection all(model_.index(0, 0),
                             model_.index(model_.rowCount() - 1, model_.columnCount() - 1));
    view_->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    view_->selectionModel()->select(all, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void ListView::SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (selectionStale_) {
        return;  // read whole at the next use
    }
    // A row is selected while any of its cells is: cells taken away are
    // taken from the rows only when whole rows go.
    bool complete = true;
    std::vector<RowRange> gone = RowsOf(deselected, model_.columnCount(), complete);
    if (!complete) {
        SelectionStale();
        return;
    }
    const int lastRow = model_.rowCount() - 1;
    selection_ = JoinRanges(SubtractRanges(selection_, NormalizeRanges(std::move(gone), lastRow)),
                            NormalizeRanges(RowsOf(selected, 0, complete), lastRow));
}

void ListView::SelectionStale() {
    selectionStale_ = true;
    selection_.clear();
}

const std::vector<RowRange>& ListView::SelectedRanges() const {
    if (selectionStale_ && view_ != nullptr) {
        bool complete = true;
        selection_ = NormalizeRanges(RowsOf(view_->selectionModel()->selection(), 0, complete),
                                     model_.rowCount() - 1);
        selectionStale_ = false;
    }
    return selection_;
}

bool ListView::RowSelected(int row) const { return RangesHold(SelectedRanges(), row); }

void ListView::DeleteSelected() {
    const std::vector<RowRange> ranges = SelectedRanges();
    if (ranges.empty() || view_ == nullptr) {
        return;
    }
    // A reset forgets the scroll position: keep the first shown row of
    // those that stay at the top.
    const int top = view_->indexAt(QPoint(0, 0)).row();
    int deletedAbove = 0;
    for (const RowRange& range : ranges) {
        if (range.first < top) {
            deletedAbove += std::min(range.last + 1, top) - range.first;
        }
    }
    model_.RemoveRanges(ranges);
    if (top >= 0 && model_.rowCount() > 0) {
        const int row = std::clamp(top - deletedAbove, 0, model_.rowCount() - 1);
        view_->scrollTo(model_.index(row, 0), QAbstractItemView::PositionAtTop);
    }
}

bool ListView::ListViewHookBusy() { return hookBusy; }

template <typename Callback>
bool ListView::Raise(Callback&& callback) {
    if (hookBusy) {
        return true;  // a callback is running: nothing nests inside it
    }
    // The owner may release this list view inside the callback (the history
    // window closed while its pop-up is open): nothing of it is touched then.
    const std::weak_ptr<bool> alive = alive_;
    struct Guard {
        explicit Guard() { hookBusy = true; }
        ~Guard() { hookBusy = false; }
    };
    {
        const Guard guard;
        callback();
    }
    if (alive.expired()) {
        return false;
    }
    if (notifyPending_) {
        pending_.start();  // what the callback changed, summed up next
    }
    return true;
}

void ListView::ScheduleNotify() {
    notifyPending_ = true;
    if (!pending_.isActive()) {
        pending_.start();
    }
}

void ListView::RunPending() {
    if (view_ == nullptr) {
        return;
    }
    // Hidden, the view need not sum up its selection: its Show event asks again.
    if (notifyPending_ && view_->isVisible() && !hookBusy) {
        notifyPending_ = false;
        Raise([this] { owner_.Notify(); });
    }
}

bool ListView::eventFilter(QObject* watched, QEvent* event) {
    if (view_ == nullptr || (watched != view_ && watched != viewport_)) {
        return false;
    }
    switch (event->type()) {
        case QEvent::KeyPress: {
            if (watched != view_) {
                return false;
            }
            bool spent = false;
            if (!Raise([&] { spent = owner_.OnKeyDown(*static_cast<QKeyEvent*>(event)); })) {
                return true;  // released meanwhile: the key is spent
            }
            return spent;
        }
        case QEvent::ContextMenu:
            Raise([this] { owner_.OnContextMenu(); });
            return true;  // the owner's menu answers it; the parents get nothing
        case QEvent::Paint:
            // Drawn right: what changed is summed up before the rows are drawn.
            if (watched == viewport_ && notifyPending_ && !hookBusy) {
                notifyPending_ = false;
                if (!Raise([this] { owner_.Notify(); })) {
                    return true;
                }
            }
            return false;
        case QEvent::Show:
            if (watched == view_ && notifyPending_) {
                pending_.start();
            }
            return false;
        case QEvent::FontChange:
        case QEvent::StyleChange:
            if (watched == view_) {
                ApplyColumnFit();
            }
            return false;
        default:
            return false;
    }
}

}  // namespace kelvaron::window
