#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <functional>

namespace kelvaron::window {

// Watches one of the calculator's single buttons ("+/-", ": | .", "CE",
// "Back", "C") for its owner: a mouse button released on it runs the focus
// rule. The array buttons are watched by the window itself, to the same end.
// A mouse button released on button runs onMouseUp, after the button has
// taken the release (a click still clicks). watcher's eventFilter must pass
// releases of the other mouse buttons to IsOtherMouseButtonRelease.
void WatchMouseUp(QAbstractButton* button, QObject* watcher, std::function<void()> onMouseUp);
bool IsOtherMouseButtonRelease(const QEvent* event);

class CCommandButton final : public QObject {
public:
    explicit CCommandButton(std::function<void()> onMouseUp, QObject* parent = nullptr);

    // The button whose events this instance receives.
    void SetCommandButton(QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractButton> button_;
    std::function<void()> onMouseUp_;
};

}  // namespace kelvaron::window
