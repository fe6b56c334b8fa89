// Start-up and shut-down around the settings file, and the docking of the
// history window, through the application object (offscreen).
#include "app/lifecycle.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/application.h"
#include "app/drop_handler.h"
#include "qt_environment.h"
#include "settings/settings_lock.h"
#include "window/form1.h"
#include "window/form2.h"
#include "window/twips.h"

namespace kelvaron::app {
namespace {

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ini_ = dir_.filePath(QStringLiteral("config/Kelvaron.ini"));
    }
    void TearDown() override { app_.reset(); }
    void WriteIni(const char* text) { ASSERT_TRUE(SaveSettingsFile(ini_, text)); }
    // The load step, the first show and what follows it, as Run does them.
    void Start() {
        app_ = std::make_unique<Application>(HelperLimits{}, window::Twips(15, 15));
        app_->Life().SetIniPath(ini_);
        app_->Life().LoadStep();
        Calculator().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Calculator()));
        app_->Life().AfterShow();
        QCoreApplication::processEvents();
    }
    std::string Written() { return ReadFileBytes(ini_).value_or("(none)"); }
    const window::Options& Record() { return app_->OptionsRecord(); }
    // The 表示 menu's check marks show the record.
    void ExpectMarksShowTheRecord() {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Calculator().Menu_Format_Type(i)->isChecked(),
                      i == static_cast<int>(Record().format));
        }
        EXPECT_EQ(Calculator().Menu_Format_Save()->isChecked(), Record().saveFormat);
        EXPECT_EQ(Calculator().Menu_DnDisAdd()->isChecked(), Record().dropAdds);
        EXPECT_EQ(Calculator().Menu_History(1)->isChecked(), Record().historyShown);
    }
    // A measuring helper of the given shell text, named by KELVARON_PROBE
    // for the application made next.
    void UseHelper(const char* script) {
        QFile helper(dir_.filePath(QStringLiteral("helper")));
        ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
        helper.write(script);
        helper.close();
        helper.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        qputenv("KELVARON_PROBE", helper.fileName().toLocal8Bit());
    }
    void Drop(const char* uriList) {
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), uriList);
        app_->Drops().OLEDragDrop(data);
    }
    window::Form1& Calculator() { return app_->MainWindow(); }
    window::Form2& History() { return app_->HistoryWindow(); }

    QTemporaryDir dir_;
    QString ini_;
    std::unique_ptr<Application> app_;
};

TEST_F(LifecycleTest, AFirstStartUsesTheDesignedStateAndLoadsTheHistoryHidden) {
    Start();
    EXPECT_EQ(Record(), window::Options{});  // format 0, the three toggles off
    ExpectMarksShowTheRecord();
    EXPECT_EQ(&Calculator().OptionsRecord(), &Record());  // one record, the application's
    EXPECT_TRUE(app_->HistoryLoaded());
    EXPECT_FALSE(History().isVisible());
    EXPECT_EQ(Written(), "(none)");  // nothing is written while the program runs
}

TEST_F(LifecycleTest, StoredValuesComeBackAsTheRecord) {
    WriteIni(
        "[Settings]\r\nPosX=40\r\nPosY=30\r\nFormat=2\r\nDnDisAdd=True\r\n\r\n"
        "[History]\r\nVisible=True\r\n");
    Start();
    EXPECT_EQ(Calculator().Label1()->text(), QStringLiteral("0"));
    EXPECT_EQ(Record(), (window::Options{DisplayFormat::Seconds, true, true, true}));
    ExpectMarksShowTheRecord();
    EXPECT_TRUE(History().isVisible());
    EXPECT_EQ(Calculator().frameGeometry().topLeft(), QPoint(40, 30));
    // Docked: the history's outer left edge on the calculator's outer right edge.
    EXPECT_EQ(History().frameGeometry().left(), Calculator().frameGeometry().right() + 1);
    EXPECT_EQ(History().frameGeometry().top(), Calculator().frameGeometry().top());
}

// A stored place off the screen comes back on it, the shown history beside
// the calculator, and the place it came to is what the next start reads.
TEST_F(LifecycleTest, AStoredPlaceOffTheScreenComesBackOnIt) {
    WriteIni(
        "[Settings]\r\nPosX=5000\r\nPosY=-300\r\nFormat=-1\r\nDnDisAdd=False\r\n\r\n"
        "[History]\r\nVisible=True\r\n");
    Start();
    const QRect screen = Calculator().screen()->availableGeometry();
    const QRect both = Calculator().frameGeometry().united(History().frameGeometry());
    EXPECT_TRUE(screen.contains(both))
        << "screen " << screen.width() << "x" << screen.height() << ", windows at " << both.x()
        << "," << both.y() << " " << both.width() << "x" << both.height();
    EXPECT_EQ(both.right(), screen.right());  // moved the least: against the edge
    EXPECT_EQ(both.top(), screen.top());
    const QPoint placed = Calculator().frameGeometry().topLeft();
    Calculator().close();
    EXPECT_NE(Written().find("PosX=" + std::to_string(placed.x()) +
                             "\r\nPosY=" + std::to_string(placed.y()) + "\r\n"),
              std::string::npos)
        << Written();
}

