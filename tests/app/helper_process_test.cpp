// Helper processes run by the window: their output and end as the event loop
// delivers them, and no child left behind, whether a helper ends, is killed,
// or leaves a process of its own holding its output open.
#include "app/helper_process.h"
#include "qt_core_environment.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QTest>
#include <cerrno>
#include <memory>
#include <optional>

namespace kelvaron::app {
namespace {

// Whether pid is still a child of this process, running or a zombie; asked
// without reaping it.
bool IsOurChild(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

struct Helper {
    QByteArray output;
    std::optional<bool> ended;  // normal, once reported
    std::unique_ptr<HelperProcess> helper;

    explicit Helper(const QString& script, QByteArray input = {}) {
        helper = std::make_unique<HelperProcess>();
        QObject::connect(helper.get(), &HelperProcess::Output, helper.get(),
                         [this](const QByteArray& bytes) { output += bytes; });
        QObject::connect(helper.get(), &HelperProcess::Ended, helper.get(),
                         [this](bool normal) { ended = normal; });
        QString error;
        EXPECT_TRUE(helper->Start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script},
                                  std::move(input), error))
            << error.toStdString();
    }
    bool WaitForEnd() {
        return QTest::qWaitFor([&] { return ended.has_value(); }, 20000);
    }
};

TEST(HelperProcess, ReportsOutputThenItsEndAndLeavesNoChild) {
    const struct {
        const char* script;
        QByteArray input;
        QByteArray output;
        bool normal;
    } cases[] = {
        {"cat", QByteArray("paths\0go in", 11), QByteArray("paths\0go in", 11), true},
        {"echo out; exit 3", {}, "out\n", false},
        {"echo out; kill -KILL $$", {}, "out\n", false},
        // Output beyond a pipe's worth arrives whole, in pieces.
        {"head -c 300000 /dev/zero", {}, QByteArray(300000, '\0'), true},
        // A process left behind holds the output open: the end comes with
        // the helper's exit all the same.
        {"sleep 30 2>/dev/null & echo left", {}, "left\n", true},
    };
    for (const auto& c : cases) {
        Helper run(QString::fromLatin1(c.script), c.input);
        const pid_t pid = run.helper->Pid();
        ASSERT_TRUE(run.WaitForEnd()) << c.script;
        EXPECT_EQ(run.output, c.output) << c.script;
        EXPECT_EQ(*run.ended, c.normal) << c.script;
        EXPECT_FALSE(IsOurChild(pid)) << c.script << ": not reaped at its end";
    }
}

TEST(HelperProcess, AKilledHelperIsReapedWithoutWaitingAndReportsNothing) {
    Helper run(QStringLiteral("echo started; exec sleep 60"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.output.isEmpty(); }, 20000));
    const pid_t pid = run.helper->Pid();
    run.helper->Kill();
    run.helper.reset();  // its owner lets go at once
    EXPECT_TRUE(QTest::qWaitFor([&] { return !IsOurChild(pid); }, 20000)) << "a zombie stays";
    EXPECT_FALSE(run.ended.has_value());
}

TEST(HelperProcess, PausedOutputWaitsInThePipeAndComesWhenReadingResumes) {
    Helper run(QStringLiteral("echo one; echo two"));
    run.helper->SetReading(false);
    QTest::qWait(300);
    EXPECT_TRUE(run.output.isEmpty());
    EXPECT_FALSE(run.ended.has_value()) << "ended before its output was read";
    run.helper->SetReading(true);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(run.output, "one\ntwo\n");
}

TEST(HelperProcess, AProgramThatCannotStartSaysWhy) {
    for (const char* program : {"/nonexistent/kelvaron-probe", "/dev/null", "/"}) {
        HelperProcess helper;
        QString error;
        EXPECT_FALSE(helper.Start(QString::fromLatin1(program), {}, {}, error)) << program;
        EXPECT_FALSE(error.isEmpty()) << program;
    }
}

}  // namespace
}  // namespace kelvaron::app
