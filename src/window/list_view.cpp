#include "window/list_view.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <climits>

#include "history/selection.h"
#include "window/file_icons.h"
#include "window/key_translation.h"

namespace kelvaron::window {
namespace {

bool hookBusy = false;

// Where deleting ranges one by one costs the view and its selection model a
// pass over the rows for each, the rows go in one reset instead.
constexpr std::size_t kRangesRemovedOneByOne = 8;

// Appended rows reach the view at most this often. The view lays out all its
// rows after every insertion it is told of; told once per row while a drop
// appends thousands, with the events running in between, that is quadratic.
constexpr qint64 kShowAppendedEveryMs = 50;

// A change of a selection of many ranges repaints the whole view: Qt's own
// handling works out the rectangle of every range first, which for 50,000
// single rows costs more than drawing the twenty rows on screen.
constexpr qsizetype kRangesRepaintedOneByOne = 64;

class ReportView final : public QTreeView {
public:
    using QTreeView::QTreeView;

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
};

}  // namespace

// The rows as a table model: texts and icon indexes in a vector, read directly
// by the view; nothing is computed per row when it is drawn. Rows appended at
// the end are held back from the view (shown counts what it knows) until
// ShowAppended.
class ListView::Rows final : public QAbstractTableModel {
public:
    struct Column {
        QString caption;
    };
    struct Row {
        std::array<QString, kMaxColumns> cells;
        int icon = -1;
    };

    explicit Rows(FileIcons& icons) : icons_(icons) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : shown; }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || !Holds(index.row(), index.column())) {
            return {};
        }
        const Row& row = At(index.row());
        if (role == Qt::DisplayRole) {
            return row.cells[static_cast<std::size_t>(index.column())];
        }
        if (role == Qt::DecorationRole && index.column() == 0 && row.icon >= 0) {
            return icons_.Icon(row.icon);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < static_cast<int>(columns.size())) {
            return columns[static_cast<std::size_t>(section)].caption;
        }
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Never having children spares the tree view a question per row.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                               : Qt::NoItemFlags;
    }

    bool Holds(int row, int column) const {
        return row >= 0 && row < static_cast<int>(rows.size()) && column >= 0 &&
               column < static_cast<int>(columns.size());
    }
    Row& At(int row) { return rows[static_cast<std::size_t>(row)]; }
    const Row& At(int row) const { return rows[static_cast<std::size_t>(row)]; }

    void InsertColumn(int index, const QString& caption) {
        beginInsertColumns({}, index, index);
        columns.insert(columns.begin() + index, Column{caption});
        for (Row& row : rows) {
            std::rotate(row.cells.begin() + index, row.cells.end() - 1, row.cells.end());
            row.cells[static_cast<std::size_t>(index)].clear();
        }
        endInsertColumns();
    }

    void Append(Row row) { rows.push_back(std::move(row)); }

    void ShowAppended() {
        const int size = static_cast<int>(rows.size());
        if (shown < size) {
            beginInsertRows({}, shown, size - 1);
            shown = size;
            endInsertRows();
        }
    }

    void InsertRow(int index, Row row) {
        ShowAppended();
        beginInsertRows({}, index, index);
        rows.insert(rows.begin() + index, std::move(row));
        ++shown;
        endInsertRows();
    }

    void SetText(int row, int column, const QString& text) {
        At(row).cells[static_cast<std::size_t>(column)] = text;
        if (row >= shown) {
            return;  // the view reads it when the row reaches it
        }
        if (batchDepth > 0) {
            dirtyFirst = std::min(dirtyFirst, row);
            dirtyLast = std::max(dirtyLast, row);
            return;
        }
        const QModelIndex cell = index(row, column);
        Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
    }

    void EndBatch() {
        if (--batchDepth == 0 && dirtyLast >= 0) {
            Q_EMIT dataChanged(index(dirtyFirst, 0),
                               index(dirtyLast, static_cast<int>(columns.size()) - 1),
                               {Qt::DisplayRole});
            dirtyFirst = INT_MAX;
            dirtyLast = -1;
        }
    }

    void RemoveRow(int index) {
        ShowAppended();
        beginRemoveRows({}, index, index);
        rows.erase(rows.begin() + index);
        --shown;
        endRemoveRows();
    }

    void RemoveRanges(const std::vector<RowRange>& ranges) {
        ShowAppended();
        if (ranges.size() <= kRangesRemovedOneByOne) {
            for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
                beginRemoveRows({}, range->first, range->last);
                rows.erase(rows.begin() + range->first, rows.begin() + range->last + 1);
                shown -= range->last - range->first + 1;
                endRemoveRows();
            }
            return;
        }
        beginResetModel();
        auto out = rows.begin();
        auto in = rows.begin();
        for (const RowRange& range : ranges) {
            out = std::move(in, rows.begin() + range.first, out);
            in = rows.begin() + range.last + 1;
        }
        out = std::move(in, rows.end(), out);
        rows.erase(out, rows.end());
        shown = static_cast<int>(rows.size());
        endResetModel();
    }

    void RemoveAll() {
        beginResetModel();
        std::vector<Row>().swap(rows);
        shown = 0;
        endResetModel();
    }

    std::vector<Column> columns;
    std::vector<Row> rows;
    int shown = 0;  // the rows the view knows of: the first ones
    int batchDepth = 0;
    int dirtyFirst = INT_MAX;
    int dirtyLast = -1;

