// Keeps the history window docked to the calculator: whenever the
// calculator's position or size changes, the history window is moved beside
// it (and loaded, hidden, when it is not loaded). A minimised calculator takes
// a shown history window along; restored, both come back side by side.
#pragma once

#include <QObject>
#include <QTimer>

namespace kelvaron::window {
class Form1;
class Form2;
}  // namespace kelvaron::window

namespace kelvaron::app {

class Docking final : public QObject {
public:
    Docking(window::Form1& calculator, window::Form2& history);

    // Watches the calculator's moves from now on. The first loading of the
    // history window waits for the calculator's first showing (Shown), so
    // that it stays off the way to the first picture.
    void Install();
    void Remove();
    void Shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Follow();
    void Settle();
    void SettleTick();

    window::Form1& calculator_;
    window::Form2& history_;
    bool installed_ = false;
    bool shown_ = false;
    bool hiddenWithCalculator_ = false;
    QTimer settle_;
    int settleTicks_ = 0;
};

}  // namespace kelvaron::app
