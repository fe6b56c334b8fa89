/*
 * Answers a window's drag events through three handlers that Set replaces together. Enter lets the
 * accepts handler judge the data, Move keeps an entered drag taken, and Leave or Take ends it.
 */
#include "window/drop_target.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace kelvaron::window {

void DropTarget::Set(Accepts accepts, Drop drop, Left left) {
    accepts_ = std::move(accepts);
    drop_ = std::move(drop);
    left_ = std::move(left);
}

void DropTarget::Enter(QDragEnterEvent& event) const {
    if (accepts_ && event.mimeData() != nullptr && accepts_(*event.mimeData())) {
        event.acceptProposedAction();
    } else {
        event.ignore();
    }
}

void DropTarget::Move(QDragMoveEvent& event) const {
    // Taken anywhere on the window once the enter was.
    event.acceptProposedAction();
}

void DropTarget::Leave(QDragLeaveEvent& event) const {
    event.accept();
    // Set may leave this handler empty, and calling an empty std::function throws.
    if (left_) {
        left_();
    }
}

void DropTarget::Take(QDropEvent& event) const {
    // The data is not judged again here; Enter did that.
    if (drop_ && event.mimeData() != nullptr) {
        event.acceptProposedAction();
        drop_(*event.mimeData());
    } else {
        event.ignore();
    }
}

}  // namespace kelvaron::window
