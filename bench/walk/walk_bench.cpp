// Times SearchFolder against `find` on one folder tree, in the same run.
//
// Both run as their own processes (start-up and exit included, as find's
// are), one after the other in alternating order for a number of rounds, so
// that a noisy shared machine disturbs both alike. Prints the median and the
// fastest time of each and the ratio SearchFolder / find.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "walk/folder_walk.h"

extern char** environ;

namespace {

// Runs argv with its output sent to /dev/null; the wall time in ms, or -1.
double TimedRun(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--once") {
        kelvaron::FolderSearch search;
        search.SearchFolder(argv[2]);
        std::printf("%zu\n", search.FoundCount());
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::fputs("usage: kelvaron-bench-walk FOLDER [ROUNDS]\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 21;
    const std::string self = argv[0];

    kelvaron::FolderSearch search;
    search.SearchFolder(folder);  // warms the page cache
    std::printf("entries: %zu\n", search.FoundCount());

    std::vector<double> find;
    std::vector<double> walk;
    for (int round = 0; round < rounds; ++round) {
        const bool findFirst = round % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool runFind = (turn == 0) == findFirst;
            const double ms =
                runFind ? TimedRun({"find", folder}) : TimedRun({self, "--once", folder});
            if (ms < 0) {
                std::fputs("a run failed\n", stderr);
                return 1;
            }
            (runFind ? find : walk).push_back(ms);
        }
    }
    const double findMedian = Median(find);
    const double walkMedian = Median(walk);
    const double findBest = *std::min_element(find.begin(), find.end());
    const double walkBest = *std::min_element(walk.begin(), walk.end());
    std::printf("%-14s %10s %10s\n", "walk", "median ms", "best ms");
    std::printf("%-14s %10.1f %10.1f\n", "find", findMedian, findBest);
    std::printf("%-14s %10.1f %10.1f\n", "SearchFolder", walkMedian, walkBest);
    const double ratio = walkMedian / findMedian;
    std::printf("ratio SearchFolder / find: %.2f median, %.2f best (goal <= 0.80): %s\n", ratio,
                walkBest / findBest, ratio <= 0.8 ? "met" : "NOT met");
    return 0;
}
