// The history list as a table model: row i is entry i, column 0 its file's
// icon and name, column 1 its length in the display format of the moment.
//
// In: the history list (read directly, no copy of the rows), the display
// format at each call, news of appended entries, the rows to delete, a change
// of format, news of any other change of the list (Reset). Out: the model's rows and the signals a
// view needs. Nothing is worked out per row until a view asks for a cell it draws.
#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <string_view>
#include <vector>

#include "duration/duration_text.h"
#include "history/history_list.h"

namespace kelvaron::window {

class FileIcons;

class HistoryModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kNameColumn = 0;
    static constexpr int kLengthColumn = 1;

    // list and icons outlive the model; format tells the display format at
    // each call. Every entry of the list is a row from the start.
    HistoryModel(CCollection& list, std::function<DisplayFormat()> format, FileIcons& icons);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The rows listed: those views know of and appended ones not shown yet.
    int Rows() const;
    // The text of a listed row's cell as drawn.
    QString Text(int row, int column) const;
    // A file name as the name column shows it: one that is not valid UTF-8
    // as GLib's file managers show it, with the translated note after it.
    static QString ShownFileName(std::string_view name);
    static QString InvalidEncodingNote();
    DisplayFormat Format() const { return format_(); }

    // Entries were appended to the list. They reach the views together, at
    // most 50 ms later: a view lays out all its rows after every insertion
    // it is told of, which for thousands of rows told one by one, with the
    // events running in between, is quadratic.
    void Appended();
    // The appended rows told to the views now.
    void ShowAppended();
    // Deletes the rows of sorted, disjoint ranges from the views and their
    // entries from the list at once, in time linear in the rows.
    void RemoveRanges(const std::vector<RowRange>& ranges);
    // The display format changed: one change of the length column.
    void LengthsChanged();

    // The list was changed other than by appending or through RemoveRanges
    // (emptied, replaced): every row listed anew.
    void Reset();

private:
    const ListData* Entry(int row) const;

    CCollection& list_;
    std::function<DisplayFormat()> format_;
    FileIcons& icons_;
    int shown_ = 0;   // rows the views know of: the first entries
    int listed_ = 0;  // rows listed: shown ones and appended ones
    QTimer appended_;
    QElapsedTimer sinceShown_;
};

}  // namespace kelvaron::window
