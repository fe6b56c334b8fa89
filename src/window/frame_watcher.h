// Tells when the outer frame of a watched top-level window may have changed.
//
// In: the widget events of the watched windows (move, resize, show, hide,
// window state) and, on X11, the window manager's own events for them: the
// reparenting into its frame, a configure of the window, a change of
// _NET_FRAME_EXTENTS. The frame extents often arrive with no widget event at
// all (Qt reads them again, but tells no widget), and under load they may
// come long after the window is mapped. Out: FrameChanged for the window,
// after Qt has taken in what the event says; callers then read the frame
// (window/frame_extents.h).
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <vector>

class QWidget;

namespace kelvaron::window {

class FrameWatcher final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit FrameWatcher(QObject* parent = nullptr);
    ~FrameWatcher() override;

    // The window outlives its watching or is unwatched first.
    void Watch(QWidget& window);
    void Unwatch(QWidget& window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    // Emitted at once for a widget event, from the event loop soon after
    // the window system's event otherwise; several window system events in
    // a row make one signal.
    void FrameChanged(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Watched {
        QPointer<QWidget> window;
        bool signalPending = false;
    };

    Watched* Find(std::uintptr_t nativeId);
    void Later(Watched& watched);

    std::vector<Watched> watched_;
    bool nativeFilterInstalled_ = false;
    std::uint32_t frameExtentsAtom_ = 0;
};

}  // namespace kelvaron::window
