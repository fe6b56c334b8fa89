#include "window/command_button.h"

#include <QEvent>
#include <QMouseEvent>
#include <utility>

namespace kelvaron::window {

CCommandButton::CCommandButton(std::function<void()> onMouseUp, QObject* parent)
    : QObject(parent), onMouseUp_(std::move(onMouseUp)) {}

void CCommandButton::SetCommandButton(QAbstractButton* button) {
    if (button_ != nullptr) {
        button_->removeEventFilter(this);
        disconnect(button_, nullptr, this, nullptr);
    }
    button_ = button;
    if (button_ != nullptr) {
        WatchMouseUp(button_, this, [this] { onMouseUp_(); });
    }
}

bool IsOtherMouseButtonRelease(const QEvent* event) {
    return event->type() == QEvent::MouseButtonRelease &&
           static_cast<const QMouseEvent*>(event)->button() != Qt::LeftButton;
}

void WatchMouseUp(QAbstractButton* button, QObject* watcher, std::function<void()> onMouseUp) {
    // The left button's release clicks the button: released() comes after
    // the button has let go and before clicked(), so moving the focus then
    // does not cancel the click. Other buttons' releases the button ignores;
    // the watcher's event filter sees those.
    QObject::connect(button, &QAbstractButton::released, watcher, std::move(onMouseUp));
    button->installEventFilter(watcher);
}

bool CCommandButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == button_ && IsOtherMouseButtonRelease(event) && onMouseUp_) {
        onMouseUp_();
    }
    return false;  // the button still gets its release and clicks
}

}  // namespace kelvaron::window