// The stored values are set, not toggled through the menus: a record that
// starts otherwise (a changed default) takes them as they are.
TEST_F(LifecycleTest, StoredValuesAreSetWhateverTheRecordHeldBefore) {
    for (const bool stored : {false, true}) {
        WriteIni(stored ? "[Settings]\r\nFormat=1\r\nDnDisAdd=True\r\n"
                        : "[Settings]\r\nFormat=-1\r\nDnDisAdd=False\r\n");
        app_ = std::make_unique<Application>(HelperLimits{}, window::Twips(15, 15));
        app_->Life().SetIniPath(ini_);
        Calculator().Menu_DnDisAdd_Click();  // the record holds the other value first
        Calculator().Menu_Format_Save_Click();
        app_->Life().LoadStep();
        EXPECT_EQ(Record().dropAdds, stored);
        EXPECT_EQ(Record().saveFormat, stored);
        EXPECT_EQ(Record().format,
                  stored ? DisplayFormat::MinutesSeconds : DisplayFormat::HoursMinutesSeconds);
        EXPECT_EQ(Calculator().Label1()->text(), stored ? u"00:00" : u"00:00:00");
        ExpectMarksShowTheRecord();
        app_.reset();
    }
}

TEST_F(LifecycleTest, TheUnloadStepWritesTheRecordOnceThenUnloadsTheHistory) {
    const struct {
        bool save;
        int format;
        bool dropAdds;
        bool historyShown;
        const char* lines;
    } cases[] = {
        {false, 1, false, false,
         "Format=-1\r\nDnDisAdd=False\r\n\r\n[History]\r\nVisible=False\r\n"},
        {true, 1, true, true, "Format=1\r\nDnDisAdd=True\r\n\r\n[History]\r\nVisible=True\r\n"},
    };
    for (const auto& c : cases) {
        QFile::remove(ini_);
        Start();
        Calculator().move(120, 90);
        Calculator().Menu_Format_Type_Click(c.format);
        if (c.save) {
            Calculator().Menu_Format_Save_Click();
        }
        if (c.dropAdds) {
            Calculator().Menu_DnDisAdd_Click();
        }
        if (c.historyShown) {
            Calculator().Menu_History_Click(1);
        }
        Calculator().close();
        EXPECT_EQ(Written(), std::string("[Settings]\r\nPosX=120\r\nPosY=90\r\n") + c.lines);
        EXPECT_FALSE(app_->HistoryLoaded());
        EXPECT_FALSE(Record().historyShown);
        ExpectMarksShowTheRecord();
        // A second ending writes nothing more.
        WriteIni("changed");
        app_->Life().UnloadStep();
        EXPECT_EQ(Written(), "changed");
    }
}

TEST_F(LifecycleTest, AClosedOrHiddenHistoryIsStoredAsNotShown) {
    Start();
    Calculator().Menu_History_Click(1);
    History().close();
    EXPECT_FALSE(app_->HistoryLoaded());
    EXPECT_FALSE(Record().historyShown);
    ExpectMarksShowTheRecord();
    Calculator().move(10, 10);  // the next move loads it again, hidden
    QCoreApplication::processEvents();
    EXPECT_TRUE(app_->HistoryLoaded());
    EXPECT_FALSE(History().isVisible());
    Calculator().close();
    EXPECT_NE(Written().find("Visible=False"), std::string::npos);
}

TEST_F(LifecycleTest, TheHistoryFollowsTheCalculatorAndComesBackFromAMinimise) {
    Start();
    Calculator().Menu_History_Click(1);
    const QSize size = History().size();
    const auto docked = [&] {
        return History().frameGeometry().left() == Calculator().frameGeometry().right() + 1 &&
               History().frameGeometry().top() == Calculator().frameGeometry().top();
    };
    for (const QPoint& to : {QPoint(200, 100), QPoint(-50, 300), QPoint(0, 0)}) {
        Calculator().move(to);
        EXPECT_TRUE(QTest::qWaitFor(docked, 5000)) << to.x();
        EXPECT_EQ(History().size(), size);
    }
    // The window manager minimises and restores the history with the
    // calculator; the docking neither hides nor shows it meanwhile.
    Calculator().showMinimized();
    QCoreApplication::processEvents();
    Calculator().showNormal();
    Calculator().move(30, 40);
    EXPECT_TRUE(QTest::qWaitFor(docked, 5000));
    EXPECT_TRUE(History().isVisible());
    EXPECT_TRUE(Calculator().Menu_History(1)->isChecked());
}

