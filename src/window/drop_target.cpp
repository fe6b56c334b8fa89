#include "window/drop_target.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace kelvaron::window {

void DropTarget::Set(Accepts accepts, Drop drop) {
    accepts_ = std::move(accepts);
    drop_ = std::move(drop);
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

void DropTarget::Take(QDropEvent& event) const {
    if (drop_ && event.mimeData() != nullptr) {
        event.acceptProposedAction();
        drop_(*event.mimeData());
    } else {
        event.ignore();
    }
}

}  // namespace kelvaron::window
