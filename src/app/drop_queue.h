// Files to measure that come from outside a drag: the command line and other
// starts of the program handing theirs over.
//
// In: text/uri-lists, in the order they come. Out: each one dropped on the
// calculator through the drop handler, as a drag's data is, once the
// calculator is shown and no drop runs; one waits behind a running drop.
#pragma once

#include <QByteArray>
#include <QObject>
#include <deque>

namespace kelvaron::window {
class Form1;
}  // namespace kelvaron::window

namespace kelvaron::app {

class DropHandler;

class DropQueue final : public QObject {
public:
    // At most this many lists wait; more are refused (a peer of this user
    // that floods the socket cannot fill the memory).
    static constexpr std::size_t kMaxWaiting = 256;

    // Both outlive the queue. Tells drops when it is idle again.
    DropQueue(window::Form1& calculator, DropHandler& drops);
    ~DropQueue() override;

    // Queues a list; false when too many wait.
    bool Add(QByteArray uriList);
    std::size_t Waiting() const { return waiting_.size(); }

    // The next list dropped, later, from the event loop (never from inside
    // a drop's own end); also once the calculator is first shown.
    void Schedule();

private:
    void Next();

    window::Form1& calculator_;
    DropHandler& drops_;
    std::deque<QByteArray> waiting_;
    bool scheduled_ = false;
};

}  // namespace kelvaron::app
