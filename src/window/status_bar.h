// The history window's status bar: one text part, from the bar's left end to
// an edge its owner sets, and the size grip beyond it.
#pragma once

#include <QString>

class QLabel;
class QStatusBar;
class QWidget;

namespace kelvaron::window {

class StatusBar {
public:
    StatusBar() = default;
    // Destroys the bar; its window must still be there.
    ~StatusBar();
    StatusBar(const StatusBar&) = delete;
    StatusBar& operator=(const StatusBar&) = delete;

    // Makes a new bar, a child of parent at its bottom edge, in place of one
    // made before.
    void Create(QWidget* parent);
    // Destroys the bar now (its window is unloaded).
    void Destroy();

    // The bar's height in pixels; 0 without a bar.
    int Height() const;
    // Fits the bar to the bottom of its parent again and ends its text part
    // rightEdge pixels from its left end.
    void Resize(int rightEdge);
    void SetText(const QString& text);

    QStatusBar* Widget() const { return bar_; }
    QString Text() const;

private:
    QStatusBar* bar_ = nullptr;  // owned; a child of its window
    QLabel* part_ = nullptr;
};

}  // namespace kelvaron::window
