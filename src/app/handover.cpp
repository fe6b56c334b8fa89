#include "app/handover.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

namespace kelvaron::app {
namespace {

constexpr char kMagic[] = "KVHO";
constexpr qsizetype kMagicSize = 4;
constexpr qsizetype kHeaderSize = kMagicSize + 4;
constexpr char kAnswer[] = "OK";
constexpr qsizetype kAnswerSize = 2;
// At most this many connections are read at once; more are closed at once,
// so a flood of clients holds at most this many payloads.
constexpr int kMaxOpen = 8;
constexpr qint64 kReadChunk = 64 * 1024;

int Remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
}

}  // namespace

QByteArray HandOverFrame(const QByteArray& payload) {
    QByteArray frame(kMagic, kMagicSize);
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
        if (header_.size() <= kMagicSize && header_.back() != kMagic[header_.size() - 1]) {
            state_ = State::Bad;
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

HandOverServer::HandOverServer(std::chrono::milliseconds connectionTimeout, qsizetype maxPayload)
    : timeout_(connectionTimeout), maxPayload_(maxPayload) {
    connect(&server_, &QLocalServer::newConnection, this, [this] { Accept(); });
}

HandOverServer::~HandOverServer() {
    // The connections still open go with the server; none may call back here.
    for (QLocalSocket* socket : server_.findChildren<QLocalSocket*>()) {
        socket->disconnect(this);
    }
}

bool HandOverServer::Listen(const QString& path) {
    QLocalServer::removeServer(path);
    // The socket file is made rwx for its owner only.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    return server_.listen(path);
}

void HandOverServer::Accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        // The folder is the user's own, and the socket file too; the peer's
        // user is checked all the same, where the system tells it.
        if (open_ >= kMaxOpen || !PeerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open_;
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never finishes is cut off.
        auto* limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        limit->start(timeout_);
        auto reader = std::make_shared<FrameReader>(maxPayload_);
        // Read in bounded pieces: what the peer sends beyond them waits in
        // the system's buffer, not in this process.
        socket->setReadBufferSize(kReadChunk);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] {
            if (reader->Current() != FrameReader::State::More) {
                return;  // answered or refused already
            }
            while (reader->Current() == FrameReader::State::More && socket->bytesAvailable() > 0) {
                reader->Feed(socket->read(kReadChunk));
            }
            switch (reader->Current()) {
                case FrameReader::State::More:
                    return;
                case FrameReader::State::Bad:
                    socket->abort();
                    socket->deleteLater();
                    return;
                case FrameReader::State::Done:
                    break;
            }
            socket->write(kAnswer, kAnswerSize);
            socket->disconnectFromServer();  // once the answer is out
            if (deliver_) {
                deliver_(reader->Payload());
            }
        });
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
    socket.write(HandOverFrame(uriList));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(Remaining(deadline))) {
            return HandOverResult::NoAnswer;
        }
    }
    while (socket.bytesAvailable() < kAnswerSize &&
           socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(Remaining(deadline));
    }
    return socket.read(kAnswerSize) == QByteArrayView(kAnswer, kAnswerSize)
               ? HandOverResult::Delivered
               : HandOverResult::NoAnswer;
}

StartRole StartOrHandOver(const QString& path, const QByteArray& uriList, HandOverServer& server,
                          std::chrono::milliseconds timeout) {
    if (path.isEmpty()) {
        return StartRole::Alone;
    }
    // Held while this start looks and listens. A lock left by a crashed
    // start names a process that is gone, and QLockFile takes it over.
    QLockFile lock(path + QStringLiteral(".lock"));
    const bool locked = lock.tryLock(static_cast<int>(timeout.count()));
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
    // Without the lock another start may be listening by now: its socket is
    // left alone.
    if (found == HandOverResult::NoneRunning && locked && server.Listen(path)) {
        return StartRole::Listening;
    }
    return StartRole::Alone;
}

}  // namespace kelvaron::app
