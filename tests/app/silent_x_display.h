// A display for tests that hang where a start would.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace kelvaron::app {

// An X display whose socket (abstract, where libxcb looks first) accepts
// connections and never answers, as a stopped X server's does.
class SilentXDisplay {
public:
    SilentXDisplay() {
        for (int n = 5000 + ::getpid() % 4000; n < 9999 && fd_ < 0; ++n) {
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.c_str(), name.size());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const auto size =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
                ::listen(fd, 16) == 0) {
                fd_ = fd;
                display_ = ":" + std::to_string(n);
            } else {
                ::close(fd);
            }
        }
    }
    ~SilentXDisplay() { ::close(fd_); }
    SilentXDisplay(const SilentXDisplay&) = delete;
    SilentXDisplay& operator=(const SilentXDisplay&) = delete;
    const std::string& Display() const { return display_; }

private:
    int fd_ = -1;
    std::string display_;
};

}  // namespace kelvaron::app
