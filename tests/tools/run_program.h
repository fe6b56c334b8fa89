// Runs a program as a separate process for the tools' end-to-end tests, with
// standard input from a file and both outputs captured through files.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace kelvaron::testing {

struct ProgramResult {
    int status = -1;     // the exit status; -1 when the program did not exit normally
    long maxRssKib = 0;  // the most memory the program held, in KiB
    std::string out;
    std::string err;
};

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs program with args; stdinFile feeds standard input; the outputs pass
// through files in scratch, which must exist, or standard output goes to
// stdoutFile when one is given (such as /dev/full).
inline ProgramResult RunProgram(const std::filesystem::path& program, std::vector<std::string> args,
                                const std::filesystem::path& stdinFile,
                                const std::filesystem::path& scratch,
                                const std::filesystem::path& stdoutFile = {}) {
    const std::filesystem::path out = stdoutFile.empty() ? scratch / "out" : stdoutFile;
    const std::filesystem::path err = scratch / "err";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, stdinFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string name = program.string();
    std::vector<char*> argv = {name.data()};
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ProgramResult result;
    if (posix_spawn(&pid, name.c_str(), &files, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.maxRssKib = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&files);
    result.out = stdoutFile.empty() ? ReadAll(out) : std::string();
    result.err = ReadAll(err);
    return result;
}

}  // namespace kelvaron::testing