TEST_F(LifecycleTest, SigtermClosesTheCalculatorAsItsCloseBoxDoes) {
    Start();
    Calculator().Menu_DnDisAdd_Click();
    std::raise(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Calculator().isVisible(); }, 10000));
    EXPECT_NE(Written().find("DnDisAdd=True"), std::string::npos);
}

TEST_F(LifecycleTest, ClosingDuringADropEndsTheDropThenSaves) {
    UseHelper("#!/bin/sh\nexec sleep 60\n");
    Start();
    qunsetenv("KELVARON_PROBE");
    Drop("file:///m/a.wav\r\n");
    ASSERT_TRUE(app_->Drops().Busy());
    Calculator().close();
    EXPECT_FALSE(app_->Drops().Busy());
    EXPECT_TRUE(Calculator().isEnabled());
    EXPECT_NE(Written().find("[Settings]"), std::string::npos);
}

// Two copies running at once, closed one after the other: each keeps what
// the other changed (before, the last to close wrote its whole state and the
// drop option turned on in the other was lost).
TEST_F(LifecycleTest, TwoCopiesClosedOneAfterTheOtherKeepEachOthersChanges) {
    WriteIni(
        "[Settings]\r\nPosX=40\r\nPosY=30\r\nFormat=-1\r\nDnDisAdd=False\r\n\r\n"
        "[History]\r\nVisible=False\r\n");
    Start();
    auto other = std::make_unique<Application>(HelperLimits{}, window::Twips(15, 15));
    other->Life().SetIniPath(ini_);
    other->Life().LoadStep();
    other->MainWindow().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other->MainWindow()));
    other->Life().AfterShow();

    // This copy is moved and turns the drop option on, and closes first.
    Calculator().move(100, 80);
    Calculator().Menu_DnDisAdd_Click();
    Calculator().close();
    EXPECT_EQ(Written(),
              "[Settings]\r\nPosX=100\r\nPosY=80\r\nFormat=-1\r\nDnDisAdd=True\r\n\r\n"
              "[History]\r\nVisible=False\r\n");
    // The other, not moved, stores format 1 and shows its history.
    other->MainWindow().Menu_Format_Type_Click(1);
    other->MainWindow().Menu_Format_Save_Click();
    other->MainWindow().Menu_History_Click(1);
    other->MainWindow().close();
    EXPECT_EQ(Written(),
              "[Settings]\r\nPosX=100\r\nPosY=80\r\nFormat=1\r\nDnDisAdd=True\r\n\r\n"
              "[History]\r\nVisible=True\r\n");
    other.reset();  // the later one goes first: one set of quit signals at a time
}

// Closing copies take turns through a lock beside the file: a close waits
// while another copy holds it (here one in the middle of its save), saves as
// soon as it is let go, and leaves no lock file behind.
TEST_F(LifecycleTest, AHeldSettingsLockDelaysTheSaveUntilItIsLetGo) {
    WriteIni("[Settings]\r\nPosX=40\r\nPosY=30\r\nFormat=-1\r\nDnDisAdd=False\r\n");
    Start();
    auto held = std::make_unique<SettingsLock>(ini_ + QStringLiteral(".lock"),
                                               std::chrono::milliseconds(0));
    ASSERT_TRUE(held->Held());
    // What the other copy saves while it holds the lock is kept.
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(SaveSettingsFile(
            ini_, "[Settings]\r\nPosX=40\r\nPosY=30\r\nFormat=2\r\nDnDisAdd=False\r\n"));
        held.reset();
    });
    Calculator().Menu_DnDisAdd_Click();
    Calculator().close();
    other.join();
    EXPECT_EQ(Written(),
              "[Settings]\r\nPosX=40\r\nPosY=30\r\nFormat=2\r\nDnDisAdd=True\r\n\r\n"
              "[History]\r\nVisible=False\r\n");
    EXPECT_FALSE(QFile::exists(ini_ + QStringLiteral(".lock")));
}

// The FIFO at path (or at the end of its link) opened for writing and closed
// again: a reader held up in open(2) or read(2) on one goes on.
void ReleaseFifo(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
    }
}

