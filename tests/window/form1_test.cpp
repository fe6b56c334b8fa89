// The calculator window driven through real Qt events on the offscreen
// platform: mouse releases, the focus rule, menus, the clipboard and the
// layout (the keys are form1_keys_test.cpp).
#include "window/form1.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "form1_fixture.h"
#include "qt_environment.h"
#include "window/twips.h"

namespace kelvaron::window {
namespace {

// Drives a live Form1 with keys, mouse events and menu actions and reads the outcome from its
// labels, its check marks, the clipboard and the shared options record. The fixture builds a fresh
// window at 15 twips per pixel with default options before each test; two tests replace it, one to
// try another scale and one to start from a changed record. Many tests run a table of steps on one
// window, where a step starts from what the last one left, so the order of the rows is part of the
// test.
TEST_F(Form1Test, CtrlCCopiesTheDisplayAndKeepsTheMemory) {
    Type("9");
    QTest::keyClick(Window(), Qt::Key_P, Qt::ControlModifier);
    Type("+1");
    QTest::keyClick(Window(), Qt::Key_C, Qt::ControlModifier);
    // The operator starts a new operand, so after 9, "+" and 1 the display shows "1", not the sum
    // 10. That "1" is copied, while the memory keeps the 9 that Ctrl+P stored earlier.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1"));
    EXPECT_EQ(form_->Label2()->text(), QStringLiteral("M"));
    EXPECT_EQ(DurationToSeconds(form_->Core().Memory()), Fixed4::FromInt16(9));
}

TEST_F(Form1Test, CopyPutsExactlyTheDisplayOnTheClipboard) {
    Type("1/0");
    QTest::keyClick(Window(), Qt::Key_Return);
    const QString error = form_->Label1()->text();
    // The error text begins with a blank. The copy has to keep it, so the comparison below is with
    // the label's whole text, untrimmed.
    ASSERT_TRUE(error.startsWith(u' ')) << Display();
    // Known contents beforehand show that the copy really replaced the clipboard, and that the
    // error is not there from something earlier.
    QGuiApplication::clipboard()->setText(QStringLiteral("older text"));
    form_->Menu_Edit_Copy()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), error);
}

TEST_F(Form1Test, MouseReleaseMovesTheFocusToEquals) {
    const QPoint background(60, 40);  // between the indicator panel and "Back"
    // At this scale Line1(3) is one pixel wide at x 48 and runs from y 56 to 146 (see the layout
    // test), so the point lies on it.
    const QPoint onLine(48, 100);     // a separator line is background too
    const struct {
        const char* name;
        QWidget* widget;
        // A null point, which is what {} gives, means the widget's centre. The corner (0, 0)
        // therefore cannot be named as a target.
        QPoint at;
    } targets[] = {
        {"digit", Button(ControlName::Command1, 7), {}},
        {"%", Button(ControlName::Command7, 1), {}},
        {"MC", Button(ControlName::Command8, 3), {}},
        {"C", Button(ControlName::Command9), {}},
        {"+/-", Button(ControlName::Command2), {}},
        {"Label1", form_->Label1(), {}},
        {"Label2", form_->Label2(), {}},
        {"Picture1(0)", form_->Picture1(0), {}},
        {"Picture1(1)", form_->Picture1(1), {}},
        {"background", form_->ClientArea(), background},
        {"line", form_->ClientArea(), onLine},
    };
    for (const Qt::MouseButton mouse : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        for (const auto& target : targets) {
            // The focus is taken off "=" before every press, or the check could pass on what the
            // previous target left behind. With three mouse buttons and eleven targets this makes
            // 33 rounds.
            Button(ControlName::Command5)->setFocus();
            const QPoint at = target.at.isNull() ? target.widget->rect().center() : target.at;
            QTest::mousePress(target.widget, mouse, Qt::NoModifier, at);
            QTest::mouseRelease(target.widget, mouse, Qt::NoModifier, at);
            EXPECT_EQ(Focus(), Equals()) << target.name << " button " << mouse;
        }
    }
    // A click runs its command: the focus is on "=" after it, still.
    QTest::keyClick(Window(), Qt::Key_Escape);
    // The rounds above may have typed digits or run commands, which is why Escape clears the
    // display first. 7 + 2 then evaluates to 9 seconds, shown as 00:00:09.
    ClickButton(Button(ControlName::Command1, 7));
    ClickButton(Button(ControlName::Command6, 1));
    ClickButton(Button(ControlName::Command1, 2));
    ClickButton(Equals());
    EXPECT_EQ(Display(), "00:00:09");
    EXPECT_EQ(Focus(), Equals());
}

