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
#include <QtEndian>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <future>
#include <map>
#include <thread>

#include <poll.h>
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

// The calculator's queue as the server sees it: what is held, confirmed and
// released, with room for at most `room` lists.
class FakeQueue final : public HandOverQueue {
public:
    std::uint64_t Hold(QByteArray uriList) override {
        if (held.size() >= room) {
            return 0;
        }
        held.emplace(++last, std::move(uriList));
        return last;
    }
    bool Confirm(std::uint64_t ticket) override {
        const auto list = held.find(ticket);
        if (list == held.end()) {
            return false;
        }
        confirmed.push_back(list->second);
        held.erase(list);
        return true;
    }
    void Release(std::uint64_t ticket) override {
        if (held.erase(ticket) == 1) {
            ++released;
        }
    }

    std::size_t room = 100;
    std::map<std::uint64_t, QByteArray> held;
    std::vector<QByteArray> confirmed;
    int released = 0;
    std::uint64_t last = 0;
};

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server writes to peers that may be gone.
        std::signal(SIGPIPE, SIG_IGN);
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
    FakeQueue queue_;
    std::vector<QByteArray>& delivered_ = queue_.confirmed;
};

TEST_F(HandOverTest, FilesGoToTheCopyThatListensAndOnlyThisUserMayConnect) {
    HandOverServer server;
    server.SetQueue(&queue_);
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
    server.SetQueue(&queue_);
    EXPECT_EQ(StartOrHandOver(path_, {}, server, 1s), StartRole::Listening);
    EXPECT_EQ(SendFromAnotherStart("file:///a.wav\r\n"), HandOverResult::Delivered);
    ASSERT_TRUE(Spin([&] { return delivered_.size() == 1; }));
}

TEST_F(HandOverTest, PeersThatSendGarbageTooMuchOrNothingAreCutOffAndTheNextIsServed) {
    HandOverServer server(300ms, 1024);
    server.SetQueue(&queue_);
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

// The steps of the wire as a sender of the test's own takes them, on a
// plain socket that any thread may use.
class RawSender {
public:
    explicit RawSender(const QString& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~RawSender() { ::close(fd_); }
    RawSender(const RawSender&) = delete;
    RawSender& operator=(const RawSender&) = delete;

    void Send(const QByteArray& bytes) {
        EXPECT_EQ(
            ::send(fd_, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL),
            bytes.size());
    }
    void Confirm(std::chrono::nanoseconds fromNow) {
        char deadline[8];
        qToBigEndian<qint64>(MonotonicNanoseconds() + fromNow.count(), deadline);
        Send(QByteArray("GO") + QByteArray(deadline, 8));
    }
    // The next two bytes; fewer when the peer closes, none after 2 s.
    QByteArray Answer() {
        QByteArray answer;
        while (answer.size() < 2) {
            pollfd wait{fd_, POLLIN, 0};
            if (::poll(&wait, 1, 2000) != 1) {
                break;
            }
            char byte = 0;
            if (::recv(fd_, &byte, 1, 0) != 1) {
                break;
            }
            answer.append(byte);
        }
        return answer;
    }

private:
    int fd_;
};

// Each of these runs the server's side between its own steps (the server
// runs only while the test spins the event loop, as a stopped calculator
// runs only once continued).
TEST_F(HandOverTest, OnlyAListConfirmedBeforeItsDeadlineIsTaken) {
    HandOverServer server(500ms);
    server.SetQueue(&queue_);
    ASSERT_TRUE(server.Listen(path_));
    int handedOver = 0;
    QObject::connect(&server, &HandOverServer::HandedOver, &server, [&] { ++handedOver; });
    auto answered = [&](RawSender& sender, QByteArray& answer) {
        auto got = std::async(std::launch::async, [&] { return sender.Answer(); });
        Spin([&] { return got.wait_for(0s) == std::future_status::ready; });
        answer = got.get();
    };
    QByteArray answer;

    // Confirmed in time: queued, held unmeasured, then taken.
    RawSender timely(path_);
    timely.Send(HandOverFrame("file:///a.wav\r\n"));
    answered(timely, answer);
    EXPECT_EQ(answer, "QD");
    EXPECT_EQ(queue_.held.size(), 1u);
    EXPECT_TRUE(delivered_.empty());
    timely.Confirm(2s);
    answered(timely, answer);
    EXPECT_EQ(answer, "OK");
    EXPECT_EQ(delivered_, std::vector<QByteArray>{"file:///a.wav\r\n"});
    EXPECT_EQ(handedOver, 1);

    // The confirmation sits in the socket past its deadline while the server
    // does not run: refused and dropped.
    RawSender late(path_);
    late.Send(HandOverFrame("file:///b.wav\r\n"));
    answered(late, answer);
    ASSERT_EQ(answer, "QD");
    late.Confirm(50ms);
    std::this_thread::sleep_for(150ms);
    answered(late, answer);
    EXPECT_EQ(answer, "NO");

    // A sender that goes, or never confirms: its list is dropped.
    for (const bool leaves : {true, false}) {
        auto sender = std::make_unique<RawSender>(path_);
        sender->Send(HandOverFrame("file:///c.wav\r\n"));
        answered(*sender, answer);
        ASSERT_EQ(answer, "QD");
        if (leaves) {
            sender.reset();
        }
        EXPECT_TRUE(Spin([&] { return queue_.held.empty(); })) << leaves;
    }
    EXPECT_EQ(queue_.released, 3);
    EXPECT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(handedOver, 1);
}

TEST_F(HandOverTest, AListThatCannotWaitAndAFrameOfTheFirstWireAreRefused) {
    HandOverServer server;
    server.SetQueue(&queue_);
    ASSERT_TRUE(server.Listen(path_));
    queue_.room = 0;
    EXPECT_EQ(SendFromAnotherStart("file:///a.wav\r\n"), HandOverResult::Refused);
    HandOverServer loner;
    auto start = std::async(std::launch::async,
                            [&] { return StartOrHandOver(path_, "file:///a.wav\r\n", loner, 1s); });
    Spin([&] { return start.wait_for(0s) == std::future_status::ready; });
    EXPECT_EQ(start.get(), StartRole::Alone);  // it measures the files itself
    EXPECT_FALSE(loner.Listening());

    // A start of the first wire sent its frame and waited for "OK" alone: it
    // is cut off, and measures its files itself.
    queue_.room = 100;
    RawSender old(path_);
    old.Send(QByteArray("KVHO\0\0\0\x0f", 8) + "file:///b.wav\r\n");
    auto answer = std::async(std::launch::async, [&] { return old.Answer(); });
    Spin([&] { return answer.wait_for(0s) == std::future_status::ready; });
    EXPECT_EQ(answer.get(), "");  // closed at once, with no answer
    EXPECT_TRUE(queue_.held.empty());
    EXPECT_TRUE(delivered_.empty());

    // Without a queue (no calculator yet, or gone) nothing is taken.
    server.SetQueue(nullptr);
    EXPECT_EQ(SendFromAnotherStart("file:///c.wav\r\n"), HandOverResult::Refused);
}

}  // namespace
}  // namespace kelvaron::app
