// The calculator's history switch and format choice, as they reach the
// history window through the application object.
#include "app/history_links.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include "app/application.h"
#include "qt_environment.h"
#include "window/form1.h"
#include "window/form2.h"
#include "window/twips.h"

namespace kelvaron::app {
namespace {

// Each test gets an Application of its own, so the history list, the chosen format and the
// window's state start afresh.
class HistoryLinksTest : public ::testing::Test {
protected:
    // Adds to the history list, and writes a row itself only while the window is loaded. Entries
    // recorded earlier get their rows when the switch first shows the window.
    void Record(const char* path, double seconds) {
        const ListDataRef entry = app_.HistoryList().Add();
        entry->SetPath(path);
        entry->SetPlayTime(SecondsToDuration(Fixed4::FromDouble(seconds)));
        if (app_.HistoryLoaded()) {
            History().ListView_AddItem(*entry);
        }
    }
    window::Form1& Calculator() { return app_.MainWindow(); }
    window::Form2& History() { return app_.HistoryWindow(); }
    QAction* Switch() { return Calculator().Menu_History(1); }
    // The length column as displayed, top row first. Needs a loaded window: after a close List()
    // is null.
    QStringList Lengths() {
        QStringList lengths;
        for (int row = 0; row < History().List()->ItemCount(); ++row) {
            lengths.push_back(History().List()->ItemText(row, 1));
        }
        return lengths;
    }

    Application app_;
};

TEST_F(HistoryLinksTest, TheSwitchShowsHidesAndShowsTheSameRows) {
    Record("/m/a.mp3", 1);
    EXPECT_FALSE(app_.HistoryLoaded());
    Switch()->trigger();
    EXPECT_TRUE(Switch()->isChecked());
    EXPECT_TRUE(app_.HistoryLoaded());
    EXPECT_TRUE(History().isVisible());
    EXPECT_EQ(History().List()->ItemCount(), 1);

    // Hiding is not closing: the window stays loaded, so Record still adds its row directly.
    Switch()->trigger();
    EXPECT_FALSE(Switch()->isChecked());
    EXPECT_FALSE(History().isVisible());
    EXPECT_TRUE(app_.HistoryLoaded());
    Record("/m/b.mp3", 2);  // hidden, the rows still grow

    // Calls the handler without the action. trigger() would toggle the check mark by itself; here
    // the handler has to set it.
    Calculator().Menu_History_Click(1);
    EXPECT_TRUE(Switch()->isChecked());
    EXPECT_TRUE(History().isVisible());
    EXPECT_EQ(History().List()->ItemCount(), 2);
}

TEST_F(HistoryLinksTest, AFormatChoiceRewritesTheLengthColumnWhileLoaded) {
    Switch()->trigger();
    Calculator().Menu_Format_Type_Click(2);  // an empty list: nothing to write
    EXPECT_EQ(History().List()->ItemCount(), 0);

    // Rows are first written in format 0, so the later switch to 2 has existing text to rewrite.
    Calculator().Menu_Format_Type_Click(0);
    Record("/m/a.mp3", 180);
    Record("/m/b.mp3", 90.5);
    Record("/m/c.mp3", 3725);
    History().List()->SelectAllItems();
    Calculator().Menu_Format_Type_Click(2);
    EXPECT_EQ(Lengths(),
              (QStringList{QStringLiteral("180"), QStringLiteral("90.5"), QStringLiteral("3725")}));
    // The bar's text is read only after pending events have run. It sums the selected lengths in
    // the current format: 180 + 90.5 + 3725 = 3995.5.
    QCoreApplication::processEvents();
    EXPECT_EQ(History().Bar().Text(), QStringLiteral("選択 3 個 (3995.5)"));
    Calculator().Menu_Format_Type_Click(0);
    EXPECT_EQ(Lengths(), (QStringList{QStringLiteral("00:03:00"), QStringLiteral("00:01:30.5"),
                                      QStringLiteral("01:02:05")}));
    // The rewrite leaves the name column alone.
    EXPECT_EQ(History().List()->ItemText(2, 0), QStringLiteral("c.mp3"));
}

TEST_F(HistoryLinksTest, ClosingClearsTheSwitchAndTheNextShowingUsesTheFormatOfThen) {
    Record("/m/a.mp3", 90);
    Switch()->trigger();
    History().close();
    EXPECT_FALSE(Switch()->isChecked());
    EXPECT_FALSE(app_.HistoryLoaded());
    EXPECT_EQ(History().List(), nullptr);

    // Chosen with no window loaded, the format must still apply at the next showing: 90 s reads
    // 01:30, where format 0 would give 00:01:30.
    Calculator().Menu_Format_Type_Click(1);  // no rows to write
    EXPECT_EQ(app_.HistoryList().Count(), 0);
    Switch()->trigger();
    EXPECT_EQ(Lengths(), QStringList{QStringLiteral("01:30")});
}

}  // namespace
}  // namespace kelvaron::app
