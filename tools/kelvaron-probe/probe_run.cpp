#include "probe_run.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "duration/duration.h"
#include "duration/duration_text.h"
#include "media/folder_walk.h"
#include "media/path_helpers.h"

namespace kelvaron {
namespace {

std::optional<unsigned> ParseJobs(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > kMaxProbeJobs) {
        return std::nullopt;
    }
    return value;
}

// The measurements in flight, in walk order: a ring of slots, filled by the
// walk, measured by the workers, written and freed by the writer.
class OrderedPipeline {
public:
    OrderedPipeline(const MeasureFunction& measure, const ProbeRunOptions& options, std::FILE* out,
                    std::FILE* progressOut)
        : measure_(measure),
          options_(options),
          out_(out),
          progressOut_(progressOut),
          slots_(std::max<std::size_t>(64, std::size_t{options.jobs} * 16)) {}

    // Adds the next path in walk order; waits while the ring is full.
    void Add(std::string_view path) {
        std::unique_lock lock(mutex_);
        roomFreed_.wait(lock, [&] { return added_ - written_ < slots_.size(); });
        Slot& slot = slots_[added_ % slots_.size()];
        slot.path.assign(path);
        slot.done = false;
        pending_.push_back(added_);
        ++added_;
        workAdded_.notify_one();
    }

    // Measures and writes everything, with the walk (calling Add) running on
    // the calling thread inside produce. Returns the number of paths.
    std::size_t Run(const std::function<void()>& produce) {
        std::vector<std::thread> workers;
        try {
            for (unsigned i = 0; i < options_.jobs; ++i) {
                workers.emplace_back([this] { Work(); });
            }
        } catch (const std::system_error&) {
            // Fewer threads than asked for: go on with those that started.
        }
        if (workers.empty()) {
            // Not even one thread: measure and write on this thread alone.
            inline_ = true;
        }
        std::thread writer;
        if (!inline_) {
            try {
                writer = std::thread([this] { Write(); });
            } catch (const std::system_error&) {
                inline_ = true;
            }
        }
        if (inline_) {
            Stop(workers, writer);
            produce();
            WriteTotal();
            return added_;
        }
        produce();
        {
            std::lock_guard lock(mutex_);
            walkDone_ = true;
        }
        workAdded_.notify_all();
        resultReady_.notify_all();
        writer.join();
        Stop(workers, writer);
        WriteTotal();
        return added_;
    }

    // With no threads running, Add measures and writes at once.
    bool Inline() const noexcept { return inline_; }
    void MeasureAndWrite(std::string_view path) {
        WriteLine(Measure(std::filesystem::path(std::string(path))), path);
        ++added_;
    }

private:
    struct Slot {
        std::string path;
        Fixed4 length;
        bool done = false;
    };

    Fixed4 Measure(const std::filesystem::path& path) const {
        try {
            return measure_(path);
        } catch (...) {
            return Fixed4();  // whatever went wrong, nothing was measured
        }
    }

    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            workAdded_.wait(lock, [&] { return !pending_.empty() || stopping_ || walkDone_; });
            if (pending_.empty()) {
                if (stopping_ || walkDone_) {
                    return;
                }
                continue;
            }
            const std::size_t index = pending_.front();
            pending_.pop_front();
            Slot& slot = slots_[index % slots_.size()];
            // The slot stays put until the writer has written it.
            const std::filesystem::path path(slot.path);
            lock.unlock();
            const Fixed4 length = Measure(path);
            lock.lock();
            slot.length = length;
            slot.done = true;
            if (index == written_) {
                resultReady_.notify_one();
            }
        }
    }

    void Write() {
        std::unique_lock lock(mutex_);
        while (true) {
            const auto ready = [&] {
                return (written_ < added_ && slots_[written_ % slots_.size()].done) ||
                       (walkDone_ && written_ == added_);
            };
            if (!ready()) {
                // Nothing to write yet: let what is written reach the reader.
                lock.unlock();
                std::fflush(out_);
                lock.lock();
                resultReady_.wait_for(lock, std::chrono::milliseconds(100), ready);
                ShowProgress(lock, false);
                continue;
            }
            if (written_ == added_) {
                return;
            }
            Slot& slot = slots_[written_ % slots_.size()];
            const Fixed4 length = slot.length;
            std::string path = std::move(slot.path);
            ++written_;
            roomFreed_.notify_one();
            lock.unlock();
            WriteLine(length, path);
            lock.lock();
            ShowProgress(lock, false);
        }
    }

    void WriteLine(Fixed4 length, std::string_view path) {
        if (progressShown_ && options_.outputOnTerminal) {
            std::fputs("\r\x1b[K", progressOut_);
            progressShown_ = false;
        }
        const std::string line = LengthLine(length, path);
        std::fwrite(line.data(), 1, line.size(), out_);
        total_.Add(length);
    }

    // Redraws the progress line at most ten times a second. Called with the
    // lock held; writes with it released.
    void ShowProgress(std::unique_lock<std::mutex>& lock, bool force) {
        if (!options_.progress) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - lastProgress_ < std::chrono::milliseconds(100)) {
            return;
        }
        lastProgress_ = now;
        const std::string text = "\r\x1b[Kmeasured " + std::to_string(written_) + " of " +
                                 std::to_string(added_) + (walkDone_ ? "" : "+") + " paths";
        lock.unlock();
        if (options_.outputOnTerminal) {
            std::fflush(out_);
        }
        std::fputs(text.c_str(), progressOut_);
        std::fflush(progressOut_);
        progressShown_ = true;
        lock.lock();
    }

    void WriteTotal() {
        if (progressShown_) {
            std::fputs("\r\x1b[K", progressOut_);
            std::fflush(progressOut_);
            progressShown_ = false;
        }
        const std::string line = total_.Line();
        std::fwrite(line.data(), 1, line.size(), out_);
        std::fflush(out_);
    }

    void Stop(std::vector<std::thread>& workers, std::thread& writer) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        workAdded_.notify_all();
        resultReady_.notify_all();
        for (auto& worker : workers) {
            worker.join();
        }
        if (writer.joinable()) {
            writer.join();
        }
        workers.clear();
    }

    const MeasureFunction& measure_;
    const ProbeRunOptions options_;
    std::FILE* const out_;
    std::FILE* const progressOut_;

    std::mutex mutex_;
    std::condition_variable workAdded_;
    std::condition_variable resultReady_;
    std::condition_variable roomFreed_;
    std::vector<Slot> slots_;
    std::deque<std::size_t> pending_;  // indexes not yet taken by a worker
    std::size_t added_ = 0;
    std::size_t written_ = 0;
    bool walkDone_ = false;
    bool stopping_ = false;
    bool inline_ = false;

    // Touched by the writer alone (or the calling thread when inline).
    ProbeTotal total_;
    bool progressShown_ = false;
    std::chrono::steady_clock::time_point lastProgress_{};
};

}  // namespace

