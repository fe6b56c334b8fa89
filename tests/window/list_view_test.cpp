// The history's list view over its model on the offscreen platform: rows that
// are the history list's entries, the kept selection, deletion, drawing and
// the three callbacks.
#include "window/list_view.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <random>

#include "history/selection.h"
#include "qt_environment.h"
#include "window/file_icons.h"
#include "window/history_model.h"

namespace kelvaron::window {
namespace {

// An owner that records its callbacks and can run something inside one.
class Recorder final : public ListViewEvents {
public:
    void Notify() override {
        ++notifies;
        if (duringNotify) {
            duringNotify();
        }
    }
    void OnContextMenu() override { ++menus; }
    bool OnKeyDown(const QKeyEvent& key) override {
        keys.push_back(key.key());
        if (duringKey) {
            duringKey();
        }
        return key.key() == spend;
    }

    int notifies = 0;
    int menus = 0;
    int spend = 0;  // the key the owner runs a command for
    std::vector<int> keys;
    std::function<void()> duringNotify;
    std::function<void()> duringKey;
};

class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent_.resize(300, 300);
        list_.Create(&parent_);
        list_.Resize(300, 300);
    }
    void AddRows(int count) {
        for (int i = 0; i < count; ++i) {
            const ListDataRef entry = entries_.Add();
            entry->SetPath("/music/" + std::to_string(entries_.Count()) + ".mp3");
            entry->SetPlayTime(SecondsToDuration(Fixed4::FromRaw(10'000 * (entries_.Count() + 1))));
            model_.Appended();
        }
        model_.ShowAppended();
    }
    void ShowAndSettle() {
        parent_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
        QCoreApplication::processEvents();
    }
    QStringList Names() const {
        QStringList names;
        for (int row = 0; row < list_.ItemCount(); ++row) {
            names.push_back(list_.ItemText(row, 0));
        }
        return names;
    }
    QStringList EntryNames() const {
        QStringList names;
        for (const ListDataRef& entry : entries_) {
            names.push_back(QString::fromStdString(std::string(FileNameOf(entry->Path()))));
        }
        return names;
    }
    QItemSelectionModel* Selection() { return list_.Widget()->selectionModel(); }
    // What the selection model holds, as row ranges.
    std::vector<RowRange> Truth() {
        std::vector<RowRange> rows;
        for (const QItemSelectionRange& range : Selection()->selection()) {
            rows.push_back({range.top(), range.bottom()});
        }
        return NormalizeRanges(rows, model_.rowCount() - 1);
    }

    QWidget parent_;
    Recorder owner_;
    FileIcons icons_;
    CCollection entries_;
    DisplayFormat format_ = DisplayFormat::HoursMinutesSeconds;
    HistoryModel model_{entries_, [this] { return format_; }, icons_};
    ListView list_{owner_, model_};
};

TEST_F(ListViewTest, RowsAreTheEntriesFormattedWhenAsked) {
    const QAbstractItemModel* model = list_.Widget()->model();
    EXPECT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ファイル名"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("演奏時間"));

    // Appended rows are listed at once and reach the view together, a moment
    // later.
    entries_.Add()->SetPath("/music/a.mp3");
    entries_.Item(0)->SetPlayTime(SecondsToDuration(Fixed4::FromRaw(1'800'000)));
    model_.Appended();
    entries_.Add()->SetPath("b.wav");
    entries_.Item(1)->SetPlayTime(SecondsToDuration(Fixed4::FromRaw(905'000)));
    model_.Appended();
    EXPECT_EQ(list_.ItemCount(), 2);
    EXPECT_EQ(model->rowCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }));
    EXPECT_EQ(list_.ItemText(0, 0), QStringLiteral("a.mp3"));
    EXPECT_EQ(list_.ItemText(1, 1), QStringLiteral("00:01:30.5"));
    EXPECT_EQ(list_.ItemText(5, 0), QString());
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(model->data(model->index(0, 1), Qt::DecorationRole).isValid());

    // A format change is one change of the length column, read anew.
    QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
    format_ = DisplayFormat::Seconds;
    model_.LengthsChanged();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(0, 1));
    EXPECT_EQ(changed[0][1].toModelIndex(), model->index(1, 1));
    EXPECT_EQ(list_.ItemText(1, 1), QStringLiteral("90.5"));
    EXPECT_EQ(list_.ItemText(1, 0), QStringLiteral("b.wav"));

    // A list emptied and told: listed anew; emptied without a word, at the
    // next news at the latest.
    entries_.Clear();
    EXPECT_EQ(list_.ItemText(0, 0), QString());
    model_.Reset();
    EXPECT_EQ(model->rowCount(), 0);
    entries_.Add()->SetPath("/music/b.mp3");
    model_.Appended();
    model_.ShowAppended();
    ASSERT_EQ(model->rowCount(), 1);
    entries_.Clear();
    entries_.Add()->SetPath("/music/c.mp3");
    model_.Appended();
    model_.ShowAppended();
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(list_.ItemText(0, 0), QStringLiteral("c.mp3"));

    list_.Resize(200, 100);
    EXPECT_EQ(list_.Widget()->geometry(), QRect(0, 0, 199, 99));
    list_.Resize(0, -5);
    EXPECT_EQ(list_.Widget()->size(), QSize(0, 0));
}

// The kept ranges follow every kind of change the selection model reports:
// a mouse's select and toggle, partial columns, current selections, and
// deletions of rows.
// Every batch of appended rows ends with the new last row in view, as a
// drop adds them while the list is shown; rows the user looks at stay
// selected meanwhile.
TEST_F(ListViewTest, AppendedRowsAreScrolledIntoView) {
    ShowAndSettle();
    QTreeView* view = list_.Widget();
    const auto lastShown = [&] {
        QCoreApplication::processEvents();
        const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
        return view->viewport()->rect().intersects(view->visualRect(last));
    };
    for (const int batch : {40, 1, 25}) {
        AddRows(batch);
        EXPECT_TRUE(lastShown()) << "after a batch of " << batch;
    }
    list_.SelectItem(2);
    AddRows(30);
    EXPECT_TRUE(lastShown());
    EXPECT_EQ(list_.SelectedRanges(), (std::vector<RowRange>{{2, 2}}));
}

TEST_F(ListViewTest, KeptRangesFollowTheSelectionModel) {
    AddRows(60);
    std::mt19937 random(15);
    const auto flags = QItemSelectionModel::Rows;
    const QItemSelectionModel::SelectionFlags commands[] = {
        QItemSelectionModel::Select | flags,
        QItemSelectionModel::Deselect | flags,
        QItemSelectionModel::Toggle | flags,
        QItemSelectionModel::ClearAndSelect | flags,
        QItemSelectionModel::SelectCurrent | flags,
        QItemSelectionModel::Deselect,
        QItemSelectionModel::Toggle,
        QItemSelectionModel::Select,
    };
    for (int step = 0; step < 400; ++step) {
        const int rows = model_.rowCount();
        const int top = static_cast<int>(random() % static_cast<unsigned>(rows));
        const int bottom = std::min(rows - 1, top + static_cast<int>(random() % 6));
        const int column = static_cast<int>(random() % 2);
        const auto command = commands[random() % std::size(commands)];
        Selection()->select(QItemSelection(model_.index(top, column), model_.index(bottom, column)),
                            command);
        if (step % 50 == 49) {
            list_.DeleteSelected();
            AddRows(5);
        }
        ASSERT_EQ(list_.SelectedRanges(), Truth()) << step;
        for (int row = 0; row < model_.rowCount(); ++row) {
            ASSERT_EQ(list_.RowSelected(row), RangesHold(Truth(), row)) << step << " " << row;
        }
    }
}

TEST_F(ListViewTest, SelectItemAndSelectAll) {
    AddRows(5);
    EXPECT_FALSE(list_.HasSelection());
    list_.SelectItem(3);
    list_.SelectItem(1);
    EXPECT_EQ(list_.SelectedRanges(), (std::vector<RowRange>{{1, 1}, {3, 3}}));
    EXPECT_EQ(list_.Widget()->currentIndex().row(), 1);
    list_.SelectItem(9);  // no such row
    list_.SelectAllItems();
    EXPECT_EQ(list_.SelectedRanges(), (std::vector<RowRange>{{0, 4}}));
    EXPECT_FALSE(list_.Widget()->currentIndex().isValid());
}

TEST_F(ListViewTest, DeletingTakesTheSelectedRowsAndTheirEntries) {
    // Few ranges go one by one, many in one pass; both take the same rows.
    for (const std::vector<int>& rows :
         {std::vector<int>{0, 2, 3}, std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 19, 20}}) {
        entries_.Clear();
        model_.Reset();
        AddRows(30);
        QStringList expected = Names();
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            expected.removeAt(*row);
        }
        for (const int row : rows) {
            list_.SelectItem(row);
        }
        list_.DeleteSelected();
        EXPECT_EQ(Names(), expected);
        EXPECT_EQ(EntryNames(), expected);
        EXPECT_FALSE(list_.HasSelection());
    }
}

// The rows are drawn selected from the kept ranges.
TEST_F(ListViewTest, SelectedRowsAreDrawnSelected) {
    AddRows(4);
    ShowAndSettle();
    list_.SelectItem(1);
    list_.SelectItem(3);
    QCoreApplication::processEvents();
    QTreeView* view = list_.Widget();
    const QImage image = view->viewport()->grab().toImage();
    const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor inactive = view->palette().color(QPalette::Inactive, QPalette::Highlight);
    for (int row = 0; row < 4; ++row) {
        const QRect cell = view->visualRect(model_.index(row, 1));
        const QColor drawn = image.pixelColor(cell.right() - 6, cell.center().y());
        // The current row's focus frame shades its highlight a little.
        const auto near = [&](const QColor& c) {
            return std::abs(drawn.red() - c.red()) + std::abs(drawn.green() - c.green()) +
                       std::abs(drawn.blue() - c.blue()) <
                   16;
        };
        const bool selected = near(highlight) || near(inactive);
        EXPECT_EQ(selected, row == 1 || row == 3) << row << " " << qPrintable(drawn.name());
    }
}

TEST_F(ListViewTest, KeysAndMenusReachTheOwnerBeforeTheView) {
    AddRows(2);
    ShowAndSettle();
    QTreeView* view = list_.Widget();
    view->setFocus();
    // A key the owner runs a command for stays from the view: Ctrl+A then
    // selects nothing by the view's own handling.
    owner_.spend = Qt::Key_A;
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(list_.HasSelection());
    owner_.spend = 0;
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list_.SelectedRanges(), (std::vector<RowRange>{{0, 1}}));
    QTest::keyClick(view, Qt::Key_Delete, Qt::ControlModifier);
    const std::vector<int> keys = {Qt::Key_Control, Qt::Key_A,       Qt::Key_Control,
                                   Qt::Key_A,       Qt::Key_Control, Qt::Key_Delete};
    EXPECT_EQ(owner_.keys, keys);

