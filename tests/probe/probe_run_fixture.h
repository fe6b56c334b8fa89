// The probe library's test fixture: a folder tree made by the test, and a
// stand-in for the media probe that takes lengths from the names.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "duration/duration_text.h"
#include "media/probe.h"
#include "probe/limit_report.h"
#include "probe/nul_paths.h"
#include "probe/probe_run.h"

namespace kelvaron::testing {

namespace fs = std::filesystem;

// A folder tree made by the test; lengths are taken from the names.
class ProbeRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelvaron-probe-run-XXXXXX").native();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    void File(const std::string& relative) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << "x";
    }

    // Runs the pipeline and returns what it wrote.
    std::string Run(const std::vector<std::string>& paths, const MeasureFunction& measure,
                    unsigned jobs) {
        std::FILE* out = std::tmpfile();
        EXPECT_NE(out, nullptr);
        ProbeRunOptions options;
        options.jobs = jobs;
        count_ = RunProbe(paths, measure, options, out, stderr).paths;
        std::rewind(out);
        std::string text;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) {
            text.append(buffer, n);
        }
        std::fclose(out);
        return text;
    }

    fs::path root_;
    std::size_t count_ = 0;
};

// What a temporary file holds, closing it.
inline std::string ReadAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    std::fclose(file);
    return text;
}

// "<n>.wav" measures n seconds, after a short random delay so that workers
// finish out of order; folders and anything else measure 0.
inline Fixed4 LengthFromName(const fs::path& path, KnownKind /*kind*/ = KnownKind::kUnknown) {
    std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % 200));
    if (path.extension() != ".wav") {
        return Fixed4();
    }
    return Fixed4::FromRaw(std::stoll(path.stem().native()) * Fixed4::kScale);
}

}  // namespace kelvaron::testing
