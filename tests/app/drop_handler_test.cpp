// Drops on the calculator through Qt's drag and drop events, measured by fake
// helpers (scripts named by KELVARON_PROBE) that answer as kelvaron-probe -0
// does: a file whose name starts with a number lasts that many seconds, any
// other 0. A name can make the helper misbehave: "crash" kills it, "hang"
// makes it hang silent, "beats" sends heartbeats and nothing else, "storm"
// the same as fast as it can, "flood" writes bytes without end and never a
// NUL, "mute" makes it hang silent from its start whatever it is asked,
// "wait" makes it wait (with heartbeats naming a long time limit) for the
// test's go, a file beside it.
#include "app/drop_handler.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <cstdlib>

#include "app/application.h"
#include "app/command_line.h"
#include "ffmpeg_fixtures.h"
#include "qt_environment.h"
#include "window/form1.h"
#include "window/form2.h"
#include "window/list_view.h"
#include "window/status_bar.h"
#include "window/twips.h"

namespace kelvaron::app {
namespace {

using namespace std::chrono_literals;

constexpr char kFakeHelper[] = R"(#!/bin/bash
echo "$*" >> "$0.runs"
skip=0
while [ $# -gt 0 ]; do
  case "$1" in --skip) skip=$2; shift ;; esac
  shift
done
first=1
while IFS= read -r -d '' p; do
  case "$p" in *mute*) exec sleep 60 ;; esac
  if [ $first -eq 1 ] && [ "$skip" -gt 0 ]; then first=0; printf '\0'; continue; fi
  first=0
  case "$p" in
    *crash*) kill -KILL $$ ;;
    *hang*) exec sleep 60 ;;
    *beats*) while :; do printf '.\0'; sleep 0.05; done ;;
    *flood*) exec yes ;;
    *storm*) yes . | tr '\n' '\0' ;;
    *wait*) until [ -e "$0.go" ]; do printf '.30\0'; sleep 0.05; done ;;
  esac
  name=${p##*/}
  len=${name%%[!0-9.]*}
  printf '%s\t%s\0\0' "${len:-0}" "$p"
done
)";

class DropTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        helper_ = dir_.filePath(QStringLiteral("fake-probe"));
        QFile file(helper_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kFakeHelper);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("KELVARON_PROBE", helper_.toLocal8Bit());
        // Hung sooner than a real helper may be, to keep the tests short.
        app_ = std::make_unique<Application>(HelperLimits{400ms, 1000ms, 500ms},
                                             window::Twips(15, 15));
        Calculator().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Calculator()));
    }
    void TearDown() override {
        app_.reset();
        qunsetenv("KELVARON_PROBE");
    }

    window::Form1& Calculator() { return app_->MainWindow(); }
    std::string Display() { return Calculator().Label1()->text().toStdString(); }

    static std::unique_ptr<QMimeData> Files(const QByteArray& uriList) {
        auto data = std::make_unique<QMimeData>();
        data->setData(QStringLiteral("text/uri-list"), uriList);
        return data;
    }
    // Drags data onto target and drops it there, as Qt delivers a drag: the
    // enter event goes up to the widget that takes drops, the drop follows.
    bool DropOn(QWidget* target, const QMimeData& data) {
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return true;
    }
    bool WaitForTheDrop() {
        return QTest::qWaitFor([&] { return !app_->Drops().Busy(); }, 20000);
    }
    std::vector<std::string> Entries() {
        std::vector<std::string> entries;
        for (const ListDataRef& e : app_->HistoryList()) {
            entries.push_back(e->Path() + " " +
                              FormatDuration(e->PlayTime(), DisplayFormat::Seconds));
        }
        return entries;
    }
    QStringList Runs() {
        QFile runs(helper_ + QStringLiteral(".runs"));
        if (!runs.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(runs.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir_;
    QString helper_;
    std::unique_ptr<Application> app_;
};

TEST_F(DropTest, ADropOnAnyControlIsMeasuredSummedAndRecorded) {
    window::Form1& calc = Calculator();
    const struct {
        const char* name;
        QWidget* target;
    } targets[] = {
        {"background", calc.ClientArea()},
        {"Label1", calc.Label1()},
        {"digit button", calc.Command({ControlName::Command1, 7})},
        {"=", calc.EqualsButton()},
    };
    for (const auto& t : targets) {
        app_->HistoryList().Clear();
        Q_EMIT app_->State().ListReset();
        const auto data = Files("file:///m/90s.wav\r\nfile:///m/30.5s.wav\r\n");
        ASSERT_TRUE(DropOn(t.target, *data)) << t.name;
        EXPECT_FALSE(calc.isEnabled()) << t.name;
        EXPECT_EQ(calc.windowTitle(), QStringLiteral("取得中...")) << t.name;
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor) << t.name;
        ASSERT_TRUE(WaitForTheDrop()) << t.name;
        EXPECT_EQ(Display(), "00:02:00.5") << t.name;
        EXPECT_EQ(Entries(), (std::vector<std::string>{"/m/90s.wav 90", "/m/30.5s.wav 30.5"}))
            << t.name;
        EXPECT_TRUE(calc.isEnabled()) << t.name;
        EXPECT_EQ(calc.windowTitle(), QStringLiteral("Kelvaron")) << t.name;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << t.name;
        EXPECT_EQ(DurationToSeconds(calc.Core().Operand()), Fixed4::FromRaw(1'205'000)) << t.name;
    }
}

// A drop on the history window, its list or its status bar, is measured as
// a drop on the calculator; while a drop runs it is refused as the disabled
// calculator refuses one.
TEST_F(DropTest, ADropOnTheHistoryWindowIsMeasuredAsOneOnTheCalculator) {
    Calculator().Menu_History_Click(1);
    window::Form2& history = app_->HistoryWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&history));
    window::ListView* list = history.List();
    for (QWidget* target :
         {list->Widget()->viewport(), static_cast<QWidget*>(history.Bar().Widget())}) {
        app_->HistoryList().Clear();
        Q_EMIT app_->State().ListReset();
        const auto data = Files("file:///m/90s.wav\r\nfile:///m/2-wait.wav\r\n");
        ASSERT_TRUE(DropOn(target, *data)) << target->objectName().toStdString();
        EXPECT_FALSE(Calculator().isEnabled());
        EXPECT_FALSE(DropOn(target, *Files("file:///m/5s.wav\n")));  // one drop at a time
        QFile go(helper_ + QStringLiteral(".go"));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();
        ASSERT_TRUE(WaitForTheDrop());
        go.remove();
        EXPECT_EQ(Display(), "00:01:32");
        EXPECT_EQ(Entries(), (std::vector<std::string>{"/m/90s.wav 90", "/m/2-wait.wav 2"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->ItemCount() == 2; }));
        EXPECT_EQ(list->ItemText(0, 0), QStringLiteral("90s.wav"));
    }
}

// Files of the command line, and those another start hands over, are dropped
// as a drag's data is: the same order, running totals, entries and option;
// a list that comes while a drop runs waits for its end.
TEST_F(DropTest, FilesFromTheCommandLineAreMeasuredAsADropAndLaterOnesWaitTheirTurn) {
    Calculator().Menu_DnDisAdd_Click();
    QTest::keyClick(Calculator().windowHandle(), Qt::Key_6);
    QTest::keyClick(Calculator().windowHandle(), Qt::Key_0);
    const CommandLineFiles files =
        FilesOfArguments({"90s.wav", "./sub/30.5s.wav", "/m/1-wait.wav"}, "/m");
    ASSERT_TRUE(files.refused.isEmpty());
    ASSERT_TRUE(app_->QueueDrop(files.uriList));
    ASSERT_TRUE(app_->QueueDrop(FilesOfArguments({"/n/4s.wav"}, "/").uriList));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Entries().size() == 2; }, 20000));
    EXPECT_TRUE(app_->Drops().Busy());
    EXPECT_FALSE(Calculator().isEnabled());
    EXPECT_EQ(Display(), "00:03:00.5");  // 60 s typed, then 90 and 30.5 added
    QFile go(helper_ + QStringLiteral(".go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Entries().size() == 4 && !app_->Drops().Busy(); }, 20000));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/m/90s.wav 90", "/m/sub/30.5s.wav 30.5",
                                                   "/m/1-wait.wav 1", "/n/4s.wav 4"}));
    EXPECT_EQ(Display(), "00:03:05.5");  // the second drop added to the first's total
    EXPECT_TRUE(Calculator().isEnabled());
    EXPECT_EQ(DurationToSeconds(Calculator().Core().Operand()), Fixed4::FromRaw(1'855'000));
}

