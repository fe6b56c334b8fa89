#include "app/drop_queue.h"

#include <QMimeData>
#include <QTimer>
#include <algorithm>

#include "app/drop_handler.h"
#include "window/form1.h"

namespace kelvaron::app {

DropQueue::DropQueue(window::Form1& calculator, DropHandler& drops)
    : calculator_(calculator), drops_(drops) {
    drops_.SetOnIdle([this] { Schedule(); });
}

DropQueue::~DropQueue() { drops_.SetOnIdle({}); }

bool DropQueue::Add(QByteArray uriList) {
    const std::uint64_t ticket = Hold(std::move(uriList));
    return ticket != 0 && Confirm(ticket);
}

std::uint64_t DropQueue::Hold(QByteArray uriList) {
    if (waiting_.size() >= kMaxWaiting || uriList.size() > kMaxWaitingBytes - bytes_) {
        return 0;
    }
    bytes_ += uriList.size();
    waiting_.push_back({++lastTicket_, std::move(uriList), false});
    return lastTicket_;
}

bool DropQueue::Confirm(std::uint64_t ticket) {
    const auto list = std::find_if(waiting_.begin(), waiting_.end(),
                                   [ticket](const List& each) { return each.ticket == ticket; });
    if (list == waiting_.end()) {
        return false;
    }
    list->confirmed = true;
    Schedule();
    return true;
}

void DropQueue::Release(std::uint64_t ticket) {
    const auto list = std::find_if(waiting_.begin(), waiting_.end(),
                                   [ticket](const List& each) { return each.ticket == ticket; });
    if (list != waiting_.end() && !list->confirmed) {
        bytes_ -= list->uriList.size();
        waiting_.erase(list);
    }
}

void DropQueue::Schedule() {
    if (!scheduled_ && !waiting_.empty()) {
        scheduled_ = true;
        QTimer::singleShot(0, this, [this] { Next(); });
    }
}

void DropQueue::Next() {
    scheduled_ = false;
    // A calculator not yet shown (the start's own files) or closed takes no
    // drop; the show tries again. Held lists wait for their senders; those
    // confirmed go in the order they came.
    const auto list = std::find_if(waiting_.begin(), waiting_.end(),
                                   [](const List& each) { return each.confirmed; });
    if (list == waiting_.end() || drops_.Busy() || !calculator_.isVisible()) {
        return;
    }
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), list->uriList);
    bytes_ -= list->uriList.size();
    waiting_.erase(list);
    drops_.OLEDragDrop(data);
    if (!drops_.Busy()) {
        Schedule();  // it ended at once (no local file in it): the next one
    }
}

}  // namespace kelvaron::app
