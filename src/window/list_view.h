// The history's report list: rows of texts with a small icon each, on a Qt
// item view, driven by row, column, text and selection operations.
//
// In: those operations from the owner, and the user's clicks and keys. Out:
// three callbacks to the owner (ListViewEvents), each raised before the view
// itself acts on the event, never one inside another: Notify whenever what the
// selection sums up may have changed (coalesced, and only while the view is
// shown), OnContextMenu when a context menu is asked for, OnKeyDown when a key
// goes down. Rows are held here (texts and an icon index), not derived from
// the history list; the owner keeps row i and entry i together.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "history/history_list.h"

class QTreeView;
class QWidget;

namespace kelvaron::window {

class FileIcons;

class ListViewEvents {
public:
    virtual void Notify() = 0;
    // x, y: the pointer's screen position, each as an unsigned 16-bit number
    // (-10 gives 65526); 0, 0 when the menu was asked for from the keyboard.
    virtual void OnContextMenu(int x, int y) = 0;
    // keyCode: the classic virtual-key code (46 Delete, 65 A); setting it to 0
    // keeps the key from the view. control: Ctrl is held.
    virtual void OnKeyDown(int& keyCode, bool& control) = 0;

protected:
    ~ListViewEvents() = default;
};

// Item state bits, as ItemState reports them.
inline constexpr int kItemFocused = 1;
inline constexpr int kItemSelected = 2;

class ListView final : public QObject {
public:
    // The view holds at most this many columns: the history shows two.
    static constexpr int kMaxColumns = 2;

    // icons must outlive the list view.
    ListView(ListViewEvents& owner, FileIcons& icons);
    // Destroys the view.
    ~ListView() override;

    // Makes the view, a child of parent at its top-left corner with no size:
    // report style with a header, whole rows selected by a click, several rows
    // at once, the selection shown also without the focus, columns reordered
    // by dragging their headers.
    void Create(QWidget* parent);
    QTreeView* Widget() const { return view_; }

    int ItemCount() const;
    int ColumnCount() const;
    // Cells outside the rows or the columns are left alone and read as empty.
    void SetItemText(int item, int subItem, const QString& text);
    QString ItemText(int item, int subItem) const;
    int ItemState(int item, int subItem) const;
    // The row under a point of the view (its own pixels, header included), -1
    // for none.
    int HitTest(QPoint point) const;
    // The next selected row after index, -1 when there is none; -1 searches
    // from the first row.
    int GetSelectedItem(int index) const;
    // The view's area (width, height): it takes one pixel less each way, no
    // less than nothing.
    void Resize(int width, int height);
    // index -1: after the last column.
    void InsertColumn(int width, const QString& caption, int index);
    // A row with text in column 0 and the icon of the file at iconPath (none
    // for an empty path), at index (-1 to append), scrolled into view. Rows
    // appended in a quick run reach the screen together, at most 50 ms late;
    // every operation here sees them at once.
    void InsertItem(const QString& text, int index, std::string_view iconPath);
    // Text of one cell of row index (-1: the last row).
    void InsertSubItem(const QString& text, int index, int subItem);
    // Row index selected and focused; the other rows keep their states.
    void SelectItem(int index);
    // Every row selected, none focused.
    void SelectAllItems();
    void DeleteItem(int index);
    void DeleteAllItems();

    // The selected rows as sorted, disjoint ranges.
    const std::vector<RowRange>& SelectedRanges() const;
    // Deletes the rows of sorted, disjoint ranges at once, in time linear in
    // the rows: the same rows that deleting them one by one would take.
    void DeleteRanges(const std::vector<RowRange>& ranges);

    // Cell texts set while one of these lives reach the view as one change at
    // its end, however many there are.
    class BatchedTexts {
    public:
        explicit BatchedTexts(ListView& list);
        ~BatchedTexts();
        BatchedTexts(const BatchedTexts&) = delete;
        BatchedTexts& operator=(const BatchedTexts&) = delete;

    private:
        ListView& list_;
    };

    // Asks for a Notify although nothing the view knows of changed (the
    // display format of the lengths did).
    void RequestNotify();

    // True while a callback to an owner runs; shared by all list views.
    static bool ListViewHookBusy();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Rows;
    // Runs a callback unless one runs already; false when the owner released
    // this list view inside it.
    template <typename Callback>
    bool Raise(Callback&& callback);
    void ScheduleNotify();
    void RunPending();
    void ShowAppended();
    void ScrollToInserted();
    void InvalidateSelection();

    ListViewEvents& owner_;
    FileIcons& icons_;
    std::unique_ptr<Rows> rows_;
    QTreeView* view_ = nullptr;  // owned; a child of the parent window
    QWidget* viewport_ = nullptr;
    QTimer pending_;   // the next Notify
    QTimer appended_;  // the next batch of appended rows shown
    QElapsedTimer sinceAppended_;
    bool notifyPending_ = false;
    int scrollToRow_ = -1;
    mutable bool selectionValid_ = false;
    mutable std::vector<RowRange> selection_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvaron::window