TEST_F(DropTest, DataWithoutLocalFilesIsRefusedAndChangesNothing) {
    for (const QByteArray& list : {QByteArray("http://example.org/a.mp3\r\n"), QByteArray(""),
                                   QByteArray("file://otherhost/a.mp3")}) {
        EXPECT_FALSE(DropOn(Calculator().ClientArea(), *Files(list)));
    }
    QMimeData text;
    text.setText(QStringLiteral("/m/90s.wav"));
    EXPECT_FALSE(DropOn(Calculator().EqualsButton(), text));
    EXPECT_EQ(Calculator().windowTitle(), QStringLiteral("Kelvaron"));
    EXPECT_EQ(Display(), "00:00:00");
    EXPECT_TRUE(Runs().isEmpty());
}

// Another program's drag data, which Qt reads from that program at every
// call (for 10,000 files, about 1 MB over the X server): the reads counted.
class DataFromAnotherProgram final : public QMimeData {
public:
    explicit DataFromAnotherProgram(QByteArray uriList) : uriList_(std::move(uriList)) {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString& format) const override { return formats().contains(format); }
    int Reads() const { return reads_; }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override {
        ++reads_;
        return hasFormat(format) ? QVariant(uriList_) : QVariant();
    }

private:
    QByteArray uriList_;
    mutable int reads_ = 0;
};

// A drag's files are read once, at its enter, and measured at its drop; a
// drag that left is forgotten, and the next one measures its own files.
TEST_F(DropTest, ADragsFilesAreReadAtItsEnterAndForgottenWhenItLeaves) {
    QWidget* target = Calculator().ClientArea();
    DataFromAnotherProgram left("file:///m/1s.wav\r\n");
    QDragEnterEvent enter(target->rect().center(), Qt::CopyAction, &left, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&Calculator(), &leave);

    DataFromAnotherProgram dropped("file:///m/90s.wav\r\nfile:///m/30.5s.wav\r\n");
    ASSERT_TRUE(DropOn(target, dropped));
    ASSERT_TRUE(WaitForTheDrop());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/m/90s.wav 90", "/m/30.5s.wav 30.5"}));
    EXPECT_EQ(dropped.Reads(), 1);
    EXPECT_EQ(left.Reads(), 1);
}

TEST_F(DropTest, RowsAreAddedWhileTheHistoryWindowIsLoadedAndTheOptionAddsToTheDisplay) {
    Calculator().Menu_History_Click(1);
    Calculator().Menu_DnDisAdd_Click();
    QTest::keyClick(Calculator().windowHandle(), Qt::Key_6);
    QTest::keyClick(Calculator().windowHandle(), Qt::Key_0);
    ASSERT_TRUE(DropOn(Calculator().ClientArea(), *Files("file:///m/90s.wav\nfile:///m/x.txt\n")));
    ASSERT_TRUE(WaitForTheDrop());
    EXPECT_EQ(Display(), "00:02:30");
    window::ListView* list = app_->HistoryWindow().List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ItemCount(), 1);
    EXPECT_EQ(list->ItemText(0, 0), QStringLiteral("90s.wav"));
}

// The history stays usable during a drop: a row deleted meanwhile leaves both
// lists, and the rows added after it still match the entries.
TEST_F(DropTest, RowsDeletedDuringADropKeepBothListsEqual) {
    Calculator().Menu_History_Click(1);
    ASSERT_TRUE(DropOn(Calculator().ClientArea(),
                       *Files("file:///m/1s.wav\nfile:///m/2-wait.wav\nfile:///m/3s.wav\n")));
    window::ListView* list = app_->HistoryWindow().List();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->ItemCount() >= 1; }, 20000));
    ASSERT_TRUE(app_->Drops().Busy());
    list->SelectItem(0);
    app_->HistoryWindow().Menu_Delete_Click();
    QFile go(helper_ + QStringLiteral(".go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(WaitForTheDrop());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/m/2-wait.wav 2", "/m/3s.wav 3"}));
    ASSERT_EQ(list->ItemCount(), 2);
    EXPECT_EQ(list->ItemText(0, 0), QStringLiteral("2-wait.wav"));
    EXPECT_EQ(list->ItemText(1, 0), QStringLiteral("3s.wav"));
    EXPECT_EQ(Display(), "00:00:06");  // the total counts what was measured
}

