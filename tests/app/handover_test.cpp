// The hand-over of files to a running copy: the frame reader, and a real
// local socket in a runtime folder of the test's own, with well-behaved and
// misbehaving peers. A QCoreApplication only: no display.
#include "app/handover.h"
#include "qt_core_environment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelvaron::app {
namespace {

using namespace std::chrono_literals;
using State = FrameReader::State;

TEST(FrameReader, TakesAFrameInAnyPiecesAndRefusesWhatIsNoneOrTooLong) {
    const QByteArray frame = HandOverFrame("file:///a.wav\r\n");
    FrameReader whole;
    EXPECT_EQ(whole.Feed(QByteArray(frame + "trailing bytes")), State::Done);
    EXPECT_EQ(whole.Payload(), "file:///a.wav\r\n");

    FrameReader bytewise;
    for (qsizetype i = 0; i + 1 < frame.size(); ++i) {
        ASSERT_EQ(bytewise.Feed(frame.mid(i, 1)), State::More) << i;
    }
    EXPECT_EQ(bytewise.Feed(frame.right(1)), State::Done);
    EXPECT_EQ(bytewise.Payload(), "file:///a.wav\r\n");

    FrameReader empty;
    EXPECT_EQ(empty.Feed(HandOverFrame({})), State::Done);
    EXPECT_TRUE(empty.Payload().isEmpty());

    FrameReader garbage;
    EXPECT_EQ(garbage.Feed("G"), State::Bad);    // at its first wrong byte
    EXPECT_EQ(garbage.Feed(frame), State::Bad);  // and stays refused

    // A length above the limit is refused from the header alone.
    FrameReader limited(16);
    EXPECT_EQ(limited.Feed(HandOverFrame(QByteArray(17, 'x')).left(8)), State::Bad);
    FrameReader atLimit(16);
    EXPECT_EQ(atLimit.Feed(HandOverFrame(QByteArray(16, 'x'))), State::Done);
    FrameReader huge;
    EXPECT_EQ(huge.Feed(QByteArray("KVHO\xff\xff\xff\xff", 8)), State::Bad);
}

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("kelvaron-handover"));
    }
    // Runs the event loop until done() or 5 s.
    template <class Done>
    bool Spin(Done done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    }
    // Another start sending from its own thread, while this one's event loop
    // runs the listening side.
    HandOverResult SendFromAnotherStart(const QByteArray& uriList,
                                        std::chrono::milliseconds timeout = 3s) {
        auto sent = std::async(std::launch::async,
                               [&] { return SendToRunningCopy(path_, uriList, timeout); });
        Spin([&] { return sent.wait_for(0s) == std::future_status::ready; });
        return sent.get();
    }
    // A socket bound at path_, nobody serving it; -1 when it cannot be bound.
    int BindSocketAtPath() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path_);
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // A socket file at path_ that nobody listens on, as a crashed copy leaves.
    void LeaveAStaleSocket() {
        const int fd = BindSocketAtPath();
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_TRUE(QFile::exists(path_));
    }

    QTemporaryDir dir_;
    QString path_;
    std::vector<QByteArray> delivered_;
};