TEST_F(Form1Test, PanelsPassTheFocusToEquals) {
    for (const int index : {0, 1}) {
        // Starts from "MC", so that the focus has to travel: the panel is given it and must hand
        // it on at once, with no event loop run in between.
        Button(ControlName::Command8, 3)->setFocus();
        form_->Picture1(index)->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(Focus(), Equals()) << index;
    }
}

TEST_F(Form1Test, TabOrderStartsAtEquals) {
    QWidget* first = form_->nextInFocusChain();
    // The focus chain is a ring that also holds widgets Tab skips, so the walk passes over them.
    // Coming back to the window itself means that nothing accepts Tab; the loop ends there and the
    // comparison below fails.
    while (first != form_.get() && !(first->focusPolicy() & Qt::TabFocus)) {
        first = first->nextInFocusChain();
    }
    EXPECT_EQ(first, Equals());
    // Stricter than the walk above: digit 0 must be the very next widget in the chain, with not
    // even one that Tab would skip between them.
    EXPECT_EQ(Equals()->nextInFocusChain(), Button(ControlName::Command1, 0));
}

TEST_F(Form1Test, FormatChoiceMovesTheCheckAndRewritesTheDisplay) {
    auto checks = [this] {
        std::string marks;
        for (int i = 0; i < 3; ++i) {
            marks += form_->Menu_Format_Type(i)->isChecked() ? 'x' : '-';
        }
        return marks;
    };
    EXPECT_EQ(checks(), "x--");
    Type("1:30");
    const struct {
        int format;
        const char* display;
        // One character for each format, in index order: "--x" means that format 2 alone is
        // checked.
        const char* marks;
    } steps[] = {
        {2, "90", "--x"}, {1, "01:30", "-x-"}, {0, "00:01:30", "x--"}, {0, "00:01:30", "x--"}};
    // 1:30 is 90 seconds, so the same value reads "90", "01:30" and "00:01:30". The last row picks
    // format 0 a second time: choosing the checked item again must leave it checked.
    for (const auto& step : steps) {
        form_->Menu_Format_Type(step.format)->trigger();
        EXPECT_EQ(Display(), step.display) << step.format;
        EXPECT_EQ(checks(), step.marks) << step.format;
        EXPECT_EQ(options_.format, static_cast<DisplayFormat>(step.format));
    }

    Type("1/0");
    QTest::keyClick(Window(), Qt::Key_Return);
    const std::string error = Display();
    ASSERT_EQ(error.front(), ' ');
    // An error is text, not a duration, so a new format has nothing to rewrite: the check mark
    // moves and the display stays as it was.
    form_->Menu_Format_Type(2)->trigger();
    EXPECT_EQ(checks(), "--x");
    EXPECT_EQ(Display(), error);
}

TEST_F(Form1Test, MenusAndTheirCheckMarksAtStart) {
    QList<QAction*> top = form_->menuBar()->actions();
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0]->text(), QStringLiteral("編集(&E)"));
    EXPECT_EQ(top[1]->text(), QStringLiteral("表示(&V)"));
    EXPECT_EQ(form_->Menu_Edit_Copy()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));

    const QList<QAction*> visual = top[1]->menu()->actions();
    ASSERT_EQ(visual.size(), 4);
    EXPECT_EQ(visual[0]->text(), QStringLiteral("書式(&F)"));
    EXPECT_EQ(visual[1], form_->Menu_DnDisAdd());
    EXPECT_TRUE(visual[2]->isSeparator());
    EXPECT_EQ(visual[3], form_->Menu_History(1));
    const QList<QAction*> format = visual[0]->menu()->actions();
    // The three format choices, a separator and the save option.
    ASSERT_EQ(format.size(), 5);
    EXPECT_TRUE(format[3]->isSeparator());
    EXPECT_EQ(format[4], form_->Menu_Format_Save());

    // The toggles start unchecked because the fixture resets the record to its defaults before it
    // builds the window.
    for (QAction* toggle :
         {form_->Menu_Format_Save(), form_->Menu_DnDisAdd(), form_->Menu_History(1)}) {
        EXPECT_TRUE(toggle->isCheckable()) << toggle->text().toStdString();
        EXPECT_FALSE(toggle->isChecked()) << toggle->text().toStdString();
    }
}