private:
    FileIcons& icons_;
};

ListView::ListView(ListViewEvents& owner, FileIcons& icons)
    : owner_(owner), icons_(icons), rows_(std::make_unique<Rows>(icons)) {
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, [this] { RunPending(); });
    appended_.setSingleShot(true);
    connect(&appended_, &QTimer::timeout, this, [this] { ShowAppended(); });
    const auto changed = [this] {
        InvalidateSelection();
        ScheduleNotify();
    };
    connect(rows_.get(), &QAbstractItemModel::rowsInserted, this, changed);
    connect(rows_.get(), &QAbstractItemModel::rowsRemoved, this, changed);
    connect(rows_.get(), &QAbstractItemModel::modelReset, this, changed);
}

ListView::~ListView() {
    // The view goes first: it reads the rows while it is destroyed. The
    // events of its destruction are not for the filter.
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
    auto* view = new ReportView(parent);
    view_ = view;
    view->setObjectName(QStringLiteral("ListView"));
    view->setModel(rows_.get());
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
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        InvalidateSelection();
        ScheduleNotify();
    });
    viewport_ = view->viewport();
    view->installEventFilter(this);
    viewport_->installEventFilter(this);
    notifyPending_ = true;  // the first showing sums up the empty selection
    view->show();
}

int ListView::ItemCount() const { return static_cast<int>(rows_->rows.size()); }
int ListView::ColumnCount() const { return static_cast<int>(rows_->columns.size()); }

void ListView::SetItemText(int item, int subItem, const QString& text) {
    if (rows_->Holds(item, subItem)) {
        rows_->SetText(item, subItem, text);
    }
}

QString ListView::ItemText(int item, int subItem) const {
    return rows_->Holds(item, subItem) ? rows_->At(item).cells[static_cast<std::size_t>(subItem)]
                                       : QString();
}

int ListView::ItemState(int item, int subItem) const {
    if (!rows_->Holds(item, subItem) || view_ == nullptr) {
        return 0;
    }
    int state = 0;
    if (NextSelectedRow(SelectedRanges(), item - 1) == item) {
        state |= kItemSelected;
    }
    if (view_->selectionModel()->currentIndex().row() == item) {
        state |= kItemFocused;
    }
    return state;
}

int ListView::HitTest(QPoint point) const {
    if (view_ == nullptr) {
        return -1;
    }
    const QPoint inViewport = view_->viewport()->mapFrom(view_, point);
    if (!view_->viewport()->rect().contains(inViewport)) {
        return -1;
    }
    return view_->indexAt(inViewport).row();
}

int ListView::GetSelectedItem(int index) const {
    return NextSelectedRow(SelectedRanges(), std::max(index, -1));
}

void ListView::Resize(int width, int height) {
    if (view_ != nullptr) {
        view_->setGeometry(0, 0, std::max(width - 1, 0), std::max(height - 1, 0));
    }
}

void ListView::InsertColumn(int width, const QString& caption, int index) {
    if (index == -1) {
        index = ColumnCount();
    }
    if (index < 0 || index > ColumnCount() || ColumnCount() == kMaxColumns) {
        return;
    }
    rows_->InsertColumn(index, caption);
    if (view_ != nullptr) {
        view_->header()->resizeSection(index, width);
    }
}

void ListView::InsertItem(const QString& text, int index, std::string_view iconPath) {
    if (index == -1) {
        index = ItemCount();
    }
    if (index < 0 || index > ItemCount()) {
        return;
    }
    Rows::Row row;
    row.cells[0] = text;
    row.icon = iconPath.empty() ? -1 : icons_.IndexFor(iconPath);
    scrollToRow_ = index;
    if (index < ItemCount()) {
        rows_->InsertRow(index, std::move(row));
        ScrollToInserted();
        return;
    }
    // Appended: shown at once after a pause, else with the next batch, and
    // scrolled into view then (scrolling lays out every row as well).
    rows_->Append(std::move(row));
    if (!appended_.isActive()) {
        const qint64 since =
            sinceAppended_.isValid() ? sinceAppended_.elapsed() : kShowAppendedEveryMs;
        appended_.start(static_cast<int>(
            std::clamp<qint64>(kShowAppendedEveryMs - since, 0, kShowAppendedEveryMs)));
    }
}