TEST_F(DropTest, ANameThatIsNotUtf8ArrivesWithItsBytes) {
    ASSERT_TRUE(DropOn(Calculator().ClientArea(), *Files("file:///m/3-%E9t%E9.wav\n")));
    ASSERT_TRUE(WaitForTheDrop());
    EXPECT_EQ(Entries(), std::vector<std::string>{"/m/3-\xE9t\xE9.wav 3"});
}

// A helper that dies on a file, hangs on it silent or with heartbeats alone,
// or writes a record without end costs that file only: it is killed, and the
// rest of the drop is measured by new helpers.
TEST_F(DropTest, AHelperThatCrashesHangsOrFloodsCostsOneFile) {
    for (const char* bad : {"crash", "hang", "beats", "flood", "storm"}) {
        app_->HistoryList().Clear();
        Q_EMIT app_->State().ListReset();
        QFile::remove(helper_ + QStringLiteral(".runs"));
        const QByteArray list =
            "file:///m/1s.wav\nfile:///m/" + QByteArray(bad) + ".wav\nfile:///m/2s.wav\n";
        ASSERT_TRUE(DropOn(Calculator().ClientArea(), *Files(list)));
        ASSERT_TRUE(WaitForTheDrop()) << bad;
        EXPECT_EQ(Display(), "00:00:03") << bad;
        EXPECT_EQ(Entries(), (std::vector<std::string>{"/m/1s.wav 1", "/m/2s.wav 2"})) << bad;
        // All cores, then one file at a time from the bad file (which ends
        // that helper too), then all cores after it.
        EXPECT_EQ(Runs(), (QStringList{QStringLiteral("-0 --skip 0"),
                                       QStringLiteral("-0 --skip 0 --jobs 1"),
                                       QStringLiteral("-0 --skip 1")}))
            << bad;
        EXPECT_TRUE(Calculator().isEnabled());
    }
}

// Helpers that never answer cost a dropped path a bounded time: after a few
// of them the rest of that path measures 0 and the drop goes on.
TEST_F(DropTest, HelpersThatNeverAnswerGiveUpTheirPathAndTheDropGoesOn) {
    ASSERT_TRUE(DropOn(Calculator().ClientArea(),
                       *Files("file:///m/1s.wav\nfile:///m/mute\nfile:///m/2s.wav\n")));
    ASSERT_TRUE(WaitForTheDrop());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"/m/1s.wav 1", "/m/2s.wav 2"}));
    EXPECT_EQ(Display(), "00:00:03");
    EXPECT_EQ(Runs(),
              (QStringList{QStringLiteral("-0 --skip 0"), QStringLiteral("-0 --skip 0 --jobs 1"),
                           QStringLiteral("-0 --skip 1"), QStringLiteral("-0 --skip 1 --jobs 1"),
                           QStringLiteral("-0 --skip 2"), QStringLiteral("-0 --skip 0")}));
}

