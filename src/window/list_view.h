// The history's report list: a Qt item view over the history model, whole
// rows selected, the selection kept as sorted row ranges.
//
// In: the model, the owner's requests (select a row, select all, delete the
// selected rows, fit the columns), the user's clicks and keys. Out: three
// callbacks to the owner (ListViewEvents), each raised before the view itself
// acts on the event, never one inside another: Notify whenever what the
// selection sums up may have changed (coalesced, and only while the view is
// shown), OnContextMenu when a context menu is asked for, OnKeyDown when a key
// goes down.
//
// The selected ranges follow the selection model's changes as they come, and
// the rows are drawn selected from them by binary search: Qt's own drawing
// asks the selection model about every cell it paints, which walks every
// range, and for 50,000 ranges that costs more than all the rest.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

#include "history/history_list.h"

class QItemSelection;
class QKeyEvent;
class QTreeView;
class QWidget;

namespace kelvaron::window {

class HistoryModel;

class ListViewEvents {
public:
    virtual void Notify() = 0;
    // A context menu was asked for, with the mouse or from the keyboard.
    virtual void OnContextMenu() = 0;
    // True when the owner ran a command for the key: the view then leaves it.
    virtual bool OnKeyDown(const QKeyEvent& key) = 0;

protected:
    ~ListViewEvents() = default;
};

class ListView final : public QObject {
public:
    // model must outlive the list view.
    ListView(ListViewEvents& owner, HistoryModel& model);
    // Destroys the view.
    ~ListView() override;

    // Makes the view, a child of parent at its top-left corner with no size:
    // report style with a header, whole rows selected by a click, several rows
    // at once, the selection shown also without the focus, columns reordered
    // by dragging their headers.
    void Create(QWidget* parent);
    QTreeView* Widget() const { return view_; }

    // The rows listed (appended ones included before they reach the screen)
    // and the text of a cell as it is drawn.
    int ItemCount() const;
    QString ItemText(int row, int column) const;

    // The view's area (width, height): it takes one pixel less each way, no
    // less than nothing.
    void Resize(int width, int height);
    // Each column at least as wide as given (pixels), and as wide as its
    // header and, for the length column, widestLength need, in the view's
    // font; fitted again whenever the font or the style changes.
    void FitColumns(int nameWidth, int lengthWidth, const QString& widestLength);

    // Row selected and made current; the other rows keep their states.
    void SelectItem(int row);
    // Every row selected, none current.
    void SelectAllItems();
    bool HasSelection() const { return !SelectedRanges().empty(); }
    // The selected rows as sorted, disjoint ranges.
    const std::vector<RowRange>& SelectedRanges() const;
    bool RowSelected(int row) const;
    // Deletes the selected rows and their entries, in time linear in the rows.
    void DeleteSelected();

    // True while a callback to an owner runs; shared by all list views.
    static bool ListViewHookBusy();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a callback unless one runs already; false when the owner released
    // this list view inside it.
    template <typename Callback>
    bool Raise(Callback&& callback);
    void ScheduleNotify();
    void RunPending();
    void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void SelectionStale();
    void ApplyColumnFit();
    void ScrollToLast();

    ListViewEvents& owner_;
    HistoryModel& model_;
    QTreeView* view_ = nullptr;  // owned; a child of the parent window
    QWidget* viewport_ = nullptr;
    QTimer pending_;  // the next Notify
    bool notifyPending_ = false;
    mutable bool selectionStale_ = true;
    mutable std::vector<RowRange> selection_;
    int nameWidth_ = 0;
    int lengthWidth_ = 0;
    QString widestLength_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvaron::window
