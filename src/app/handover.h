// Files handed to a calculator that already runs for this user.
//
// In: a text/uri-list of files to measure, and the path of the local socket
// in the user's runtime folder. Out: the list delivered to the copy that
// listens there (which answers once it has queued it), or this process made
// the one that listens, a stale socket of a crashed copy removed first.
//
// The wire: "KVHO" (4 bytes), the payload's length (4 bytes, big-endian),
// the payload; the answer is "OK". A payload is at most kMaxPayload bytes.
// The listening side reads every connection under a time limit and a size
// limit, and only from a peer of this user, so a stray or hostile client
// costs a closed connection, never a hung or crashed window. QtCore and
// QtNetwork only.
#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

namespace kelvaron::app {

inline constexpr qsizetype kMaxPayload = 8 << 20;  // a long command line, percent-encoded

// One message as it goes on the wire.
QByteArray HandOverFrame(const QByteArray& payload);

// Reads one message from bytes arriving in any pieces. Refuses a wrong
// header, and a length above the limit before any of the payload is kept.
class FrameReader {
public:
    enum class State { More, Done, Bad };
    explicit FrameReader(qsizetype maxPayload = kMaxPayload) : maxPayload_(maxPayload) {}
    // Takes the next bytes; bytes after a complete message are ignored.
    State Feed(QByteArrayView bytes);
    State Current() const { return state_; }
    const QByteArray& Payload() const { return payload_; }

private:
    qsizetype maxPayload_;
    QByteArray header_;
    QByteArray payload_;
    qsizetype length_ = -1;
    State state_ = State::More;
};

// Whether the process at the other end of a connected local socket runs as
// this user (SO_PEERCRED). False when it cannot be told.
bool PeerIsThisUser(qintptr socketDescriptor);

// The socket's path: in the user's runtime folder (XDG_RUNTIME_DIR, which only
// the user may enter).
QString HandOverSocketPath();

// The listening side. Every complete message is handed to deliver on the
// event loop, in the order they complete.
class HandOverServer final : public QObject {
public:
    using Deliver = std::function<void(QByteArray uriList)>;
    explicit HandOverServer(std::chrono::milliseconds connectionTimeout = std::chrono::seconds(3),
                            qsizetype maxPayload = kMaxPayload);
    ~HandOverServer() override;

    void SetDeliver(Deliver deliver) { deliver_ = std::move(deliver); }
    // Listens at path, which only this user may connect to. A socket file
    // left there is removed first: call this only once a connection to it
    // has failed.
    bool Listen(const QString& path);
    bool Listening() const { return server_.isListening(); }
    QString ErrorString() const { return server_.errorString(); }

private:
    void Accept();

    QLocalServer server_;
    Deliver deliver_;
    std::chrono::milliseconds timeout_;
    qsizetype maxPayload_;
    int open_ = 0;  // connections being read
};

enum class HandOverResult {
    Delivered,    // a running copy has queued the files
    NoneRunning,  // nobody listens (or only a stale socket is left)
    NoAnswer,     // a copy listens but did not take them in time
};

// Sends the list to the copy listening at path and waits for its answer, at
// most timeout in all.
HandOverResult SendToRunningCopy(const QString& path, const QByteArray& uriList,
                                 std::chrono::milliseconds timeout);

// What a start does with the socket.
enum class StartRole {
    HandedOver,  // the files went to a running copy: this process is done
    Listening,   // this process is the calculator others hand files to
    Alone,       // another copy runs (or the socket cannot be made): run without listening
};

// Under a lock file beside the socket, so that two starts at the same moment
// cannot both remove and listen: with files (a non-empty list) they are
// handed to a copy that runs; when none runs, server listens at path. A copy
// that runs but does not answer within timeout keeps the files: this process
// then measures them itself, in a window of its own.
StartRole StartOrHandOver(const QString& path, const QByteArray& uriList, HandOverServer& server,
                          std::chrono::milliseconds timeout);

}  // namespace kelvaron::app
