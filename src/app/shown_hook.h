#pragma once

#include <QObject>
#include <functional>

class QWindow;

namespace kelvaron::app {

// Runs a function once, from the event loop, after a window has been exposed
// (drawn on screen) for the first time.
class ShownHook final : public QObject {
public:
    ShownHook(QWindow* window, std::function<void()> onShown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWindow* window_;
    std::function<void()> onShown_;
};

}  // namespace kelvaron::app
