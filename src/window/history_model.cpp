#include "window/history_model.h"

#include <algorithm>

#include "history/shown_name.h"
#include "window/file_icons.h"

namespace kelvaron::window {
namespace {

// Appended rows reach the views at most this often.
constexpr qint64 kShowAppendedEveryMs = 50;

// Where deleting ranges one by one costs the views and their selection models
// a pass over the rows for each, the rows go in one reset instead.
constexpr std::size_t kRangesRemovedOneByOne = 8;

int ListSize(const CCollection& list) { return list.Count() + 1; }

}  // namespace

// A name that is not valid UTF-8 is shown as GLib's file managers show it;
// the entry keeps its bytes.
QString HistoryModel::ShownFileName(std::string_view name) {
    if (IsValidUtf8(name)) {
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    const std::string shown = ShownName(name, InvalidEncodingNote().toStdString());
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

QString HistoryModel::InvalidEncodingNote() { return tr(" (不正なエンコーディング)"); }

HistoryModel::HistoryModel(CCollection& list, std::function<DisplayFormat()> format,
                           FileIcons& icons)
    : list_(list),
      format_(std::move(format)),
      icons_(icons),
      shown_(ListSize(list)),
      listed_(shown_) {
    appended_.setSingleShot(true);
    connect(&appended_, &QTimer::timeout, this, [this] { ShowAppended(); });
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int HistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

const ListData* HistoryModel::Entry(int row) const {
    // Guarded: a list emptied behind the model's back is listed anew only at
    // its next change, and a view may draw before that.
    return row >= 0 && row < listed_ && row < ListSize(list_) ? list_.Item(row).get() : nullptr;
}

QString HistoryModel::Text(int row, int column) const {
    const ListData* entry = Entry(row);
    if (entry == nullptr) {
        return {};
    }
    if (column == kNameColumn) {
        return ShownFileName(FileNameOf(entry->Path()));
    }
    if (column != kLengthColumn) {
        return {};
    }
    try {
        return QString::fromStdString(FormatDuration(entry->PlayTime(), format_()));
    } catch (const ArithmeticError& error) {
        return QString::fromStdString(ErrorDisplay(error.Kind()));
    }
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return Text(index.row(), index.column());
    }
    if (role == Qt::DecorationRole && index.column() == kNameColumn) {
        if (const ListData* entry = Entry(index.row());
            entry != nullptr && !entry->Path().empty()) {
            return icons_.Icon(icons_.IndexFor(entry->Path()));
        }
    }
    return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
        case kNameColumn:
            return tr("ファイル名");
        case kLengthColumn:
            return tr("演奏時間");
        default:
            return {};
    }
}

Qt::ItemFlags HistoryModel::flags(const QModelIndex& index) const {
    // Never having children spares the tree view a question per row.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

int HistoryModel::Rows() const { return std::min(listed_, ListSize(list_)); }

void HistoryModel::Reset() {
    appended_.stop();
    beginResetModel();
    shown_ = listed_ = ListSize(list_);
    endResetModel();
}

void HistoryModel::Appended() {
    if (ListSize(list_) < shown_) {
        Reset();  // emptied without a word: no row may name an entry that is gone
        return;
    }
    listed_ = ListSize(list_);
    if (listed_ == shown_ || appended_.isActive()) {
        return;
    }
    // Shown at once after a pause, else with the next batch.
    const qint64 since = sinceShown_.isValid() ? sinceShown_.elapsed() : kShowAppendedEveryMs;
    appended_.start(static_cast<int>(
        std::clamp<qint64>(kShowAppendedEveryMs - since, 0, kShowAppendedEveryMs)));
}

void HistoryModel::ShowAppended() {
    appended_.stop();
    sinceShown_.start();
    if (shown_ < listed_) {
        beginInsertRows({}, shown_, listed_ - 1);
        shown_ = listed_;
        endInsertRows();
    }
}

void HistoryModel::RemoveRanges(const std::vector<RowRange>& ranges) {
    ShowAppended();
    std::vector<RowRange> rows;
    for (const RowRange& range : ranges) {
        if (range.first >= 0 && range.first <= range.last && range.first < shown_) {
            rows.push_back({range.first, std::min(range.last, shown_ - 1)});
        }
    }
    if (rows.empty()) {
        return;
    }
    if (rows.size() <= kRangesRemovedOneByOne) {
        for (auto range = rows.rbegin(); range != rows.rend(); ++range) {
            beginRemoveRows({}, range->first, range->last);
            list_.RemoveRanges({*range});
            shown_ = listed_ = ListSize(list_);
            endRemoveRows();
        }
        return;
    }
    beginResetModel();
    list_.RemoveRanges(rows);
    shown_ = listed_ = ListSize(list_);
    endResetModel();
}

void HistoryModel::LengthsChanged() {
    if (shown_ > 0) {
        Q_EMIT dataChanged(index(0, kLengthColumn), index(shown_ - 1, kLengthColumn),
                           {Qt::DisplayRole});
    }
}

}  // namespace kelvaron::window