// A helper that cannot be started: the drop ends as an empty one (the display
// as it was), and the window says so once, naming the helper, without
// holding anything up.
TEST_F(DropTest, AMissingHelperIsToldInTheWindowAndTheDropEndsEmpty) {
    QFile::remove(helper_);
    QTest::keyClick(Calculator().windowHandle(), Qt::Key_7);
    const auto visibleBoxes = [] {
        std::vector<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                boxes.push_back(box);
            }
        }
        return boxes;
    };
    for (int drop = 0; drop < 2; ++drop) {
        ASSERT_TRUE(
            DropOn(Calculator().ClientArea(), *Files("file:///m/90s.wav\nfile:///m/30s.wav\n")));
        ASSERT_TRUE(WaitForTheDrop());
        EXPECT_TRUE(Calculator().isEnabled());
        EXPECT_EQ(Calculator().windowTitle(), QStringLiteral("Kelvaron"));
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(Display(), "7");  // untouched, as by a drop of no files
        EXPECT_EQ(app_->HistoryList().Count(), -1);
        const std::vector<QMessageBox*> boxes = visibleBoxes();
        ASSERT_EQ(boxes.size(), 1u) << "drop " << drop;
        EXPECT_TRUE(boxes[0]->text().contains(helper_)) << boxes[0]->text().toStdString();
        EXPECT_FALSE(boxes[0]->isModal());
    }
    EXPECT_EQ(DurationToSeconds(Calculator().Core().Operand()), Fixed4::FromRaw(70'000));
}

TEST_F(DropTest, AnOverflowOfTheTotalEndsTheDropWithTheErrorAndKeepsTheEntries) {
    Calculator().Menu_DnDisAdd_Click();
    Calculator().Menu_Format_Type_Click(2);
    for (const char digit : std::string("922337203685470")) {  // s, near the top of the range
        QTest::keyClick(Calculator().windowHandle(), digit);
    }
    ASSERT_TRUE(DropOn(Calculator().ClientArea(),
                       *Files("file:///m/1s.wav\nfile:///m/900000s.wav\nfile:///m/2s.wav\n")));
    ASSERT_TRUE(WaitForTheDrop());
    EXPECT_EQ(Display(), ErrorDisplay(ArithmeticErrorKind::Overflow));
    EXPECT_EQ(Entries(), std::vector<std::string>{"/m/1s.wav 1"});
    EXPECT_TRUE(Calculator().isEnabled());
    EXPECT_EQ(Calculator().windowTitle(), QStringLiteral("Kelvaron"));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(DropTest, ClosingDuringADropEndsItAtOnce) {
    ASSERT_TRUE(DropOn(Calculator().ClientArea(), *Files("file:///m/hang.wav\n")));
    ASSERT_TRUE(app_->Drops().Busy());
    // What closing the window and leaving the event loop end in: the hanging
    // helper is killed, never waited for.
    app_.reset();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace kelvaron::app

namespace kelvaron::app {
namespace {

// The real kelvaron-probe on generated files: a folder's walk in order, the
// folder itself and a file that is no media measuring 0.
class RealProbeDropTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.filePath(QStringLiteral("Album"));
        ASSERT_TRUE(QDir().mkpath(root_ + QStringLiteral("/Sub")));
        Tone(root_ + QStringLiteral("/a.wav"), 10);
        Tone(root_ + QStringLiteral("/Sub/b.wav"), 5);
        QFile notes(root_ + QStringLiteral("/Sub/notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not media\n");
        notes.close();
        qputenv("KELVARON_PROBE", KELVARON_PROBE_PROGRAM);
        app_ = std::make_unique<Application>(HelperLimits{}, window::Twips(15, 15));
    }
    void TearDown() override {
        app_.reset();
        qunsetenv("KELVARON_PROBE");
    }
    static void Tone(const QString& path, int seconds) {
        const std::string command = "ff -f lavfi -i sine=r=8000:d=" + std::to_string(seconds) +
                                    " '" + path.toStdString() + "'";
        ASSERT_EQ(std::system(kelvaron::testing::BashLine(command).c_str()), 0) << command;
    }

    QTemporaryDir dir_;
    QString root_;
    std::unique_ptr<Application> app_;
};

TEST_F(RealProbeDropTest, AFolderIsWalkedInOrderAndEveryLengthAboveZeroRecorded) {
    app_->MainWindow().Menu_Format_Type_Click(2);
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"),
                 QUrl::fromLocalFile(root_).toEncoded() + "\r\n" +
                     QUrl::fromLocalFile(dir_.filePath(QStringLiteral("missing.wav"))).toEncoded());
    app_->Drops().OLEDragDrop(data);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app_->Drops().Busy(); }, 60000));
    EXPECT_EQ(app_->MainWindow().Label1()->text(), QStringLiteral("15"));
    std::vector<std::string> entries;
    for (const ListDataRef& e : app_->HistoryList()) {
        entries.push_back(e->Path().substr(root_.toStdString().size()) + " " +
                          FormatDuration(e->PlayTime(), DisplayFormat::Seconds));
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"/a.wav 10", "/Sub/b.wav 5"}));
}

}  // namespace
}  // namespace kelvaron::app
