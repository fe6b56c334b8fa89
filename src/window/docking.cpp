#include "window/docking.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <utility>

#include "window/form2.h"
#include "window/frame_extents.h"
#include "window/frame_watcher.h"
#include "window/placement.h"

namespace kelvaron::window {
namespace {

// A window manager that keeps moving the calculator elsewhere (or a user who
// drags it while it is being placed) wins after this many moves.
constexpr int kMostPlacingMoves = 5;
// How many of its next frame changes put the history back beside the
// calculator after its geometry was mended.
constexpr int kMostRedocks = 5;

bool OnX11() { return QGuiApplication::platformName() == u"xcb"; }

}  // namespace

Docking::Docking(QWidget& calculator, Form2& history, FrameWatcher& frames)
    : calculator_(calculator), history_(history), frames_(frames) {
    connect(&frames_, &FrameWatcher::FrameChanged, this, [this](QWidget* window) {
        if (!installed_) {
            return;
        }
        if (window == &calculator_) {
            CalculatorChanged();
        } else if (window == &history_) {
            HistoryChanged();
        }
    });
}

Docking::~Docking() { Remove(); }

void Docking::Install() {
    if (!installed_) {
        frames_.Watch(calculator_);
        frames_.Watch(history_);
        installed_ = true;
    }
}

void Docking::Remove() {
    if (installed_) {
        frames_.Unwatch(calculator_);
        frames_.Unwatch(history_);
        installed_ = false;
        placeAt_.reset();
    }
}

void Docking::PlaceCalculator(QPoint at, bool withHistory) {
    placeAt_ = at;
    placeWithHistory_ = withHistory;
    placeMoves_ = 0;
    Place();
}

void Docking::Shown() {
    shown_ = true;
    CalculatorChanged();
}

void Docking::Place() {
    if (!placeAt_) {
        return;
    }
    if (const QPoint at = OnAScreen(*placeAt_); OuterFrame(calculator_).topLeft() != at) {
        if (placeMoves_++ >= kMostPlacingMoves) {
            placeAt_.reset();
            return;
        }
        MoveOuterTo(calculator_, at);
        return;
    }
    // Placed for good once the window manager's frame is part of the
    // position (X11 window managers frame a window a while after it is
    // mapped); elsewhere the window system has the last word anyway.
    if (!OnX11() || Framed(calculator_)) {
        placeAt_.reset();
    }
}

QPoint Docking::OnAScreen(QPoint at) const {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.push_back(screen->availableGeometry());
    }
    // Until the window manager has framed the calculator its frame is a
    // guess: a title bar above the client area. Before the first showing
    // the client's size is the layout's.
    const QMargins frame =
        Framed(calculator_)
            ? FrameMargins(calculator_)
            : QMargins(0, calculator_.style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
    const QSize client = calculator_.isVisible() ? calculator_.size() : calculator_.sizeHint();
    const QSize outer = client.grownBy(frame);
    int docked = 0;
    if (placeWithHistory_) {
        // Unframed, the history still has its designed width, which is its
        // outer width once it is framed (Form2::ResetSize).
        docked = Framed(history_) ? OuterFrame(history_).width() : history_.width();
    }
    return PlaceOnScreens(at, outer, docked, screens);
}

void Docking::CalculatorChanged() {
    Place();
    if (shown_) {
        history_.Dock();
    }
}

void Docking::HistoryChanged() {
    const bool wasShown = std::exchange(historyShown_, history_.isVisible());
    if (!shown_ || !history_.isVisible()) {
        redocks_ = 0;
        return;
    }
    // A history the user moves away stays where it is until the calculator
    // moves. It is put back beside it when it is shown, when its frame
    // changes and when its geometry has to be mended; after a mending also
    // with its next few changes, since a window manager may still move it in
    // answer to the request that made the mending necessary (openbox moves a
    // window grown past the screen to its corner after the growth).
    bool dock = !wasShown;
    bool mended = false;
    if (history_.isMaximized() || history_.isFullScreen()) {
        history_.setWindowState(history_.windowState() &
                                ~(Qt::WindowMaximized | Qt::WindowFullScreen));
        mended = true;
    } else if (const QScreen* screen = calculator_.screen(); screen != nullptr) {
        const QSize outer = OuterFrame(history_).size();
        const QSize room = screen->availableGeometry().size();
        mended = outer.width() > room.width() || outer.height() > room.height();
    }
    if (mended) {
        history_.ResetSize();
        redocks_ = kMostRedocks;
    }
    if (const QMargins frame = FrameMargins(history_); frame != historyFrame_) {
        historyFrame_ = frame;
        history_.FitHeight();
        dock = true;
    }
    if (redocks_ > 0) {
        --redocks_;
        dock = true;
    }
    if (dock) {
        history_.Dock();  // nothing happens when it stands there
    }
}

}  // namespace kelvaron::window
