// The history's list view on the offscreen platform: its row, column, text and
// selection operations, and its three callbacks.
#include "window/list_view.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>
#include <functional>

#include "history/selection.h"
#include "qt_environment.h"
#include "window/file_icons.h"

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
    void OnContextMenu(int x, int y) override { menus.push_back({x, y}); }
    void OnKeyDown(int& keyCode, bool& control) override {
        keys.push_back({keyCode, control});
        if (duringKey) {
            duringKey();
        }
    }

    int notifies = 0;
    std::vector<std::pair<int, int>> menus;
    std::vector<std::pair<int, bool>> keys;
    std::function<void()> duringNotify;
    std::function<void()> duringKey;
};

class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent_.resize(300, 300);
        list_.Create(&parent_);
        list_.Resize(300, 300);
        list_.InsertColumn(120, QStringLiteral("ファイル名"), -1);
        list_.InsertColumn(80, QStringLiteral("演奏時間"), -1);
    }
    void AddRows(int count) {
        for (int i = 0; i < count; ++i) {
            list_.InsertItem(QString::number(i), -1, "/music/" + std::to_string(i) + ".mp3");
            list_.InsertSubItem(QStringLiteral("00:00:0%1").arg(i), -1, 1);
        }
    }
    void ShowAndSettle() {
        parent_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
        QCoreApplication::processEvents();
    }
    void Select(int row) { list_.SelectItem(row); }

    QWidget parent_;
    Recorder owner_;
    FileIcons icons_;
    ListView list_{owner_, icons_};
};

TEST_F(ListViewTest, RowsAndCellsAreAddressedAsTheOwnerSays) {
    EXPECT_EQ(list_.ColumnCount(), 2);
    EXPECT_EQ(list_.Widget()->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("ファイル名"));
    EXPECT_EQ(list_.Widget()->header()->sectionSize(1), 80);

    list_.InsertSubItem(QStringLiteral("lost"), -1, 1);  // no last row yet: nothing happens
    EXPECT_EQ(list_.ItemCount(), 0);
    list_.InsertItem(QStringLiteral("a.mp3"), -1, "/music/a.mp3");
    list_.InsertSubItem(QStringLiteral("00:03:00"), -1, 1);
    list_.InsertItem(QStringLiteral("b.wav"), -1, "");
    EXPECT_EQ(list_.ItemCount(), 2);
    EXPECT_EQ(list_.ItemText(0, 0), QStringLiteral("a.mp3"));
    EXPECT_EQ(list_.ItemText(0, 1), QStringLiteral("00:03:00"));
    EXPECT_EQ(list_.ItemText(1, 1), QString());  // never set
    EXPECT_EQ(list_.ItemText(5, 0), QString());

    list_.SetItemText(1, 1, QStringLiteral("90.5"));
    EXPECT_EQ(list_.ItemText(1, 1), QStringLiteral("90.5"));
    EXPECT_EQ(list_.ItemText(1, 0), QStringLiteral("b.wav"));
    EXPECT_EQ(list_.ItemText(0, 1), QStringLiteral("00:03:00"));

    // A row with an icon path shows an icon; one without shows none. Appended
    // rows reach the view together, a moment later.
    const QAbstractItemModel* model = list_.Widget()->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }));
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(model->data(model->index(1, 0), Qt::DecorationRole).isValid());

    list_.Resize(200, 100);
    EXPECT_EQ(list_.Widget()->geometry(), QRect(0, 0, 199, 99));
    list_.Resize(0, -5);
    EXPECT_EQ(list_.Widget()->size(), QSize(0, 0));
}

TEST_F(ListViewTest, SelectionIsWalkedInRowOrderAndStatesAreReplaced) {
    AddRows(5);
    EXPECT_EQ(list_.GetSelectedItem(-1), -1);
    Select(3);
    Select(1);
    EXPECT_EQ(list_.GetSelectedItem(-1), 1);
    EXPECT_EQ(list_.GetSelectedItem(1), 3);
    EXPECT_EQ(list_.GetSelectedItem(3), -1);
    EXPECT_EQ(list_.ItemState(1, 0), kItemSelected | kItemFocused);
    EXPECT_EQ(list_.ItemState(3, 0), kItemSelected);
    EXPECT_EQ(list_.ItemState(2, 0), 0);

    list_.SelectAllItems();
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(list_.ItemState(row, 0), kItemSelected) << row;
    }
}