TEST_F(Form1Test, TogglesFlipTheirCheckMarksAndTheHistorySwitchIsAnnounced) {
    // The spy has to exist before the first switch, as it records only what is emitted after it is
    // connected.
    QSignalSpy history(form_.get(), &Form1::HistoryToggled);
    form_->Menu_History_Click(1);
    form_->Menu_History(1)->trigger();
    form_->Menu_History_Click(1);
    // Fatal, since the lines below index the three emissions. Handler, menu action and handler
    // again give on, off, on, so the history ends shown.
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history[0][0].toBool(), true);
    EXPECT_EQ(history[1][0].toBool(), false);
    EXPECT_EQ(history[2][0].toBool(), true);
    EXPECT_TRUE(form_->Menu_History(1)->isChecked());
    EXPECT_TRUE(options_.historyShown);

    form_->Menu_DnDisAdd_Click();
    EXPECT_TRUE(form_->Menu_DnDisAdd()->isChecked());
    EXPECT_TRUE(options_.dropAdds);
    form_->Menu_Format_Save_Click();
    form_->Menu_Format_Save_Click();
    // Two clicks cancel out, which shows that the handler flips the option and does not merely set
    // it.
    EXPECT_FALSE(form_->Menu_Format_Save()->isChecked());
    EXPECT_FALSE(options_.saveFormat);
}

// The record is the state, the check marks show it: every change, from a
// click in the menu (trigger), a handler run by start-up or a change from
// outside the menu, changes the record, and then every mark shows it.
TEST_F(Form1Test, TheMenusShowTheOptionsRecordAndChangeIt) {
    // The marks expected from a record, in the order format 0 to 2, save, drop, history: seconds
    // with saving on gives "--xx--". The lambda below reads the actions in the same order, and the
    // two must change together.
    const auto marksOf = [](const Options& o) {
        std::string marks;
        for (int i = 0; i < 3; ++i) {
            marks += i == static_cast<int>(o.format) ? 'x' : '-';
        }
        for (const bool b : {o.saveFormat, o.dropAdds, o.historyShown}) {
            marks += b ? 'x' : '-';
        }
        return marks;
    };
    const auto shown = [this] {
        std::string marks;
        for (QAction* action :
             {form_->Menu_Format_Type(0), form_->Menu_Format_Type(1), form_->Menu_Format_Type(2),
              form_->Menu_Format_Save(), form_->Menu_DnDisAdd(), form_->Menu_History(1)}) {
            marks += action->isChecked() ? 'x' : '-';
        }
        return marks;
    };
    QSignalSpy history(form_.get(), &Form1::HistoryToggled);
    const struct {
        const char* step;
        std::function<void()> run;
        // The whole record after this step and all those before it, not just the field the step
        // changes; a new row in the middle alters the rows after it.
        Options record;
        // A running total. It rises when the history is switched by its menu item or handler, but
        // not for SetHistoryShown(false), which changes the record and the mark without sending
        // the signal.
        int historyToggles;  // HistoryToggled sent so far
    } steps[] = {
        {"start", [] {}, {}, 0},
        {"format 2 clicked",
         [&] { form_->Menu_Format_Type(2)->trigger(); },
         {DisplayFormat::Seconds, false, false, false},
         0},
        {"format 2 clicked again",
         [&] { form_->Menu_Format_Type(2)->trigger(); },
         {DisplayFormat::Seconds, false, false, false},
         0},
        {"save clicked",
         [&] { form_->Menu_Format_Save()->trigger(); },
         {DisplayFormat::Seconds, true, false, false},
         0},
        {"drop option clicked",
         [&] { form_->Menu_DnDisAdd()->trigger(); },
         {DisplayFormat::Seconds, true, true, false},
         0},
        {"history clicked",
         [&] { form_->Menu_History(1)->trigger(); },
         {DisplayFormat::Seconds, true, true, true},
         1},
        {"format 1 by its handler",
         [&] { form_->Menu_Format_Type_Click(1); },
         {DisplayFormat::MinutesSeconds, true, true, true},
         1},
        {"the history window closed itself",
         [&] { form_->SetHistoryShown(false); },
         {DisplayFormat::MinutesSeconds, true, true, false},
         1},
        {"save unset from outside",
         [&] { form_->SetFormatSaved(false); },
         {DisplayFormat::MinutesSeconds, false, true, false},
         1},
        {"drop option by its handler",
         [&] { form_->Menu_DnDisAdd_Click(); },
         {DisplayFormat::MinutesSeconds, false, false, false},
         1},
        {"history by its handler",
         [&] { form_->Menu_History_Click(1); },
         {DisplayFormat::MinutesSeconds, false, false, true},
         2},
    };
    for (const auto& step : steps) {
        step.run();
        EXPECT_EQ(options_, step.record) << step.step;
        // Compares addresses: the window must work on the application's record itself, as a copy
        // with equal values would drift from it later.
        EXPECT_EQ(&form_->OptionsRecord(), &options_) << step.step;
        EXPECT_EQ(shown(), marksOf(step.record)) << step.step;
        EXPECT_EQ(history.size(), step.historyToggles) << step.step;
    }
    // The engine writes the display in the record's format.
    EXPECT_EQ(Display(), "00:00");
}

