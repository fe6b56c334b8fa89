// Hands the key events meant for one window to its key handler, once per key.
//
// Installed as an application event filter, it sees every key event at its
// first receiver (the focused control of the window, or the window itself),
// before that control does. Qt hands an ignored key event on to the parents,
// and an application filter sees each of those steps; acting only at the first
// receiver runs the key tables once per key. An open menu is a window of its
// own, so its keys never come here. No event is consumed.
#pragma once

#include <QObject>
#include <functional>

class QKeyEvent;
class QWidget;

namespace kelvaron::window {

// Whether a key release moves the focus to "=".
enum class FocusOnKeyUp { ToEquals, Keep };

class KeyRouter final : public QObject {
public:
    using KeyHandler = std::function<void(const QKeyEvent&, FocusOnKeyUp)>;

    KeyRouter(QWidget& window, KeyHandler onKey);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    KeyHandler onKey_;
};

}  // namespace kelvaron::window