void ListView::ShowAppended() {
    appended_.stop();
    sinceAppended_.start();
    rows_->ShowAppended();
    ScrollToInserted();
}

void ListView::ScrollToInserted() {
    const int row = std::min(scrollToRow_, ItemCount() - 1);
    scrollToRow_ = -1;
    if (view_ != nullptr && row >= 0) {
        view_->scrollTo(rows_->index(row, 0));
    }
}

void ListView::InsertSubItem(const QString& text, int index, int subItem) {
    SetItemText(index == -1 ? ItemCount() - 1 : index, subItem, text);
}

void ListView::SelectItem(int index) {
    if (view_ == nullptr || index < 0 || index >= ItemCount()) {
        return;
    }
    ShowAppended();
    const QModelIndex cell = rows_->index(index, 0);
    view_->selectionModel()->select(cell, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view_->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
}

void ListView::SelectAllItems() {
    if (view_ == nullptr || ItemCount() == 0 || ColumnCount() == 0) {
        return;
    }
    ShowAppended();
    const QItemSelection all(rows_->index(0, 0), rows_->index(ItemCount() - 1, ColumnCount() - 1));
    view_->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    view_->selectionModel()->select(all, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void ListView::DeleteItem(int index) {
    if (index >= 0 && index < ItemCount()) {
        rows_->RemoveRow(index);
    }
}

void ListView::DeleteAllItems() { rows_->RemoveAll(); }

const std::vector<RowRange>& ListView::SelectedRanges() const {
    if (!selectionValid_) {
        std::vector<RowRange> ranges;
        if (view_ != nullptr) {
            const QItemSelection selection = view_->selectionModel()->selection();
            ranges.reserve(static_cast<std::size_t>(selection.size()));
            for (const QItemSelectionRange& range : selection) {
                if (range.isValid() && !range.parent().isValid()) {
                    ranges.push_back({range.top(), range.bottom()});
                }
            }
        }
        selection_ = NormalizeRanges(std::move(ranges), ItemCount() - 1);
        selectionValid_ = true;
    }
    return selection_;
}

void ListView::DeleteRanges(const std::vector<RowRange>& ranges) {
    if (ranges.empty()) {
        return;
    }
    int deletedAbove = 0;
    int top = -1;
    if (view_ != nullptr && ranges.size() > kRangesRemovedOneByOne) {
        // A reset forgets the scroll position: keep the first shown row of
        // those that stay at the top.
        top = view_->indexAt(QPoint(0, 0)).row();
        for (const RowRange& range : ranges) {
            if (range.first < top) {
                deletedAbove += std::min(range.last + 1, top) - range.first;
            }
        }
    }
    ShowAppended();
    rows_->RemoveRanges(ranges);
    if (top >= 0 && ItemCount() > 0) {
        const int row = std::clamp(top - deletedAbove, 0, ItemCount() - 1);
        view_->scrollTo(rows_->index(row, 0), QAbstractItemView::PositionAtTop);
    }
}

ListView::BatchedTexts::BatchedTexts(ListView& list) : list_(list) { ++list_.rows_->batchDepth; }
ListView::BatchedTexts::~BatchedTexts() { list_.rows_->EndBatch(); }

void ListView::RequestNotify() { ScheduleNotify(); }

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

void ListView::InvalidateSelection() {
    selectionValid_ = false;
    selection_.clear();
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
            const auto* key = static_cast<QKeyEvent*>(event);
            int keyCode = VirtualKeyCode(key->key(), key->modifiers());
            bool control = key->modifiers().testFlag(Qt::ControlModifier);
            const int before = keyCode;
            if (!Raise([&] { owner_.OnKeyDown(keyCode, control); })) {
                return true;  // released meanwhile: the key is spent
            }
            return before != 0 && keyCode == 0;  // the owner kept the key
        }
        case QEvent::ContextMenu: {
            const auto* request = static_cast<QContextMenuEvent*>(event);
            int x = 0;
            int y = 0;
            if (request->reason() != QContextMenuEvent::Keyboard) {
                x = request->globalPos().x() & 0xFFFF;
                y = request->globalPos().y() & 0xFFFF;
            }
            Raise([&] { owner_.OnContextMenu(x, y); });
            return true;  // the owner's menu answers it; the parents get nothing
        }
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
        default:
            return false;
    }
}

}  // namespace kelvaron::window