TEST_F(Form1Test, ANewWindowsMenusStartFromTheRecord) {
    // The old window goes before the record is written, so the marks checked below can come only
    // from what the new window reads as it is built.
    form_.reset();
    options_ = {DisplayFormat::MinutesSeconds, true, false, true};
    form_ = std::make_unique<Form1>(state_, Twips(15, 15));
    EXPECT_FALSE(form_->Menu_Format_Type(0)->isChecked());
    EXPECT_TRUE(form_->Menu_Format_Type(1)->isChecked());
    EXPECT_TRUE(form_->Menu_Format_Save()->isChecked());
    EXPECT_FALSE(form_->Menu_DnDisAdd()->isChecked());
    EXPECT_TRUE(form_->Menu_History(1)->isChecked());
    EXPECT_EQ(form_->Format(), DisplayFormat::MinutesSeconds);
}

TEST_F(Form1Test, WindowIsFixedWithoutMaximise) {
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("Kelvaron"));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form_->minimumSize(), form_->maximumSize());
    EXPECT_FALSE(form_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form_->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    // The controls' accessible names: accessibility_test.cpp.
}

// Places in pixels of a few controls at two scales: 15 twips per pixel is
// 96 DPI, 12 is 120 DPI (rounded to whole pixels).
TEST_F(Form1Test, LayoutFollowsTheTwipsPerPixel) {
    const struct {
        double twipsPerPixel;
        QSize client;
        QRect equals, back, display, line;
        QSize label1;
    } scales[] = {
        {15.0,
         {257, 153},
         {215, 80, 33, 68},
         {92, 32, 49, 20},
         {8, 8, 241, 18},
         {48, 56, 1, 91},
         {236, 12}},
        {12.0,
         {321, 191},
         {269, 100, 41, 85},
         {115, 40, 61, 25},
         {10, 10, 301, 23},
         {60, 70, 1, 114},
         {295, 15}},
    };
    for (const auto& scale : scales) {
        Make(scale.twipsPerPixel);
        EXPECT_EQ(form_->ClientArea()->size(), scale.client) << scale.twipsPerPixel;
        EXPECT_EQ(Equals()->geometry(), scale.equals) << scale.twipsPerPixel;
        EXPECT_EQ(Button(ControlName::Command5)->geometry(), scale.back) << scale.twipsPerPixel;
        EXPECT_EQ(form_->Picture1(0)->geometry(), scale.display) << scale.twipsPerPixel;
        auto* line = form_->ClientArea()->findChild<QWidget*>(QStringLiteral("Line1(3)"));
        // Lines have no accessor used here and are found by object name; the pointer is checked
        // before its geometry is read.
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->geometry(), scale.line) << scale.twipsPerPixel;
        EXPECT_EQ(form_->Label1()->size(), scale.label1) << scale.twipsPerPixel;
        // Label1 lies inside its panel's border.
        EXPECT_TRUE(form_->Picture1(0)->contentsRect().contains(form_->Label1()->geometry()));
    }
}

TEST_F(Form1Test, PasteTakesADurationFromTheClipboardByMenuAndBothKeys) {
    EXPECT_EQ(form_->Menu_Edit_Paste()->text(), QStringLiteral("貼り付け(&P)"));
    const auto keys = form_->Menu_Edit_Paste()->shortcuts();
    EXPECT_EQ(keys, (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_V),
                                         QKeySequence(Qt::SHIFT | Qt::Key_Insert)}));
    const struct {
        const char* clipboard;
        std::function<void()> paste;
        const char* display;
    } cases[] = {
        {"  00:01:30.5 \n", [&] { form_->Menu_Edit_Paste()->trigger(); }, "00:01:30.5"},
        {"-62:05", [&] { QTest::keyClick(Window(), Qt::Key_V, Qt::ControlModifier); }, "-62:05"},
        {"3725", [&] { QTest::keyClick(Window(), Qt::Key_Insert, Qt::ShiftModifier); }, "3725"},
        {"not a duration", [&] { form_->Menu_Edit_Paste()->trigger(); }, "3725"},
    };
    // A paste replaces the display and keeps the text as written, apart from the blanks and line
    // break around it. The last row is refused and leaves the 3725 of the row before, so these two
    // must stay in this order.
    for (const auto& c : cases) {
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        c.paste();
        EXPECT_EQ(Display(), c.display) << c.clipboard;
    }
    Type("+");
    Type("5");
    QTest::keyClick(Window(), Qt::Key_Return);
    // 3725 + 5 is 3730 seconds: 3600 + 120 + 10, or 1 hour, 2 minutes and 10 seconds. The sum
    // shows that the paste became an operand, not just text in the label.
    EXPECT_EQ(Display(), "01:02:10");  // 3725 s pasted, then + 5
}

}  // namespace
}  // namespace kelvaron::window
