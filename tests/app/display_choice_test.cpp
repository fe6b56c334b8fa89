// The display looked for before Qt starts, and the platform Qt is asked for.
#include "app/display_choice.h"
#include "silent_x_display.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvaron::app {
namespace {

namespace fs = std::filesystem;

TEST(ChoosePlatformFor, X11WhereAnXServerAnswersWaylandOnlyWhereNoneDoes) {
    const struct {
        SessionDisplays displays;
        const char* platform;
        const char* problem;
    } cases[] = {
        {{":0", true, "", false}, "xcb", ""},
        {{":0", true, "wayland-0", true}, "xcb;wayland", ""},
        {{":0", true, "wayland-0", false}, "xcb", ""},
        // A Wayland-only session: no xcb, so none of Qt's xcb warnings.
        {{"", false, "wayland-0", true}, "wayland", ""},
        {{":987", false, "wayland-0", true}, "wayland", ""},
        // Without Qt's Wayland plugin (only recommended): one line, no abort.
        {{"", false, "wayland-0", true, false},
         "",
         "kelvaron: Qt's Wayland platform is not installed (the package qt6-wayland), and no X "
         "server answers"},
        {{":0", true, "wayland-0", true, false}, "xcb;wayland", ""},
        {{"", false, "", false},
         "",
         "kelvaron: no graphical display found (DISPLAY / WAYLAND_DISPLAY not set)"},
        {{":987", false, "", false}, "", "kelvaron: cannot connect to X display :987"},
        {{"", false, "wayland-9", false},
         "",
         "kelvaron: cannot connect to Wayland display wayland-9"},
        {{"host:3", false, "/run/w", false},
         "",
         "kelvaron: cannot connect to X display host:3 nor to Wayland display /run/w"},
    };
    for (const auto& c : cases) {
        const PlatformChoice choice = ChoosePlatformFor(c.displays);
        EXPECT_EQ(choice.platform, c.platform) << c.displays.x11 << " " << c.displays.wayland;
        EXPECT_EQ(choice.problem, c.problem) << c.displays.x11 << " " << c.displays.wayland;
    }
}

// Qt's plugin folders are those of QT_PLUGIN_PATH and its own; a folder with
// a Wayland plugin in its platforms/ counts (this machine may lack Qt's).
TEST(WaylandPluginInstalled, LooksInQtsPluginFolders) {
    char pattern[] = "/tmp/kelvaron-plugins-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    fs::create_directories(folder / "platforms");
    const QByteArray before = qgetenv("QT_PLUGIN_PATH");
    qputenv("QT_PLUGIN_PATH", QByteArray("/nonexistent:").append(pattern));
    const bool withoutOwn = WaylandPluginInstalled();
    std::ofstream(folder / "platforms" / "libqwayland-generic.so") << "";
    EXPECT_TRUE(WaylandPluginInstalled());
    qputenv("QT_PLUGIN_PATH", before);
    fs::remove_all(folder);
    // Without the file, only Qt's own folder can hold one.
    EXPECT_EQ(withoutOwn, WaylandPluginInstalled());
}

TEST(XServerAnswers, NotForADisplayWithoutAServer) {
    EXPECT_FALSE(XServerAnswers(""));
    EXPECT_FALSE(XServerAnswers(":987"));
    EXPECT_FALSE(XServerAnswers("no display at all"));
}

TEST(XServerAnswers, NotForADisplayThatAcceptsAndNeverAnswers) {
    const SilentXDisplay silent;
    ASSERT_FALSE(silent.Display().empty());
    EXPECT_FALSE(XServerAnswers(silent.Display(), std::chrono::milliseconds(300)));
    EXPECT_FALSE(XServerAnswers(silent.Display(), std::chrono::milliseconds(300)));  // again
}

class WaylandSocket : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvaron-wayland-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (listener_ >= 0) {
            ::close(listener_);
        }
        fs::remove_all(dir_);
    }
    // A socket named name in the folder; listening, or bound and closed again
    // (what a compositor that crashed leaves behind).
    void Make(const std::string& name, bool listening) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (dir_ / name).string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        if (listening) {
            ASSERT_EQ(::listen(fd, 4), 0);
            listener_ = fd;
        } else {
            ::close(fd);
        }
    }
    fs::path dir_;
    int listener_ = -1;
};

TEST_F(WaylandSocket, ACompositorListensByNameInTheRuntimeFolderOrByPath) {
    Make("wayland-1", true);
    Make("wayland-stale", false);
    EXPECT_TRUE(WaylandCompositorListens("wayland-1", dir_.string()));
    EXPECT_TRUE(WaylandCompositorListens((dir_ / "wayland-1").string(), ""));
    EXPECT_FALSE(WaylandCompositorListens("wayland-1", ""));  // no runtime folder
    EXPECT_FALSE(WaylandCompositorListens("wayland-stale", dir_.string()));
    EXPECT_FALSE(WaylandCompositorListens("wayland-2", dir_.string()));
    EXPECT_FALSE(WaylandCompositorListens("", dir_.string()));
    EXPECT_FALSE(WaylandCompositorListens(std::string(200, 'w'), dir_.string()));
}

}  // namespace
}  // namespace kelvaron::app