std::optional<ProbeArguments> ParseProbeArguments(const std::vector<std::string>& args,
                                                  std::string& error) {
    ProbeArguments result;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "-h" || arg == "--help")) {
            result.help = true;
        } else if (options && (arg == "--jobs" || arg.starts_with("--jobs="))) {
            std::string_view value;
            if (arg == "--jobs") {
                if (i + 1 == args.size()) {
                    error = "--jobs needs a number";
                    return std::nullopt;
                }
                value = args[++i];
            } else {
                value = std::string_view(arg).substr(7);
            }
            const std::optional<unsigned> jobs = ParseJobs(value);
            if (!jobs) {
                error = "--jobs takes a whole number from 1 to " + std::to_string(kMaxProbeJobs) +
                        ", not '" + std::string(value) + "'";
                return std::nullopt;
            }
            result.jobs = *jobs;
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        } else {
            result.paths.push_back(arg);
        }
    }
    if (result.paths.empty() && !result.help) {
        error = "no PATH given";
        return std::nullopt;
    }
    return result;
}

std::string ProbeUsage() {
    return "usage: kelvaron-probe [--jobs N] [--] PATH...\n"
           "Measures the playing length of each PATH as a drop on Kelvaron does: a folder\n"
           "with entries stands for every path beneath it. Prints one line per measured\n"
           "path (seconds with four decimals, a tab, the path), then a line 'total', a\n"
           "tab, the sum in seconds, a tab, the sum as hours:minutes:seconds.\n"
           "  --jobs N  measure on N threads (default: one per core)\n";
}

std::string LengthLine(Fixed4 length, std::string_view path) {
    std::string line = ToFixedText(length);
    line.push_back('\t');
    line.append(path);
    line.push_back('\n');
    return line;
}

void ProbeTotal::Add(Fixed4 length) noexcept {
    if (overflowed_) {
        return;
    }
    try {
        sum_ = sum_ + length;
    } catch (const ArithmeticError&) {
        overflowed_ = true;
    }
}

std::string ProbeTotal::Line() const {
    std::string fixed;
    std::string shown;
    if (!overflowed_) {
        try {
            fixed = ToFixedText(sum_);
            shown = FormatDuration(SecondsToDuration(sum_), DisplayFormat::HoursMinutesSeconds);
        } catch (const ArithmeticError& failure) {
            fixed = shown = ErrorDisplay(failure.Kind());
        }
    } else {
        fixed = shown = ErrorDisplay(ArithmeticErrorKind::Overflow);
    }
    return "total\t" + fixed + "\t" + shown + "\n";
}

std::size_t RunProbe(const std::vector<std::string>& paths, const MeasureFunction& measure,
                     const ProbeRunOptions& options, std::FILE* out, std::FILE* progressOut) {
    OrderedPipeline pipeline(measure, options, out, progressOut);
    const auto add = [&](std::string_view path) {
        if (pipeline.Inline()) {
            pipeline.MeasureAndWrite(path);
        } else {
            pipeline.Add(path);
        }
    };
    return pipeline.Run([&] {
        for (const std::string& path : paths) {
            std::size_t found = 0;
            if (FolderExists(path)) {
                found = WalkFolderTree(path, add);
            }
            if (found == 0) {
                add(path);
            }
        }
    });
}

}  // namespace kelvaron