TEST_F(HandOverTest, FilesGoToTheCopyThatListensAndOnlyThisUserMayConnect) {
    HandOverServer server;
    server.SetDeliver([&](QByteArray list) { delivered_.push_back(std::move(list)); });
    // No copy runs: this start listens.
    EXPECT_EQ(StartOrHandOver(path_, "file:///first.wav\r\n", server, 1s), StartRole::Listening);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path_).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;
    EXPECT_FALSE(QFile::exists(path_ + QStringLiteral(".lock")));  // released

    // Later starts hand theirs over, in order; a plain start runs alone.
    EXPECT_EQ(SendFromAnotherStart("file:///second.wav\r\n"), HandOverResult::Delivered);
    EXPECT_EQ(SendFromAnotherStart("file:///third.wav\r\n"), HandOverResult::Delivered);
    ASSERT_TRUE(Spin([&] { return delivered_.size() == 2; }));
    EXPECT_EQ(delivered_,
              (std::vector<QByteArray>{"file:///second.wav\r\n", "file:///third.wav\r\n"}));
    HandOverServer other;
    auto plain =
        std::async(std::launch::async, [&] { return StartOrHandOver(path_, {}, other, 1s); });
    Spin([&] { return plain.wait_for(0s) == std::future_status::ready; });
    EXPECT_EQ(plain.get(), StartRole::Alone);
    EXPECT_FALSE(other.Listening());
    EXPECT_TRUE(server.Listening());  // its socket was left alone
    EXPECT_EQ(SendFromAnotherStart("file:///fourth.wav\r\n"), HandOverResult::Delivered);
}

TEST_F(HandOverTest, AStaleSocketOfACrashedCopyIsReplaced) {
    LeaveAStaleSocket();
    EXPECT_EQ(SendToRunningCopy(path_, "file:///a.wav\r\n", 1s), HandOverResult::NoneRunning);
    HandOverServer server;
    server.SetDeliver([&](QByteArray list) { delivered_.push_back(std::move(list)); });
    EXPECT_EQ(StartOrHandOver(path_, {}, server, 1s), StartRole::Listening);
    EXPECT_EQ(SendFromAnotherStart("file:///a.wav\r\n"), HandOverResult::Delivered);
    ASSERT_TRUE(Spin([&] { return delivered_.size() == 1; }));
}

TEST_F(HandOverTest, PeersThatSendGarbageTooMuchOrNothingAreCutOffAndTheNextIsServed) {
    HandOverServer server(300ms, 1024);
    server.SetDeliver([&](QByteArray list) { delivered_.push_back(std::move(list)); });
    ASSERT_TRUE(server.Listen(path_));
    const QByteArray peers[] = {
        "GET / HTTP/1.0\r\n\r\n",                     // garbage
        HandOverFrame(QByteArray(4096, 'x')),         // over the limit
        HandOverFrame("file:///a.wav\r\n").left(10),  // never finishes
        {},                                           // says nothing at all
    };
    std::vector<std::unique_ptr<QLocalSocket>> sockets;
    for (const QByteArray& bytes : peers) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(path_);
        ASSERT_TRUE(socket->waitForConnected(1000));
        socket->write(bytes);
        socket->flush();
        sockets.push_back(std::move(socket));
    }
    // Each is closed by the server: at once, or when its time is up.
    EXPECT_TRUE(Spin([&] {
        return std::all_of(sockets.begin(), sockets.end(), [](const auto& socket) {
            return socket->state() == QLocalSocket::UnconnectedState;
        });
    }));
    EXPECT_TRUE(delivered_.empty());
    EXPECT_EQ(SendFromAnotherStart("file:///b.wav\r\n"), HandOverResult::Delivered);
    ASSERT_TRUE(Spin([&] { return delivered_.size() == 1; }));
    EXPECT_EQ(delivered_.front(), "file:///b.wav\r\n");
}

TEST_F(HandOverTest, ACopyThatNeverAnswersKeepsNothingAndTheStartRunsAlone) {
    // A socket that is listened on but never served: the system accepts the
    // connection, nobody reads.
    const int fd = BindSocketAtPath();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    EXPECT_EQ(SendToRunningCopy(path_, "file:///a.wav\r\n", 500ms), HandOverResult::NoAnswer);
    HandOverServer server;
    EXPECT_EQ(StartOrHandOver(path_, "file:///a.wav\r\n", server, 500ms), StartRole::Alone);
    EXPECT_FALSE(server.Listening());
    EXPECT_TRUE(QFile::exists(path_));  // the live socket is not removed
    ::close(fd);
}

}  // namespace
}  // namespace kelvaron::app
