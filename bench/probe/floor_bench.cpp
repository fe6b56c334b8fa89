// kelvaron-bench-probe-floor FOLDER...: opens every regular file below the
// folders and reads its first 64 KiB, on one thread; prints the file count.
// The least a prober that reads each file's head pays, for the probe's
// benchmark to compare with.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

int main(int argc, char** argv) {
    std::vector<char> buffer(64 * 1024);
    std::size_t files = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(argv[i], error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (error || !it->is_regular_file(error)) {
                continue;
            }
            const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            if (::read(fd, buffer.data(), buffer.size()) >= 0) {
                ++files;
            }
            ::close(fd);
        }
    }
    std::printf("%zu\n", files);
    return 0;
}
