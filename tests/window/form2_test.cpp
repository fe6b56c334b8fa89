// The history window on the offscreen platform: its rows, status line, pop-up
// menu, keys and the load and unload cycle.
#include "window/form2.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "qt_environment.h"
#include "window/form1.h"
#include "window/twips.h"

namespace kelvaron::window {
namespace {

Duration Seconds(double s) { return SecondsToDuration(Fixed4::FromDouble(s)); }

class Form2Test : public ::testing::Test {
protected:
    void SetUp() override {
        format_ = DisplayFormat::HoursMinutesSeconds;
        calculator_.setGeometry(100, 100, 257, 153);
        calculator_.show();
        form_ = std::make_unique<Form2>(state_, loaded_, &calculator_, Twips(15, 15));
    }
    void TearDown() override { form_.reset(); }

    ListDataRef Add(const std::string& path, double seconds) {
        ListDataRef entry = list_.Add();
        entry->SetPath(path);
        entry->SetPlayTime(Seconds(seconds));
        if (loaded_) {
            form_->ListView_AddItem(*entry);
        }
        return entry;
    }
    void Show() {
        form_->SetShown(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        QCoreApplication::processEvents();
    }
    ListView& List() { return *form_->List(); }
    QTreeView* View() { return form_->List()->Widget(); }
    // Asks for the list's context menu from the keyboard and, while the
    // pop-up it opens runs, calls inPopUp with it, then closes it if it is
    // still open; whether the pop-up that opened was the list's.
    bool WithPopUp(const std::function<void(QWidget*)>& inPopUp) {
        bool opened = false;
        QTimer::singleShot(0, form_.get(), [&] {
            QWidget* popup = QApplication::activePopupWidget();
            opened = popup == form_->Menu_ListView();
            if (popup != nullptr) {
                inPopUp(popup);
                if (popup->isVisible()) {
                    popup->close();
                }
            }
        });
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                  View()->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(View(), &request);
        return opened;
    }
    QString StatusLine() {
        QCoreApplication::processEvents();
        return form_->Bar().Text();
    }
    QStringList Names() {
        QStringList names;
        for (int row = 0; row < List().ItemCount(); ++row) {
            names.push_back(List().ItemText(row, 0));
        }
        return names;
    }
    QStringList Entries() {
        QStringList names;
        for (const ListDataRef& entry : list_) {
            names.push_back(QString::fromStdString(std::string(FileNameOf(entry->Path()))));
        }
        return names;
    }

    WatchedState state_;
    CCollection& list_ = state_.HistoryList();
    bool loaded_ = false;
    DisplayFormat& format_ = state_.OptionsRecord().format;
    QWidget calculator_;
    std::unique_ptr<Form2> form_;
};

TEST_F(Form2Test, LoadsHiddenWithEveryEntryBesideTheCalculator) {
    Add("/music/a.mp3", 180);
    Add("/music/b.wav", 90.5);
    form_->Load();
    EXPECT_TRUE(loaded_);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("履歴"));
    EXPECT_TRUE(form_->windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(form_->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(form_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.wav")}));
    EXPECT_EQ(List().ItemText(1, 1), QStringLiteral("00:01:30.5"));
    EXPECT_EQ(View()->model()->headerData(1, Qt::Horizontal).toString(),
              QStringLiteral("演奏時間"));
    EXPECT_EQ(View()->columnWidth(0), 120);
    // Its left edge on the calculator's right edge, tops level, the same
    // height, frames included.
    Show();
    EXPECT_EQ(form_->frameGeometry().left(), calculator_.frameGeometry().right() + 1);
    EXPECT_EQ(form_->frameGeometry().top(), calculator_.frameGeometry().top());
    EXPECT_EQ(form_->frameGeometry().height(), calculator_.frameGeometry().height());
    EXPECT_EQ(form_->frameGeometry().width(), 225);
}

TEST_F(Form2Test, ResizeFitsTheStatusBarAndTheListToTheClientArea) {
    Show();
    form_->resize(225, 300);
    const int bar = form_->Bar().Height();
    ASSERT_GT(bar, 0);
    EXPECT_EQ(form_->Bar().Widget()->geometry(), QRect(0, 300 - bar, 225, bar));
    EXPECT_EQ(form_->Bar().Widget()->findChild<QWidget*>(QStringLiteral("StatusPart"))->width(),
              225 - bar);
    EXPECT_EQ(View()->geometry(), QRect(0, 0, 224, 300 - bar - 1));
}

TEST_F(Form2Test, StatusLineCountsAndSumsTheSelectionInTheCurrentFormat) {
    Show();
    EXPECT_EQ(StatusLine(), QStringLiteral("選択 0 個 (00:00:00)"));
    Add("/music/a.mp3", 180);
    Add("/music/b.wav", 90.5);
    List().SelectAllItems();
    EXPECT_EQ(StatusLine(), QStringLiteral("選択 2 個 (00:04:30.5)"));
    format_ = DisplayFormat::Seconds;
    form_->ListView_LengthsChanged();
    EXPECT_EQ(StatusLine(), QStringLiteral("選択 2 個 (270.5)"));
    EXPECT_EQ(List().ItemText(1, 1), QStringLiteral("90.5"));
}

TEST_F(Form2Test, DeletingRowsZeroAndTwoOfFourKeepsBothListsEqual) {
    for (const char* name : {"/m/0.mp3", "/m/1.mp3", "/m/2.mp3", "/m/3.mp3"}) {
        Add(name, 1);
    }
    Show();
    QSignalSpy menuDelete(form_->Menu_Delete(), &QAction::triggered);
    List().SelectItem(0);
    List().SelectItem(2);
    View()->setFocus();
    QTest::keyClick(View(), Qt::Key_Delete);
    const QStringList left = {QStringLiteral("1.mp3"), QStringLiteral("3.mp3")};
    EXPECT_EQ(Names(), left);
    EXPECT_EQ(Entries(), left);
    EXPECT_EQ(menuDelete.count(), 0);  // the key handler ran it, not the shortcut as well
    EXPECT_EQ(StatusLine(), QStringLiteral("選択 0 個 (00:00:00)"));

    // Ctrl+Delete deletes like Delete.
    List().SelectItem(1);
    QTest::keyClick(View(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Names(), QStringList{QStringLiteral("1.mp3")});
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("1.mp3")});
}

TEST_F(Form2Test, CtrlASelectsAllAndAAloneIsTheListsOwnKey) {
    for (const char* name : {"/m/x.mp3", "/m/apple.mp3", "/m/y.mp3"}) {
        Add(name, 1);
    }
    Show();
    View()->setFocus();
    QTest::keyClick(View(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(List().SelectedRanges(), (std::vector<RowRange>{{0, 2}}));
    EXPECT_EQ(StatusLine(), QStringLiteral("選択 3 個 (00:00:03)"));

    View()->clearSelection();
    QTest::keyClick(View(), Qt::Key_A);  // the list's search by first letter
    EXPECT_EQ(View()->currentIndex().row(), 1);
    EXPECT_EQ(StatusLine(), QStringLiteral("選択 1 個 (00:00:01)"));
}

TEST_F(Form2Test, PopUpEnablesDeleteOnlyWithASelectionAndItsKeysRunOnce) {
    Add("/m/a.mp3", 1);
    Add("/m/b.mp3", 2);
    Show();
    form_->Menu_ListView_Click();
    EXPECT_FALSE(form_->Menu_Delete()->isEnabled());
    EXPECT_TRUE(form_->Menu_SelectAll()->isEnabled());
    EXPECT_EQ(form_->Menu_Delete()->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(form_->Menu_SelectAll()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
    List().SelectItem(1);
    form_->Menu_ListView_Click();
    EXPECT_TRUE(form_->Menu_Delete()->isEnabled());

    // A context menu asked for from the keyboard opens the pop-up; Del there
    // deletes once.
    QSignalSpy menuDelete(form_->Menu_Delete(), &QAction::triggered);
    EXPECT_TRUE(WithPopUp([](QWidget* popup) { QTest::keyClick(popup, Qt::Key_Delete); }));
    EXPECT_EQ(menuDelete.count(), 1);
    EXPECT_EQ(Names(), QStringList{QStringLiteral("a.mp3")});
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("a.mp3")});
}

// Ctrl+C in the list, and the pop-up's item by its key or its click, copy
// the selected rows once each, in list order and the format of the moment.
TEST_F(Form2Test, CopyPutsTheSelectedRowsOnTheClipboardOnce) {
    Add("/m/a.mp3", 180);
    Add("/m/b.mp3", 2);
    Add("/m/c\td.mp3", 90.5);
    Show();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    QSignalSpy changes(clipboard, &QClipboard::dataChanged);
    QSignalSpy menuCopy(form_->Menu_Copy(), &QAction::triggered);
    View()->setFocus();
    QTest::keyClick(View(), Qt::Key_C, Qt::ControlModifier);  // nothing selected
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
    EXPECT_EQ(changes.count(), 0);

    List().SelectItem(2);
    List().SelectItem(0);
    QTest::keyClick(View(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("a.mp3\t00:03:00\nc d.mp3\t00:01:30.5"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(menuCopy.count(), 0);  // the key handler ran it, not the shortcut as well
    EXPECT_EQ(List().SelectedRanges(), (std::vector<RowRange>{{0, 0}, {2, 2}}));

    // The pop-up: its item first, before Delete, with its shortcut shown;
    // Ctrl+C there copies once and closes it; the rows in the format of now.
    const QList<QAction*> items = form_->Menu_ListView()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], form_->Menu_Copy());
    EXPECT_EQ(items[1], form_->Menu_Delete());
    EXPECT_EQ(form_->Menu_Copy()->text(), QStringLiteral("コピー(&C)"));
    EXPECT_EQ(form_->Menu_Copy()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_TRUE(form_->Menu_Copy()->isShortcutVisibleInContextMenu());
    format_ = DisplayFormat::Seconds;
    form_->ListView_LengthsChanged();
    changes.clear();
    bool closed = false;
    EXPECT_TRUE(WithPopUp([&](QWidget* popup) {
        QTest::keyClick(popup, Qt::Key_C, Qt::ControlModifier);
        closed = !popup->isVisible();
    }));
    EXPECT_TRUE(closed);
    EXPECT_EQ(menuCopy.count(), 1);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(clipboard->text(), QStringLiteral("a.mp3\t180\nc d.mp3\t90.5"));

    // With nothing selected the item is disabled.
    View()->clearSelection();
    form_->Menu_ListView_Click();
    EXPECT_FALSE(form_->Menu_Copy()->isEnabled());
}

TEST_F(Form2Test, ClosingUnloadsAndTheNextLoadListsEveryEntryInTheFormatOfThen) {
    Add("/m/a.mp3", 180);
    Show();
    QSignalSpy unloaded(form_.get(), &Form2::Unloaded);
    form_->close();
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_FALSE(loaded_);
    EXPECT_EQ(form_->List(), nullptr);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(list_.Count(), 0);

    Add("/m/b.mp3", 90.5);  // while unloaded: recorded, no row
    format_ = DisplayFormat::Seconds;
    Show();
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
    EXPECT_EQ(List().ItemText(0, 1), QStringLiteral("180"));
    EXPECT_EQ(List().ItemText(1, 1), QStringLiteral("90.5"));
    EXPECT_EQ(StatusLine(), QStringLiteral("選択 0 個 (0)"));
}

TEST_F(Form2Test, HidingKeepsTheRowsAndAddsGoOn) {
    Add("/m/a.mp3", 1);
    Show();
    form_->SetShown(false);
    EXPECT_TRUE(loaded_);
    Add("/m/b.mp3", 2);
    EXPECT_EQ(List().ItemCount(), 2);
    form_->SetShown(true);
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
}

// The desktop's font (set for the application before the window is made, as
// a desktop's theme does) does not reach the history: it shows the
// calculator's font.
TEST_F(Form2Test, ShowsTheCalculatorsFontWhateverTheDesktopsIs) {
    const QFont desktop = QApplication::font();
    QFont large(QStringLiteral("DejaVu Sans"));
    large.setPointSize(16);
    QApplication::setFont(large);
    form_ = std::make_unique<Form2>(state_, loaded_, &calculator_, Twips(15, 15));
    Show();
    QApplication::setFont(desktop);
    EXPECT_EQ(form_->font(), CalculatorFont());
    EXPECT_EQ(View()->font(), CalculatorFont());
    EXPECT_EQ(View()->header()->font(), CalculatorFont());
    EXPECT_EQ(form_->Bar().Widget()->font(), CalculatorFont());
}

// At any font size, in every format, no header and no length is cut short:
// each column is as wide as its text and the style's margins.
TEST_F(Form2Test, ColumnsFitTheirHeaderAndEveryLengthAtAnyFontSize) {
    for (const double seconds : {61.25, 3725.125, 1.5, 360000.5}) {  // 100 hours
        Add("/m/" + std::to_string(seconds) + ".flac", seconds);
    }
    Show();
    const QStyle* style = View()->style();
    const int cellMargins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    const int headerMargins = 2 * style->pixelMetric(QStyle::PM_HeaderMargin);
    for (const int points : {9, 11, 16}) {
        QFont font = CalculatorFont();
        font.setPointSize(points);
        form_->setFont(font);
        for (const DisplayFormat format : {DisplayFormat::HoursMinutesSeconds,
                                           DisplayFormat::MinutesSeconds, DisplayFormat::Seconds}) {
            format_ = format;
            form_->ListView_LengthsChanged();
            const QFontMetrics metrics(View()->font());
            const QFontMetrics headerMetrics(View()->header()->font());
            for (int column = 0; column < 2; ++column) {
                const QString caption =
                    View()->model()->headerData(column, Qt::Horizontal).toString();
                EXPECT_GE(View()->columnWidth(column),
                          headerMetrics.horizontalAdvance(caption) + headerMargins)
                    << points << " pt, " << qPrintable(caption);
            }
            EXPECT_GE(View()->columnWidth(0), Twips(15, 15).ToPixelsX(120 * 15));
            EXPECT_GE(View()->columnWidth(1), Twips(15, 15).ToPixelsX(80 * 15));
            for (int row = 0; row < List().ItemCount(); ++row) {
                const QString length = List().ItemText(row, 1);
                EXPECT_GE(View()->columnWidth(1), metrics.horizontalAdvance(length) + cellMargins)
                    << points << " pt, " << qPrintable(length);
            }
        }
    }
    // Rows added later widen the column too.
    form_->setFont(CalculatorFont());
    format_ = DisplayFormat::Seconds;
    form_->ListView_LengthsChanged();
    const int before = View()->columnWidth(1);
    Add("/m/long.flac", 36'000'000.5);
    EXPECT_GT(View()->columnWidth(1), before);
    EXPECT_GE(View()->columnWidth(1),
              QFontMetrics(View()->font()).horizontalAdvance(List().ItemText(4, 1)) + cellMargins);
}

// As GLib's file managers show it: each stray byte U+FFFD, and a note that
// says why; a copied row says the same. The entry keeps the bytes.
TEST_F(Form2Test, ANameThatIsNotUtf8IsShownAsFileManagersShowItAndItsEntryKeepsItsBytes) {
    const std::string raw = "/music/\xE9t\xE9.wav";
    Add(raw, 3);
    Show();
    const QString shown = QStringLiteral("\uFFFDt\uFFFD.wav (不正なエンコーディング)");
    EXPECT_EQ(List().ItemText(0, 0), shown);
    EXPECT_EQ(list_.Item(0)->Path(), raw);
    List().SelectItem(0);
    form_->Menu_Copy_Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown + QStringLiteral("\t00:00:03"));
}

// The history window closed (a logout, the calculator closing) while its
// pop-up is open: the list view goes once the pop-up's event is over.
TEST_F(Form2Test, UnloadingWhileThePopUpIsOpenIsSafe) {
    Add("/m/a.mp3", 1);
    Show();
    EXPECT_TRUE(WithPopUp([&](QWidget*) { form_->close(); }));
    EXPECT_FALSE(loaded_);
    EXPECT_EQ(form_->List(), nullptr);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    form_->SetShown(true);  // and it loads again
    EXPECT_EQ(List().ItemCount(), 1);
}

}  // namespace
}  // namespace kelvaron::window