// Something that is no regular file in the settings file's place: the start
// does not wait for it and uses the defaults, the end leaves it as it is and
// says so on stderr, once.
TEST_F(LifecycleTest, WhatIsNoRegularFileIsNeitherReadNorWritten) {
    const struct {
        const char* name;
        std::function<bool(const QByteArray& ini, const QByteArray& beside)> make;
        mode_t type;  // of what the path leads to, before and after
    } cases[] = {
        {"a FIFO",
         [](const QByteArray& ini, const QByteArray&) { return ::mkfifo(ini, 0600) == 0; },
         S_IFIFO},
        {"a link to a FIFO",
         [](const QByteArray& ini, const QByteArray& beside) {
             return ::mkfifo(beside, 0600) == 0 && ::symlink(beside, ini) == 0;
         },
         S_IFIFO},
        {"a directory",
         [](const QByteArray& ini, const QByteArray&) { return ::mkdir(ini, 0700) == 0; }, S_IFDIR},
    };
    for (const auto& c : cases) {
        QDir(dir_.filePath(QStringLiteral("config"))).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("config"))));
        const QByteArray ini = QFile::encodeName(ini_);
        ASSERT_TRUE(c.make(ini, QFile::encodeName(dir_.filePath(QStringLiteral("config/fifo")))))
            << c.name;
        // Should the start wait on a FIFO after all, it is let go after 10 s
        // and the test fails instead of hanging.
        std::atomic<bool> started = false;
        std::atomic<bool> released = false;
        std::thread watchdog([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!started && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!started) {
                released = true;
                ReleaseFifo(ini_);
            }
        });
        Start();
        started = true;
        watchdog.join();
        EXPECT_FALSE(released) << c.name << ": the start waited on it";
        EXPECT_EQ(Record(), window::Options{}) << c.name;

        Calculator().Menu_DnDisAdd_Click();
        ::testing::internal::CaptureStderr();
        Calculator().close();
        const std::string said = ::testing::internal::GetCapturedStderr();
        const std::string line =
            "kelvaron: cannot save the settings to " + ini_.toStdString() + ": ";
        EXPECT_NE(said.find(line), std::string::npos) << c.name << ": " << said;
        EXPECT_EQ(said.find(line), said.rfind(line)) << c.name << ": said more than once";
        struct stat st {};
        ASSERT_EQ(::stat(ini.constData(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.name;
        app_.reset();
    }
}

// The calculator is disabled for a drop; the history window is not its
// child and keeps taking clicks and keys meanwhile.
TEST_F(LifecycleTest, TheHistoryTakesInputWhileADropRuns) {
    // Lengths from the names' leading numbers; a name with "hang" is never
    // answered.
    UseHelper(
        "#!/bin/bash\n"
        "while IFS= read -r -d '' p; do\n"
        "  n=${p##*/}; [[ $n == *hang* ]] && exec sleep 60\n"
        "  printf '%s.0000\\t%s\\0\\0' \"${n%%[!0-9]*}\" \"$p\"\n"
        "done\n");
    Start();
    qunsetenv("KELVARON_PROBE");
    Calculator().Menu_History_Click(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&History()));
    Drop("file:///m/60s.wav\r\nfile:///m/30s.wav\r\nfile:///m/90s.wav\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app_->Drops().Busy(); }, 20000));
    ASSERT_EQ(app_->HistoryList().Count(), 2);
    Drop("file:///m/hang.wav\r\n");
    ASSERT_TRUE(app_->Drops().Busy());
    ASSERT_FALSE(Calculator().isEnabled());

    EXPECT_TRUE(History().isEnabled());
    QAbstractItemView* view = nullptr;  // the list, not its header
    for (QAbstractItemView* found : History().findChildren<QAbstractItemView*>()) {
        view = qobject_cast<QHeaderView*>(found) == nullptr ? found : view;
    }
    ASSERT_NE(view, nullptr);
    const auto selected = [&] {
        QCoreApplication::processEvents();
        return view->selectionModel()->selectedRows().size();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return view->model()->rowCount() == 3 &&
                   !view->visualRect(view->model()->index(1, 0)).isEmpty();
        },
        5000));
    const QModelIndex row1 = view->model()->index(1, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row1).center());
    EXPECT_EQ(selected(), 1);
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected(), 3);
    QTest::keyClick(view, Qt::Key_Delete);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_EQ(app_->HistoryList().Count(), -1);
    EXPECT_TRUE(app_->Drops().Busy());
    Calculator().close();
}

}  // namespace
}  // namespace kelvaron::app