TEST_F(ListViewTest, DeletingRangesTakesTheRowsOneByOneDeletionTakes) {
    AddRows(30);
    // Few ranges go one by one, many in one pass; both leave the same rows.
    for (const std::vector<RowRange>& ranges :
         {std::vector<RowRange>{{0, 0}, {2, 3}}, std::vector<RowRange>{{0, 0},
                                                                       {2, 2},
                                                                       {4, 4},
                                                                       {6, 6},
                                                                       {8, 8},
                                                                       {10, 10},
                                                                       {12, 12},
                                                                       {14, 14},
                                                                       {16, 16},
                                                                       {18, 20}}}) {
        QStringList expected;
        for (int row = 0; row < list_.ItemCount(); ++row) {
            if (NextSelectedRow(ranges, row - 1) != row) {
                expected.push_back(list_.ItemText(row, 0));
            }
        }
        list_.DeleteRanges(ranges);
        QStringList left;
        for (int row = 0; row < list_.ItemCount(); ++row) {
            left.push_back(list_.ItemText(row, 0));
        }
        EXPECT_EQ(left, expected);
    }
    list_.DeleteAllItems();
    EXPECT_EQ(list_.ItemCount(), 0);
}

TEST_F(ListViewTest, HitTestNamesTheRowUnderAPoint) {
    AddRows(3);
    ShowAndSettle();
    const QTreeView* view = list_.Widget();
    const QRect row1 = view->visualRect(view->model()->index(1, 0));
    const QPoint inView = view->viewport()->mapTo(view, row1.center());
    EXPECT_EQ(list_.HitTest(inView), 1);
    EXPECT_EQ(list_.HitTest(QPoint(5, view->header()->height() / 2)), -1);  // the header
    EXPECT_EQ(list_.HitTest(QPoint(5, view->height() - 3)), -1);            // below the rows
}

TEST_F(ListViewTest, CallbacksCarryTheClassicArguments) {
    AddRows(2);
    ShowAndSettle();
    QTreeView* view = list_.Widget();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_A);
    // The Ctrl key goes down first, as a key of its own.
    const std::vector<std::pair<int, bool>> keys = {{17, true}, {46, true}, {65, false}};
    EXPECT_EQ(owner_.keys, keys);

    const struct {
        QContextMenuEvent::Reason reason;
        QPoint global;
        std::pair<int, int> expected;
    } menus[] = {
        {QContextMenuEvent::Keyboard, QPoint(40, 50), {0, 0}},
        {QContextMenuEvent::Mouse, QPoint(300, 200), {300, 200}},
        {QContextMenuEvent::Mouse, QPoint(-10, 5), {65526, 5}},  // a monitor left of the primary
    };
    for (const auto& m : menus) {
        owner_.menus.clear();
        QContextMenuEvent event(m.reason, QPoint(5, 5), m.global);
        QCoreApplication::sendEvent(
            m.reason == QContextMenuEvent::Keyboard ? view : view->viewport(), &event);
        ASSERT_EQ(owner_.menus.size(), 1u);
        EXPECT_EQ(owner_.menus[0], m.expected);
    }
}

TEST_F(ListViewTest, NotifyFollowsChangesOnceAndNeverInsideACallback) {
    AddRows(4);
    ShowAndSettle();
    const int settled = owner_.notifies;
    EXPECT_GE(settled, 1);

    // Changes in one go are summed up once.
    Select(0);
    Select(2);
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

    // Hidden, the view sums up nothing; shown again, it does.
    parent_.hide();
    list_.SelectAllItems();
    QCoreApplication::processEvents();
    EXPECT_EQ(owner_.notifies, settled + 2);
    ShowAndSettle();
    EXPECT_EQ(owner_.notifies, settled + 3);
}

}  // namespace
}  // namespace kelvaron::window
