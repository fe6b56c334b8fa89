#include "app/display_choice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace kelvaron::app {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

xcb_connection_t* probeConnection = nullptr;

// How long the X server may take to accept a connection and answer its setup.
constexpr std::chrono::seconds kXServerLimit{3};

// One connection attempt, shared by the thread that makes it and the one
// that waits for it.
struct XConnectAttempt {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    xcb_connection_t* connection = nullptr;
};

// The connection to display, or null when the X server does not answer, or
// not within limit.
xcb_connection_t* ConnectToXServer(const std::string& display, std::chrono::milliseconds limit) {
    if (display.empty()) {
        return nullptr;
    }
    // libxcb is what Qt's X11 platform connects with (and the window layer
    // links it already): it reads every form of DISPLAY and the session's
    // authorisation as Qt will. It waits for the server's answer without a
    // time-out, so it runs on a thread of its own; one given up on is left
    // blocked, and closes what it got should the answer ever come.
    auto attempt = std::make_shared<XConnectAttempt>();
    std::thread([attempt, display] {
        // One at a time: libXau, which libxcb reads the authorisation with,
        // names its file in a static buffer. A later attempt waits behind
        // one given up on, and is given up on in turn.
        static std::mutex oneAtATime;
        const std::lock_guard serial(oneAtATime);
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection) != 0) {
            xcb_disconnect(connection);
            connection = nullptr;
        }
        const std::lock_guard lock(attempt->mutex);
        if (attempt->abandoned) {
            xcb_disconnect(connection);
            return;
        }
        attempt->connection = connection;
        attempt->finished = true;
        attempt->done.notify_one();
    }).detach();
    std::unique_lock lock(attempt->mutex);
    if (!attempt->done.wait_for(lock, limit, [&] { return attempt->finished; })) {
        attempt->abandoned = true;
        return nullptr;
    }
    return attempt->connection;
}

}  // namespace

PlatformChoice ChoosePlatformFor(const SessionDisplays& displays) {
    if (displays.x11Answers) {
        // Wayland stays behind X11 in case the X server goes between this
        // look and Qt's own connection.
        return {displays.waylandListens ? "xcb;wayland" : "xcb", {}};
    }
    if (displays.waylandListens) {
        if (!displays.waylandPluginInstalled) {
            // Qt would abort, after its own messages, on finding no plugin.
            return {{},
                    "kelvaron: Qt's Wayland platform is not installed (the package qt6-wayland), "
                    "and no X server answers"};
        }
        return {"wayland", {}};
    }
    if (displays.x11.empty() && displays.wayland.empty()) {
        return {{}, "kelvaron: no graphical display found (DISPLAY / WAYLAND_DISPLAY not set)"};
    }
    std::string problem = "kelvaron: cannot connect to ";
    if (!displays.x11.empty()) {
        problem += "X display " + displays.x11;
    }
    if (!displays.wayland.empty()) {
        problem += (displays.x11.empty() ? "" : " nor to ") + std::string("Wayland display ") +
                   displays.wayland;
    }
    return {{}, problem};
}

bool XServerAnswers(const std::string& display, std::chrono::milliseconds limit) {
    xcb_connection_t* connection = ConnectToXServer(display, limit);
    xcb_disconnect(connection);  // null is allowed
    return connection != nullptr;
}

void CloseProbeConnection() {
    xcb_disconnect(probeConnection);
    probeConnection = nullptr;
}

bool WaylandPluginInstalled() {
    QStringList folders =
        QString::fromLocal8Bit(qgetenv("QT_PLUGIN_PATH")).split(u':', Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString& folder : folders) {
        const QDir platforms(folder + QStringLiteral("/platforms"));
        if (!platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty()) {
            return true;
        }
    }
    return false;
}

bool WaylandCompositorListens(const std::string& display, const std::string& runtimeDir) {
    if (display.empty()) {
        return false;
    }
    std::string path = display;
    if (display.front() != '/') {
        if (runtimeDir.empty()) {
            return false;  // libwayland finds no socket without it either
        }
        path = runtimeDir + "/" + display;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool listens =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return listens;
}

const SessionDisplays& ProbedSessionDisplays() {
    static const SessionDisplays displays = [] {
        SessionDisplays found;
        found.x11 = Environment("DISPLAY");
        probeConnection = ConnectToXServer(found.x11, kXServerLimit);
        found.x11Answers = probeConnection != nullptr;
        found.wayland = Environment("WAYLAND_DISPLAY");
        if (!Environment("WAYLAND_SOCKET").empty()) {
            // A connection handed over by the compositor: not to be touched
            // before Qt takes it.
            found.waylandListens = true;
        } else {
            found.waylandListens =
                WaylandCompositorListens(found.wayland, Environment("XDG_RUNTIME_DIR"));
        }
        if (found.waylandListens && !found.x11Answers) {
            found.waylandPluginInstalled = WaylandPluginInstalled();
        }
        return found;
    }();
    return displays;
}

}  // namespace kelvaron::app
