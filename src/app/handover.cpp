#include "app/handover.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include <sys/socket.h>
#include <unistd.h>

namespace kelvaron::app {
namespace {

// "KVH" and a letter for the kind: '2' a list of files, 'M' a message.
constexpr char kMagic[] = "KVH";
constexpr qsizetype kMagicSize = 4;
constexpr char kFilesKind = '2';
constexpr char kMessageKind = 'M';
constexpr qsizetype kHeaderSize = kMagicSize + 4;
// The answers and the confirmation: two bytes each, the confirmation with
// its deadline after it.
constexpr qsizetype kAnswerSize = 2;
constexpr QByteArrayView kQueued("QD", kAnswerSize);
constexpr QByteArrayView kRefused("NO", kAnswerSize);
constexpr QByteArrayView kConfirmed("OK", kAnswerSize);
constexpr QByteArrayView kGo("GO", kAnswerSize);
constexpr qsizetype kConfirmationSize = kAnswerSize + 8;
// At most this many connections are served at once; later ones wait in the
// system's backlog until one ends, so a flood of clients holds at most this
// many payloads and a burst of real senders is served in turn.
constexpr int kMaxOpen = 16;
constexpr qint64 kReadChunk = 64 * 1024;

int Remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
}

void Say(const QString& text) { std::fprintf(stderr, "kelvaron: %s\n", qPrintable(text)); }

QString Translated(const char* text) {
    return QCoreApplication::translate("kelvaron::app::HandOver", text);
}

// The next two-byte answer of the peer, or empty when none came by deadline.
// Looks once more after the deadline: this process may itself have been
// stopped while the answer arrived.
QByteArray ReadAnswer(QLocalSocket& socket, const QDeadlineTimer& deadline) {
    while (socket.bytesAvailable() < kAnswerSize &&
           socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(Remaining(deadline));
    }
    if (socket.bytesAvailable() < kAnswerSize && socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForReadyRead(0);
    }
    return socket.bytesAvailable() >= kAnswerSize ? socket.read(kAnswerSize) : QByteArray();
}

bool WriteAll(QLocalSocket& socket, const QByteArray& bytes, const QDeadlineTimer& deadline) {
    if (socket.write(bytes) != bytes.size()) {
        return false;
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(Remaining(deadline))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::int64_t MonotonicNanoseconds() {
    // CLOCK_MONOTONIC, not std::chrono::steady_clock, whose clock the
    // standard does not name: the deadline is read by another process.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

QByteArray HandOverFrame(const QByteArray& payload, FrameKind kind) {
    QByteArray frame(kMagic, kMagicSize - 1);
    frame.append(kind == FrameKind::Files ? kFilesKind : kMessageKind);
    char length[4];
    qToBigEndian(static_cast<quint32>(payload.size()), length);
    frame.append(length, 4);
    frame.append(payload);
    return frame;
}

FrameReader::State FrameReader::Feed(QByteArrayView bytes) {
    while (state_ == State::More && !bytes.empty() && length_ < 0) {
        header_.append(bytes.front());
        bytes = bytes.sliced(1);
        // A wrong first byte is refused at once, not after eight.
        if (header_.size() < kMagicSize && header_.back() != kMagic[header_.size() - 1]) {
            state_ = State::Bad;
        } else if (header_.size() == kMagicSize) {
            const char kind = header_.back();
            kind_ = kind == kMessageKind ? FrameKind::Message : FrameKind::Files;
            if (kind != kFilesKind && kind != kMessageKind) {
                state_ = State::Bad;
            }
        } else if (header_.size() == kHeaderSize) {
            const auto length = qFromBigEndian<quint32>(header_.constData() + kMagicSize);
            if (length > static_cast<quint64>(maxPayload_)) {
                state_ = State::Bad;
            } else {
                length_ = static_cast<qsizetype>(length);
            }
        }
    }
    if (state_ == State::More && length_ >= 0) {
        const qsizetype take = std::min(bytes.size(), length_ - payload_.size());
        payload_.append(bytes.first(take));
        if (payload_.size() == length_) {
            state_ = State::Done;
        }
    }
    return state_;
}

bool PeerIsThisUser(qintptr socketDescriptor) {
    const int fd = static_cast<int>(socketDescriptor);
#if defined(SO_PEERCRED)
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
        return false;
    }
    return peer.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

QString HandOverSocketPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QString()
                            : QDir(folder).filePath(QStringLiteral("kelvaron-handover"));
}

// One connection of a sender: its frame read, its list held in the queue,
// its confirmation read, each under the time limit.
class HandOverServer::Connection final : public QObject {
public:
    Connection(HandOverServer& server, QLocalSocket* socket)
        : QObject(&server), server_(server), socket_(socket), frame_(server.maxPayload_) {
        socket_->setParent(this);
        // Read in bounded pieces: what the peer sends beyond them waits in
        // the system's buffer, not in this process.
        socket_->setReadBufferSize(kReadChunk);
        connect(socket_, &QLocalSocket::readyRead, this, [this] { Read(); });
        connect(socket_, &QLocalSocket::disconnected, this, [this] {
            Read();  // what came before the end
            End();
        });
        limit_.setSingleShot(true);
        connect(&limit_, &QTimer::timeout, this, [this] { TimedOut(); });
        limit_.start(server_.timeout_);
    }
    ~Connection() override {
        Release();
        server_.Closed();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

private:
    enum class Phase { Frame, Held, Done };

    void Read() {
        if (phase_ == Phase::Frame) {
            ReadFrame();
        }
        if (phase_ == Phase::Held) {
            ReadConfirmation();
        }
    }

    void ReadFrame() {
        while (frame_.Current() == FrameReader::State::More && socket_->bytesAvailable() > 0) {
            // Only the frame: a well-behaved sender sends nothing more before
            // the answer.
            frame_.Feed(socket_->read(kReadChunk));
        }
        if (frame_.Current() == FrameReader::State::Bad) {
            End();
        } else if (frame_.Current() == FrameReader::State::Done &&
                   frame_.Kind() == FrameKind::Message) {
            Answer(kConfirmed);
            Q_EMIT server_.Told(QString::fromUtf8(frame_.Payload()));
        } else if (frame_.Current() == FrameReader::State::Done) {
            HandOverQueue* queue = server_.Queue();
            ticket_ = queue != nullptr ? queue->Hold(frame_.Payload()) : 0;
            if (ticket_ == 0) {
                Answer(kRefused);
                return;
            }
            socket_->write(kQueued.data(), kAnswerSize);
            phase_ = Phase::Held;
            limit_.start(server_.timeout_);  // for the confirmation
        }
    }

    void ReadConfirmation() {
        confirmation_ += socket_->read(kConfirmationSize - confirmation_.size());
        if (confirmation_.size() < kConfirmationSize) {
            return;
        }
        if (!confirmation_.startsWith(kGo)) {
            End();
            return;
        }
        // A confirmation read after its deadline comes from a sender that has
        // given up (this process was stopped with it in its socket).
        const auto deadline = qFromBigEndian<qint64>(confirmation_.constData() + kAnswerSize);
        HandOverQueue* queue = server_.Queue();
        const bool confirmed =
            MonotonicNanoseconds() < deadline && queue != nullptr && queue->Confirm(ticket_);
        if (confirmed) {
            ticket_ = 0;
        }
        Answer(confirmed ? kConfirmed : kRefused);
        if (confirmed) {
            Q_EMIT server_.HandedOver();
        }
    }

    // Reads what the system holds for this connection before giving up on it:
    // after a stop, the time-out may come before the bytes are seen.
    void TimedOut() {
        if (phase_ != Phase::Done && socket_->state() == QLocalSocket::ConnectedState) {
            socket_->waitForReadyRead(0);
            Read();
            if (phase_ == Phase::Done) {
                return;  // answered (its answer goes out under a limit of its own) or ended
            }
        }
        End();
    }

    void Answer(QByteArrayView answer) {
        Release();
        phase_ = Phase::Done;
        socket_->write(answer.data(), answer.size());
        socket_->disconnectFromServer();  // once the answer is out
        limit_.start(server_.timeout_);   // a peer that never reads is cut off
    }

    void Release() {
        if (ticket_ != 0) {
            if (HandOverQueue* queue = server_.Queue()) {
                queue->Release(ticket_);
            }
            ticket_ = 0;
        }
    }

    void End() {
        Release();
        if (phase_ != Phase::Done || socket_->state() != QLocalSocket::UnconnectedState) {
            socket_->abort();
        }
        phase_ = Phase::Done;
        limit_.stop();
        deleteLater();
    }

    HandOverServer& server_;
    QLocalSocket* socket_;
    FrameReader frame_;
    QByteArray confirmation_;
    std::uint64_t ticket_ = 0;
    Phase phase_ = Phase::Frame;
    QTimer limit_;
};

HandOverServer::HandOverServer(std::chrono::milliseconds connectionTimeout, qsizetype maxPayload)
    : timeout_(connectionTimeout), maxPayload_(maxPayload) {
    connect(&server_, &QLocalServer::newConnection, this, [this] { Accept(); });
}

HandOverServer::~HandOverServer() {
    // The connections go first, while the members they call still exist;
    // held lists are released (the queue, when still set, drops them).
    closing_ = true;
    qDeleteAll(findChildren<Connection*>(Qt::FindDirectChildrenOnly));
}

bool HandOverServer::Listen(const QString& path) {
    QLocalServer::removeServer(path);
    // The socket file is made rwx for its owner only.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    return server_.listen(path);
}

void HandOverServer::Accept() {
    while (!closing_ && open_ < kMaxOpen) {
        QLocalSocket* socket = server_.nextPendingConnection();
        if (socket == nullptr) {
            return;
        }
        // The folder is the user's own, and the socket file too; the peer's
        // user is checked all the same, where the system tells it.
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open_;
        new Connection(*this, socket);
    }
}

void HandOverServer::Closed() {
    --open_;
    if (!closing_) {
        // Those that waited for a place, later from the event loop.
        QTimer::singleShot(0, this, [this] { Accept(); });
    }
}

HandOverResult SendToRunningCopy(const QString& path, const QByteArray& uriList,
                                 std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(Remaining(deadline))) {
        const QLocalSocket::LocalSocketError error = socket.error();
        // No socket file, or one that no process listens on any more.
        return error == QLocalSocket::ServerNotFoundError ||
                       error == QLocalSocket::ConnectionRefusedError
                   ? HandOverResult::NoneRunning
                   : HandOverResult::NoAnswer;
    }
    if (!PeerIsThisUser(socket.socketDescriptor())) {
        return HandOverResult::NoAnswer;  // not ours: the files are not sent there
    }
    if (!WriteAll(socket, HandOverFrame(uriList), deadline)) {
        return HandOverResult::NoAnswer;
    }
    const QByteArray queued = ReadAnswer(socket, deadline);
    if (queued != kQueued) {
        return queued == kRefused ? HandOverResult::Refused : HandOverResult::NoAnswer;
    }
    // Still waiting: confirmed with a deadline. The listener takes the list
    // only when it reads this before the deadline; this side waits for its
    // answer a margin longer, so that an answer given in time is seen.
    const auto window = timeout * 2 / 3;
    const auto margin = timeout / 3;
    QByteArray confirmation(kGo.data(), kAnswerSize);
    char by[8];
    qToBigEndian<qint64>(MonotonicNanoseconds() + std::chrono::nanoseconds(window).count(), by);
    confirmation.append(by, 8);
    const QDeadlineTimer answerBy(window + margin);
    if (!WriteAll(socket, confirmation, answerBy)) {
        // Nothing of it went out (the listener closed): it is not taken.
        return HandOverResult::NoAnswer;
    }
    const QByteArray answer = ReadAnswer(socket, answerBy);
    if (answer == kConfirmed) {
        return HandOverResult::Delivered;
    }
    return answer == kRefused ? HandOverResult::Refused : HandOverResult::NoAnswer;
}

bool TellRunningCopy(const QString& path, const QString& message,
                     std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.connectToServer(path);
    return socket.waitForConnected(Remaining(deadline)) &&
           PeerIsThisUser(socket.socketDescriptor()) &&
           WriteAll(socket, HandOverFrame(message.toUtf8(), FrameKind::Message), deadline) &&
           ReadAnswer(socket, deadline) == kConfirmed;
}

StartRole StartOrHandOver(const QString& path, const QByteArray& uriList, HandOverServer& server,
                          std::chrono::milliseconds timeout) {
    if (path.isEmpty()) {
        return StartRole::Alone;
    }
    // Held while this start looks and listens. A lock left by a crashed
    // start names a process that is gone, and QLockFile takes it over.
    const QString lockPath = path + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    // QLockFile takes a folder there for a lock that another start holds,
    // and waits for it in vain.
    const bool lockIsFolder = QFileInfo(lockPath).isDir();
    const bool locked = !lockIsFolder && lock.tryLock(static_cast<int>(timeout.count()));
    if (lockIsFolder || (!locked && lock.error() != QLockFile::LockFailedError)) {
        // Not held by another start: it cannot be made at all (a folder in
        // its place, a full disk).
        Say(Translated(QT_TRANSLATE_NOOP("kelvaron::app::HandOver",
                                         "%1 を作れないため、ほかの起動とファイルを受け渡しでき"
                                         "ません。この起動はひとりで動きます。"))
                .arg(lockPath));
    }
    HandOverResult found = HandOverResult::NoAnswer;
    if (!uriList.isEmpty()) {
        found = SendToRunningCopy(path, uriList, timeout);
    } else {
        // A plain start sends nothing; it only looks whether a copy listens.
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(static_cast<int>(timeout.count()))) {
            found = HandOverResult::Delivered;
        } else if (socket.error() == QLocalSocket::ServerNotFoundError ||
                   socket.error() == QLocalSocket::ConnectionRefusedError) {
            found = HandOverResult::NoneRunning;
        }
    }
    if (found == HandOverResult::Delivered) {
        return uriList.isEmpty() ? StartRole::Alone : StartRole::HandedOver;
    }
    if (found == HandOverResult::Refused || found == HandOverResult::NoAnswer) {
        if (!uriList.isEmpty()) {
            Say(Translated(QT_TRANSLATE_NOOP(
                "kelvaron::app::HandOver",
                "動いている計算機がファイルを受け取らなかったため、ここで測ります。")));
        }
        return StartRole::Alone;
    }
    // Without the lock another start may be listening by now: its socket is
    // left alone.
    if (!locked) {
        return StartRole::Alone;
    }
    if (QFileInfo(path).isDir()) {
        Say(Translated(QT_TRANSLATE_NOOP("kelvaron::app::HandOver",
                                         "%1 がフォルダーのため、ほかの起動とファイルを受け渡しで"
                                         "きません。この起動はひとりで動きます。"))
                .arg(path));
        return StartRole::Alone;
    }
    return server.Listen(path) ? StartRole::Listening : StartRole::Alone;
}

}  // namespace kelvaron::app
