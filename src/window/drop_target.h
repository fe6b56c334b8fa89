// Where drops of files on a window go: a window, and every control on it
// that takes no drops of its own, hands its drag events here.
//
// In: the drag events of the window. Out: a drag taken when the given test
// accepts its data (the pointer shows it), and its drop handed on; a drag
// that leaves the window without a drop is told too. With no handler set,
// every drag is refused.
#pragma once

#include <functional>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace kelvaron::window {

class DropTarget {
public:
    using Accepts = std::function<bool(const QMimeData&)>;
    using Drop = std::function<void(const QMimeData&)>;
    using Left = std::function<void()>;

    void Set(Accepts accepts, Drop drop, Left left = {});

    void Enter(QDragEnterEvent& event) const;
    void Move(QDragMoveEvent& event) const;
    void Leave(QDragLeaveEvent& event) const;
    void Take(QDropEvent& event) const;

private:
    Accepts accepts_;
    Drop drop_;
    Left left_;
};

}  // namespace kelvaron::window
