// Files handed to a calculator that already runs for this user.
//
// In: a text/uri-list of files to measure, and the path of the local socket
// in the user's runtime folder. Out: the list measured by the copy that
// listens there, or by this process, never by both and never by neither; or
// this process made the one that listens, a stale socket of a crashed copy
// removed first.
//
// The wire, in four steps, so that a list is measured only by a copy that
// has queued it while its sender still waits for the answer:
//   sender:   "KVH2", the payload's length (4 bytes, big-endian), the payload
//   listener: "QD" (queued, held unmeasured) or "NO" (cannot take it)
//   sender:   "GO" and a deadline (8 bytes, big-endian: CLOCK_MONOTONIC
//             nanoseconds, one clock for every process of the machine)
//   listener: "OK" (confirmed before the deadline: it will be measured) or
//             "NO" (too late: dropped)
// A frame "KVHM" carries a message to show instead, answered "OK" at once.
// A sender that gets no "QD" in time, or no "OK" by its deadline and a
// margin, closes and measures the files itself; the listener drops a held
// list whose sender closes or never confirms, and refuses a confirmation
// read after its deadline (a listener frozen with it in its socket). A
// sender of the first wire ("KVHO", answered "OK" at once) is refused at its
// first frame, and so is this sender by a listener of that wire: each side
// then measures what it has itself. A payload is at most kMaxPayload bytes.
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
#include <cstdint>

namespace kelvaron::app {

inline constexpr qsizetype kMaxPayload = 8 << 20;  // a long command line, percent-encoded

// What a frame carries: a text/uri-list to measure, or a message (UTF-8) for
// the running calculator to show, answered "OK" at once.
enum class FrameKind { Files, Message };

// One frame as it goes on the wire.
QByteArray HandOverFrame(const QByteArray& payload, FrameKind kind = FrameKind::Files);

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
    // Known once the header is read.
    FrameKind Kind() const { return kind_; }

private:
    qsizetype maxPayload_;
    QByteArray header_;
    QByteArray payload_;
    qsizetype length_ = -1;
    State state_ = State::More;
    FrameKind kind_ = FrameKind::Files;
};

// Whether the process at the other end of a connected local socket runs as
// this user (SO_PEERCRED). False when it cannot be told.
bool PeerIsThisUser(qintptr socketDescriptor);

// The socket's path: in the user's runtime folder (XDG_RUNTIME_DIR, which only
// the user may enter).
QString HandOverSocketPath();

// Where the listening side holds the lists handed to it (the drop queue).
class HandOverQueue {
public:
    virtual ~HandOverQueue() = default;
    // Queues a list that is not measured until confirmed; 0 when no more
    // can wait.
    virtual std::uint64_t Hold(QByteArray uriList) = 0;
    // Its sender still waits: the list is measured in its turn. False when
    // it is not held (any more).
    virtual bool Confirm(std::uint64_t ticket) = 0;
    // Its sender gave up or went: the list is dropped unmeasured.
    virtual void Release(std::uint64_t ticket) = 0;
};

// Nanoseconds of CLOCK_MONOTONIC, the clock of the deadline on the wire.
std::int64_t MonotonicNanoseconds();

// The listening side. A list goes to the queue when its frame is complete
// and is confirmed or released there as its sender answers.
class HandOverServer final : public QObject {
    Q_OBJECT

public:
    explicit HandOverServer(std::chrono::milliseconds connectionTimeout = std::chrono::seconds(3),
                            qsizetype maxPayload = kMaxPayload);
    ~HandOverServer() override;

    // Null (as until the calculator exists): every list is refused.
    void SetQueue(HandOverQueue* queue) { queue_ = queue; }
    // Listens at path, which only this user may connect to. A socket file
    // left there is removed first: call this only once a connection to it
    // has failed.
    bool Listen(const QString& path);
    bool Listening() const { return server_.isListening(); }
    QString ErrorString() const { return server_.errorString(); }

Q_SIGNALS:
    // A list was confirmed: it will be measured.
    void HandedOver();
    // Another start has something to say (why it measures nothing).
    void Told(const QString& message);

private:
    class Connection;
    void Accept();
    void Closed();
    // Called by the connections.
    HandOverQueue* Queue() const { return queue_; }

    QLocalServer server_;
    HandOverQueue* queue_ = nullptr;
    std::chrono::milliseconds timeout_;
    qsizetype maxPayload_;
    int open_ = 0;  // connections being served
    bool closing_ = false;
};

enum class HandOverResult {
    Delivered,    // a running copy has queued the files and confirmed them
    NoneRunning,  // nobody listens (or only a stale socket is left)
    NoAnswer,     // a copy listens but did not take them in time
    Refused,      // a copy listens and cannot take them
};

// Sends the list to the copy listening at path: waits at most timeout for
// it to be queued, then confirms it with a deadline two thirds of timeout
// ahead and waits for the answer until a third of timeout after that.
HandOverResult SendToRunningCopy(const QString& path, const QByteArray& uriList,
                                 std::chrono::milliseconds timeout);

// Sends a message for the running copy's window; true once it has it.
bool TellRunningCopy(const QString& path, const QString& message,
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
// that runs but does not take the files in time, or refuses them, keeps
// nothing: this process then measures them itself, in a window of its own.
// A socket or lock path that cannot be made (a folder there) is said once
// on stderr.
StartRole StartOrHandOver(const QString& path, const QByteArray& uriList, HandOverServer& server,
                          std::chrono::milliseconds timeout);

}  // namespace kelvaron::app