    // A menu asked for with the mouse or from the keyboard: once each.
    for (const auto reason : {QContextMenuEvent::Keyboard, QContextMenuEvent::Mouse}) {
        QContextMenuEvent event(reason, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(
            reason == QContextMenuEvent::Keyboard ? static_cast<QWidget*>(view) : view->viewport(),
            &event);
    }
    EXPECT_EQ(owner_.menus, 2);
}

TEST_F(ListViewTest, NotifyFollowsChangesOnceAndNeverInsideACallback) {
    AddRows(4);
    ShowAndSettle();
    const int settled = owner_.notifies;
    EXPECT_GE(settled, 1);

    // Changes in one go are summed up once.
    list_.SelectItem(0);
    list_.SelectItem(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(owner_.notifies, settled + 1);

    // A change made, and a paint forced, inside a key callback raise nothing
    // there; the summary follows once the callback has returned.
    int notifiesInKey = -1;
    owner_.duringKey = [&] {
        list_.SelectItem(3);
        list_.Widget()->viewport()->repaint();
        notifiesInKey = owner_.notifies;
        EXPECT_TRUE(ListView::ListViewHookBusy());
    };
    QTest::keyClick(list_.Widget(), Qt::Key_B);
    EXPECT_EQ(notifiesInKey, settled + 1);
    EXPECT_FALSE(ListView::ListViewHookBusy());
    QCoreApplication::processEvents();
    EXPECT_EQ(owner_.notifies, settled + 2);

    // A format change is summed up again (the total's text changes).
    model_.LengthsChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(owner_.notifies, settled + 3);

    // Hidden, the view sums up nothing; shown again, it does.
    parent_.hide();
    list_.SelectAllItems();
    QCoreApplication::processEvents();
    EXPECT_EQ(owner_.notifies, settled + 3);
    ShowAndSettle();
    EXPECT_EQ(owner_.notifies, settled + 4);
}

}  // namespace
}  // namespace kelvaron::window
