// Keeps the calculator where it was placed and the history window docked to
// it, following the window manager's frames (FrameWatcher):
//  - the calculator's outer frame is placed at the start position once the
//    window manager has framed it (before that only its client area can be
//    placed), moved as little as puts it wholly on a screen;
//  - whenever the calculator's frame moves or changes size, the history
//    window's outer left edge is put on the calculator's outer right edge,
//    tops level (which loads the history, hidden, when it is not loaded);
//    so is the history when it is shown and when its own frame changes;
//  - the history window stays a normal window of at most the screen's size:
//    maximised, full screen or grown past the screen, it gets its normal
//    state and its docked size back.
// Minimising needs nothing here: the history is a transient window of the
// calculator, which the window manager minimises and restores with it.
#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <optional>

class QWidget;

namespace kelvaron::window {

class Form2;
class FrameWatcher;

class Docking final : public QObject {
public:
    // All three outlive the docking.
    Docking(QWidget& calculator, Form2& history, FrameWatcher& frames);
    ~Docking() override;

    // Follows the two windows' frames from now on, until Remove.
    void Install();
    void Remove();
    // The calculator's outer top-left is to stand at `at`, or as near to it
    // as puts the whole frame on a screen, with the docked history beside it
    // too where the two fit when withHistory (window/placement.h): it is
    // moved there now and again when its frame arrives, until the frame
    // stands there.
    void PlaceCalculator(QPoint at, bool withHistory);
    // The calculator has been shown for the first time: the history follows
    // it from now on. The first loading of the history waits for this, so
    // that it stays off the way to the first picture.
    void Shown();

private:
    void CalculatorChanged();
    void HistoryChanged();
    void Place();
    // Where the frame goes for placeAt_ on the screens of now.
    QPoint OnAScreen(QPoint at) const;

    QWidget& calculator_;
    Form2& history_;
    FrameWatcher& frames_;
    bool installed_ = false;
    bool shown_ = false;
    std::optional<QPoint> placeAt_;
    bool placeWithHistory_ = false;
    bool historyShown_ = false;
    int redocks_ = 0;  // moves left for docking the history again
    QMargins historyFrame_;
    int placeMoves_ = 0;
};

}  // namespace kelvaron::window
