// The display the calculator is shown on, found before Qt starts, and the
// platform Qt is asked for.
//
// In: the session's DISPLAY and WAYLAND_DISPLAY (with XDG_RUNTIME_DIR and
// WAYLAND_SOCKET), each looked at once per process: is an X server answering,
// is a Wayland compositor listening. Out: the platform for QT_QPA_PLATFORM, or
// the one line that says why no window can be shown.
//
// Qt places top-level windows only on X11 (Wayland does not let a program
// place its windows), and the stored position and the docking of the history
// window need that, so X11 comes first: XWayland on a Wayland desktop. Only
// where no X server answers is Qt's Wayland platform used; the windows then
// open where the compositor puts them, and the history is not docked.
#pragma once

#include <chrono>
#include <string>

namespace kelvaron::app {

struct SessionDisplays {
    std::string x11;  // DISPLAY; empty when unset
    bool x11Answers = false;
    std::string wayland;  // WAYLAND_DISPLAY; empty when unset (and no WAYLAND_SOCKET)
    bool waylandListens = false;
    bool waylandPluginInstalled = true;  // Qt's Wayland platform plugin is there
};

struct PlatformChoice {
    std::string platform;  // for QT_QPA_PLATFORM; empty when there is no display
    std::string problem;   // with no display: the line that says so, without its newline
};

PlatformChoice ChoosePlatformFor(const SessionDisplays& displays);

// The session's displays, probed at the first call (a connection to the X
// server, given up on after a few seconds; a connect to the compositor's
// socket) and kept. The connection to
// the X server stays open until CloseProbeConnection: an X server whose last
// client leaves resets itself (a bare Xvfb, xvfb-run), and a connection made
// during that reset, such as Qt's right after the probe, fails.
const SessionDisplays& ProbedSessionDisplays();
// Once Qt has its own connection to the X server; again costs nothing.
void CloseProbeConnection();

// Whether an X server accepts a connection to display (as DISPLAY names it),
// authorisation included, within limit: the connection Qt's X11 platform
// makes, closed again. A server that accepts and never answers (a stopped
// one, a socket nobody serves) counts as none once limit has passed.
bool XServerAnswers(const std::string& display,
                    std::chrono::milliseconds limit = std::chrono::seconds(3));

// Whether Qt's Wayland platform plugin (Debian's qt6-wayland, only
// recommended by the package) is in one of the folders Qt loads platform
// plugins from: those of QT_PLUGIN_PATH and Qt's own plugin folder.
bool WaylandPluginInstalled();

// Whether a Wayland compositor listens on display (as WAYLAND_DISPLAY names it:
// a socket name in runtimeDir, or an absolute path).
bool WaylandCompositorListens(const std::string& display, const std::string& runtimeDir);

}  // namespace kelvaron::app
