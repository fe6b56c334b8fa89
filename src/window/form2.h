// The history window: every entry of the history list as a row with its
// file's icon, name and length, and a status line with the count and total
// length of the selected rows. Selected rows can be deleted from the rows and
// the list alike.
//
// In: the history list and the loaded flag (both the application's), the
// display format of the moment, the calculator window it is placed beside;
// entries added while it is loaded (ListView_AddItem) and format changes
// (ListView_LengthsChanged). Out: its rows (a model over the list) and status
// line; the selected rows as text on the clipboard; Unloaded when it is closed, so that the history
// switch loses its check mark. It shows the calculator's font whatever the desktop's is, and its
// columns are never too narrow for their header or any length.
#pragma once

#include <QMargins>
#include <QWidget>
#include <functional>
#include <memory>

#include "duration/duration_text.h"
#include "history/history_list.h"
#include "history/selection.h"
#include "window/drop_target.h"
#include "window/file_icons.h"
#include "window/history_model.h"
#include "window/list_view.h"
#include "window/status_bar.h"
#include "window/twips.h"
#include "window/watched_state.h"

class QAction;
class QMenu;

namespace kelvaron::window {

class Form2 final : public QWidget, public ListViewEvents {
    Q_OBJECT

public:
    // state and historyLoaded outlive the window: its rows are state's
    // history list, in the options record's display format of the moment,
    // and follow the entries added to it. calculator is the window this one
    // is placed beside and kept above (not its parent: the window has none).
    // twips: the scale of its designed size (the screen's; tests choose one).
    Form2(WatchedState& state, bool& historyLoaded, QWidget* calculator,
          Twips twips = Twips::OfScreen());
    ~Form2() override;

    bool HistoryLoaded() const { return historyLoaded_; }

    // The load step: rows for every entry, placed beside the calculator,
    // still hidden. Nothing happens when the window is loaded already.
    void Load();
    // The unload step: the rows go, the list keeps its entries. Never refused.
    void Unload();
    // The visible flag: showing loads the window first when it is not loaded;
    // hiding leaves it loaded.
    void SetShown(bool shown);
    // Moves the window, loading it hidden first if need be, so that its outer
    // left edge lies on the calculator's outer right edge, tops level; its
    // size stays.
    void Dock();
    // When this window's frame has become known or has changed since the
    // last fit (a window manager may frame it in steps): its outer height
    // made the calculator's. The load step used the calculator's frame for
    // an estimate of its own; a height the user gives it later stays.
    void FitHeight();
    // The docked size: the designed outer width, the calculator's outer
    // height.
    void ResetSize();

    // entry has been appended to the history list: its row follows, and the
    // length column widens when entry is longer than all before it. Called
    // on WatchedState::EntryAdded.
    void ListView_AddItem(const ListData& entry);
    // The display format changed: the length column and the status line are
    // written again in the new one.
    void ListView_LengthsChanged();

    // Menu_ListView's pop-up and its items; their handlers.
    QMenu* Menu_ListView() const { return menuListView_; }
    QAction* Menu_Copy() const { return menuCopy_; }
    QAction* Menu_Delete() const { return menuDelete_; }
    QAction* Menu_SelectAll() const { return menuSelectAll_; }
    void Menu_ListView_Click();
    // The selected rows on the clipboard as text, one "name<TAB>length" line
    // each (history/copied_rows.h); with none selected the clipboard stays.
    void Menu_Copy_Click();
    void Menu_Delete_Click();
    void Menu_SelectAll_Click();

    // The controls of a loaded window (null when not loaded).
    ListView* List() const { return listView_.get(); }
    HistoryModel* Model() const { return model_.get(); }
    StatusBar& Bar() { return statusBar_; }

    // Where drops on the window and its list go (the calculator's handler:
    // a drop here is measured as one on the calculator).
    void SetDropTarget(DropTarget::Accepts accepts, DropTarget::Drop drop,
                       DropTarget::Left left = {});

    // The list view's callbacks.
    void Notify() override;
    void OnContextMenu() override;
    bool OnKeyDown(const QKeyEvent& key) override;

Q_SIGNALS:
    void Unloaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void PlaceBesideCalculator();
    void LayOut();
    void FitColumns();

    CCollection& historyList_;
    bool& historyLoaded_;
    std::function<DisplayFormat()> format_;
    QWidget* calculator_;
    Twips twips_;
    FileIcons icons_;
    StatusBar statusBar_;
    LengthSums lengthSums_;
    Fixed4 fittedLongest_;                 // the longest length the columns were fitted to
    std::unique_ptr<HistoryModel> model_;  // outlives the list view
    std::unique_ptr<ListView> listView_;
    QMargins fittedFrame_;  // the frame the height was last fitted to
    DropTarget dropTarget_;
    QMenu* menuListView_ = nullptr;
    QAction* menuCopy_ = nullptr;
    QAction* menuDelete_ = nullptr;
    QAction* menuSelectAll_ = nullptr;
};

}  // namespace kelvaron::window
