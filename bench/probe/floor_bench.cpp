// kelvaron-bench-probe-floor [--jobs N] FOLDER... | --jobs N --from LIST:
// opens every regular file below the folders (or every path of LIST, a file
// of NUL-ended paths) and reads its first 64 KiB, on one thread (or on N
// threads, each taking the next 16 files); prints the file count. The least
// a prober that reads each file's head pays, for the probe's benchmark to
// compare with. On all cores, with a list, the scaling this machine allows
// such work: the walk of folders here is std::filesystem's, about 2 us an
// entry on one thread, so that from folders the walk alone bounds it.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "walk/descriptor_table.h"
#include "walk/thread_policy.h"

namespace {

constexpr std::size_t kBatch = 16;

// Opens and reads the head of files[from, to); the number read.
std::size_t ReadHeads(const std::vector<std::string>& files, std::size_t from, std::size_t to,
                      std::vector<char>& buffer) {
    std::size_t read = 0;
    for (std::size_t i = from; i < to; ++i) {
        const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (::read(fd, buffer.data(), buffer.size()) >= 0) {
            ++read;
        }
        ::close(fd);
    }
    return read;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    unsigned jobs = 0;  // 0: on this thread, as the files are found
    if (argc > 2 && std::string(argv[1]) == "--jobs") {
        jobs = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
        first = 3;
    }
    std::vector<char> buffer(64 * 1024);
    std::vector<std::string> files;
    std::size_t count = 0;
    if (jobs > 0 && argc == first + 2 && std::string(argv[first]) == "--from") {
        // Read whole and split: the list is read before any thread starts.
        std::error_code error;
        std::string paths(std::filesystem::file_size(argv[first + 1], error), '\0');
        std::ifstream(argv[first + 1], std::ios::binary)
            .read(paths.data(), static_cast<std::streamsize>(paths.size()));
        for (std::size_t at = 0, end; (end = paths.find('\0', at)) != std::string::npos;
             at = end + 1) {
            files.emplace_back(paths, at, end - at);
        }
        first = argc;
    }
    for (int i = first; i < argc; ++i) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(argv[i], error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (error || !it->is_regular_file(error)) {
                continue;
            }
            if (jobs == 0) {
                const std::vector<std::string> one{it->path().string()};
                count += ReadHeads(one, 0, 1, buffer);
            } else {
                files.push_back(it->path().string());
            }
        }
    }
    if (jobs > 0) {
        // The walk stays on this thread, as a prober's would; the reading is shared.
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> read{0};
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < jobs; ++t) {
            threads.emplace_back([&] {
                // As the probe's workers: no lock or counter that all
                // threads' opens and closes share.
                kelvaron::UsePrivateDescriptorTable();
                kelvaron::UsePrivateCredentials();
                std::vector<char> own(64 * 1024);
                for (;;) {
                    const std::size_t from = next.fetch_add(kBatch);
                    if (from >= files.size()) {
                        break;
                    }
                    read += ReadHeads(files, from, std::min(files.size(), from + kBatch), own);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        count = read;
    }
    std::printf("%zu\n", count);
    return 0;
}
