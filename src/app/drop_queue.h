// Files to measure that come from outside a drag: the command line and other
// starts of the program handing theirs over.
//
// In: text/uri-lists, in the order they come; a handed-over one first held,
// then confirmed by its sender or released. Out: each confirmed list dropped
// on the calculator through the drop handler, as a drag's data is, once the
// calculator is shown and no drop runs; one waits behind a running drop. A
// held list is never dropped: its sender may still measure it itself.
#pragma once

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <deque>

#include "app/handover.h"

namespace kelvaron::window {
class Form1;
}  // namespace kelvaron::window

namespace kelvaron::app {

class DropHandler;

class DropQueue final : public QObject, public HandOverQueue {
public:
    // At most this many lists, and this many bytes of them, wait; more are
    // refused (their senders measure them), so that a peer of this user
    // that floods the socket cannot fill the memory, while hundreds of
    // starts that hand over one file each during a long drop all wait.
    static constexpr std::size_t kMaxWaiting = 4096;
    static constexpr qsizetype kMaxWaitingBytes = qsizetype{64} << 20;

    // Both outlive the queue. Tells drops when it is idle again.
    DropQueue(window::Form1& calculator, DropHandler& drops);
    ~DropQueue() override;

    // Queues a list to be measured; false when too many wait.
    bool Add(QByteArray uriList);
    std::uint64_t Hold(QByteArray uriList) override;
    bool Confirm(std::uint64_t ticket) override;
    void Release(std::uint64_t ticket) override;
    // Held and confirmed lists alike.
    std::size_t Waiting() const { return waiting_.size(); }

    // The next list dropped, later, from the event loop (never from inside
    // a drop's own end); also once the calculator is first shown.
    void Schedule();

private:
    struct List {
        std::uint64_t ticket;
        QByteArray uriList;
        bool confirmed;
    };
    void Next();

    window::Form1& calculator_;
    DropHandler& drops_;
    std::deque<List> waiting_;
    qsizetype bytes_ = 0;
    std::uint64_t lastTicket_ = 0;
    bool scheduled_ = false;
};

}  // namespace kelvaron::app
