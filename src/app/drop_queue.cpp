#include "app/drop_queue.h"

#include <QMimeData>
#include <QTimer>

#include "app/drop_handler.h"
#include "window/form1.h"

namespace kelvaron::app {

DropQueue::DropQueue(window::Form1& calculator, DropHandler& drops)
    : calculator_(calculator), drops_(drops) {
    drops_.SetOnIdle([this] { Schedule(); });
}

DropQueue::~DropQueue() { drops_.SetOnIdle({}); }

bool DropQueue::Add(QByteArray uriList) {
    if (waiting_.size() >= kMaxWaiting) {
        return false;
    }
    waiting_.push_back(std::move(uriList));
    Schedule();
    return true;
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
    // drop; the show tries again.
    if (waiting_.empty() || drops_.Busy() || !calculator_.isVisible()) {
        return;
    }
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), waiting_.front());
    waiting_.pop_front();
    drops_.OLEDragDrop(data);
    if (!drops_.Busy()) {
        Schedule();  // it ended at once (no local file in it): the next one
    }
}

}  // namespace kelvaron::app
