// The docking on the offscreen platform: the calculator placed by its frame,
// the history following it, and the history's geometry mended when it
// would break the docking.
#include "window/docking.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <QWindow>
#include <functional>

#include "qt_environment.h"
#include "window/form2.h"
#include "window/frame_extents.h"
#include "window/frame_watcher.h"
#include "window/twips.h"

namespace kelvaron::window {
namespace {

// Puts a plain fixed-size widget in the calculator's place and a real Form2 beside it, and checks
// Docking by comparing their outer frames. SetUp installs the docking while both windows are
// hidden; ShowBoth then shows the calculator, tells the docking and brings up the history, in that
// order. The tests go on to move or resize the windows and poll with Eventually, as the result may
// need further events to run.
class DockingTest : public ::testing::Test {
protected:
    void SetUp() override {
        calculator_.setFixedSize(257, 153);
        docking_.Install();
    }

    void ShowBoth() {
        calculator_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&calculator_));
        docking_.Shown();
        history_.SetShown(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&history_));
        ASSERT_TRUE(Eventually([&] { return Docked(); }));
    }
    // QRect::right() is the last column inside the rectangle, left + width - 1, hence the + 1: a
    // calculator frame at x 100 and 257 wide has right() 356, and the history must start at 357.
    bool Docked() const {
        const QRect calculator = OuterFrame(calculator_);
        const QRect history = OuterFrame(history_);
        return history.left() == calculator.right() + 1 && history.top() == calculator.top();
    }
    static bool Eventually(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, 5000);
    }
    QString Frames() const {
        const auto text = [](QRect r) {
            return QStringLiteral("%1,%2 %3x%4")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height());
        };
        return text(OuterFrame(calculator_)) + QStringLiteral(" | ") + text(OuterFrame(history_));
    }

    WatchedState state_;
    bool loaded_ = false;
    QWidget calculator_;
    // The declaration order matters: history_ and docking_ are built from members above them, and
    // destruction runs from the last member up, so docking_ goes first and history_ before
    // calculator_.
    Form2 history_{state_, loaded_, &calculator_, Twips(15, 15)};
    FrameWatcher frames_;
    Docking docking_{calculator_, history_, frames_};
};

TEST_F(DockingTest, TheCalculatorsFrameStandsWhereItWasPlaced) {
    docking_.PlaceCalculator(QPoint(183, 134), false);
    ShowBoth();
    EXPECT_EQ(OuterFrame(calculator_).topLeft(), QPoint(183, 134));
    // With no margins the frame and the client area would start at the same point, and the check
    // above could not tell them apart.
    EXPECT_FALSE(FrameMargins(calculator_).isNull());
    // The history is not the calculator's child but its transient window.
    EXPECT_EQ(history_.parentWidget(), nullptr);
    EXPECT_EQ(history_.windowHandle()->transientParent(), calculator_.windowHandle());
}

TEST_F(DockingTest, AHistoryMovedAwayComesBackWithTheCalculatorsNextMoveOrItsShowing) {
    ShowBoth();
    history_.move(20, 300);
    QTest::qWait(50);
    EXPECT_FALSE(Docked()) << Frames().toStdString();
    calculator_.move(300, 200);
    EXPECT_TRUE(Eventually([&] { return Docked(); })) << Frames().toStdString();

    history_.move(20, 300);
    history_.SetShown(false);
    history_.SetShown(true);
    EXPECT_TRUE(Eventually([&] { return Docked(); })) << Frames().toStdString();
}

TEST_F(DockingTest, AMaximisedFullScreenOrOversizedHistoryGetsItsDockedSizeBack) {
    const struct {
        const char* what;
        std::function<void(QWidget&)> request;
    } cases[] = {
        {"maximised", [](QWidget& w) { w.showMaximized(); }},
        {"full screen", [](QWidget& w) { w.showFullScreen(); }},
        {"beyond the screen", [](QWidget& w) { w.resize(5000, 4000); }},
        {"wider than the screen", [](QWidget& w) { w.resize(3000, w.height()); }},
    };
    ShowBoth();
    const QSize docked = OuterFrame(history_).size();
    const QSize room = calculator_.screen()->availableGeometry().size();
    for (const auto& c : cases) {
        c.request(history_);
        QTest::qWait(50);  // the window system's reports of the request come in
        // Docked compares positions alone, which a history of the wrong size could still match, so
        // state and size belong to the same condition. The next case starts from the size restored
        // here.
        EXPECT_TRUE(Eventually([&] {
            return history_.windowState() == Qt::WindowNoState &&
                   OuterFrame(history_).size() == docked && Docked();
        })) << c.what
            << ": " << Frames().toStdString();
        EXPECT_LE(OuterFrame(history_).width(), room.width()) << c.what;
    }
    // A size within the screen is the user's and stays.
    history_.resize(history_.width() + 40, history_.height() + 30);
    QTest::qWait(50);
    // resize() leaves the frame out of its size; the margins do not change, so the outer size
    // grows by the same 40 and 30.
    EXPECT_EQ(OuterFrame(history_).size(), docked + QSize(40, 30));
}

}  // namespace
}  // namespace kelvaron::window
