#include "probe_run.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <exception>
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
// walk (the calling thread), measured by the workers, written and freed by the
// writer. The threads meet through atomic counters and take the lock only to
// wait or to wake a waiting thread: with a dozen workers each measuring a file
// in well under 0.1 ms, one lock taken several times a file made them queue.
class OrderedPipeline {
public:
    OrderedPipeline(const MeasureFunction& measure, const ProbeRunOptions& options, std::FILE* out,
                    std::FILE* progressOut)
        : measure_(measure),
          options_(options),
          out_(out),
          progressOut_(progressOut),
          slots_(std::max<std::size_t>(1024, std::size_t{options.jobs} * 64)) {}

    // Measures and writes every path that produce hands to add, in that order.
    // produce runs on the calling thread. Returns the number of paths.
    std::size_t Run(
        const std::function<void(const std::function<void(std::string_view)>&)>& produce) {
        std::vector<std::thread> workers;
        std::thread writer;
        try {
            for (unsigned i = 0; i < options_.jobs; ++i) {
                workers.emplace_back([this] { Work(); });
            }
            writer = std::thread([this] { Write(); });
        } catch (const std::system_error&) {
            // Not all threads could start; with no writer, or no worker at
            // all, everything runs on this thread instead.
            if (!writer.joinable() || workers.empty()) {
                Finish();
                for (auto& worker : workers) {
                    worker.join();
                }
                if (writer.joinable()) {
                    writer.join();
                }
                std::size_t count = 0;
                produce([&](std::string_view path) {
                    const std::string text(path);
                    WriteLine(Measure(text), text);
                    ++count;
                });
                WriteTotal();
                return count;
            }
        }
        std::exception_ptr failure;
        try {
            produce([this](std::string_view path) { Add(path); });
        } catch (...) {
            failure = std::current_exception();  // rethrown once the threads are done
        }
        Finish();
        for (auto& worker : workers) {
            worker.join();
        }
        writer.join();
        WriteTotal();
        if (failure) {
            std::rethrow_exception(failure);
        }
        return added_;
    }

private:
    // The published count of paths, with this bit set once the walk is over.
    static constexpr std::size_t kWalkDone = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

    struct Slot {
        std::string path;
        Fixed4 length;
        std::atomic<bool> done{false};
    };

    bool RoomForBatch(std::size_t added, std::size_t written) const noexcept {
        return added - written <= slots_.size() / 2;
    }

    // Adds the next path; waits while the ring is full.
    void Add(std::string_view path) {
        if (added_ - written_.load() == slots_.size()) {
            // Full: wait until half the ring is free, not for each slot, so
            // that the walk and the writer do not wake each other per path.
            std::unique_lock lock(mutex_);
            producerWaiting_.store(true);
            roomFreed_.wait(lock, [&] { return RoomForBatch(added_, written_.load()); });
            producerWaiting_.store(false);
        }
        Slot& slot = slots_[added_ % slots_.size()];
        slot.path.assign(path);
        slot.done.store(false, std::memory_order_relaxed);
        ++added_;
        published_.store(added_);
        if (idleWorkers_.load() > 0) {
            std::lock_guard lock(mutex_);
            pathAdded_.notify_one();
        }
    }

    // Tells the workers and the writer that no path follows.
    void Finish() {
        std::lock_guard lock(mutex_);
        published_.store(added_ | kWalkDone);
        pathAdded_.notify_all();
        resultReady_.notify_all();
    }

    Fixed4 Measure(const std::string& path) const {
        try {
            return measure_(std::filesystem::path(path));
        } catch (...) {
            return Fixed4();  // whatever went wrong, nothing was measured
        }
    }

    // The next index to measure, claimed once it is published; nullopt once
    // the walk is over and every path is claimed.
    std::optional<std::size_t> Claim() {
        while (true) {
            std::size_t index = claimed_.load();
            std::size_t published = published_.load();
            while (index < (published & ~kWalkDone)) {
                if (claimed_.compare_exchange_weak(index, index + 1)) {
                    return index;
                }
                published = published_.load();
            }
            if ((published & kWalkDone) != 0) {
                return std::nullopt;
            }
            // Every idle worker waits for the same thing, a path not yet
            // claimed, so waking one of them per path is enough.
            std::unique_lock lock(mutex_);
            ++idleWorkers_;
            pathAdded_.wait(lock, [&] {
                const std::size_t now = published_.load();
                return claimed_.load() < (now & ~kWalkDone) || (now & kWalkDone) != 0;
            });
            --idleWorkers_;
        }
    }

    void Work() {
        while (const std::optional<std::size_t> index = Claim()) {
            // The slot stays as it is until the writer is past it.
            Slot& slot = slots_[*index % slots_.size()];
            slot.length = Measure(slot.path);
            slot.done.store(true);
            if (writerWaitingFor_.load() == *index) {
                std::lock_guard lock(mutex_);
                resultReady_.notify_one();
            }
        }
    }

    // Whether the writer can go on: the next slot is measured, or the walk is
    // over and everything is written.
    bool Writable(std::size_t written) const noexcept {
        const std::size_t published = published_.load();
        if (written < (published & ~kWalkDone)) {
            return slots_[written % slots_.size()].done.load();
        }
        return (published & kWalkDone) != 0;
    }

    void Write() {
        std::size_t written = 0;
        while (true) {
            if (!Writable(written)) {
                // Nothing to write yet: let what is written reach the reader.
                std::fflush(out_);
                std::unique_lock lock(mutex_);
                writerWaitingFor_.store(written);
                // Woken by the result it waits for (or the walk's end); the
                // time limit keeps the progress line moving on a slow file.
                resultReady_.wait_for(lock, std::chrono::milliseconds(100),
                                      [&] { return Writable(written); });
                writerWaitingFor_.store(kNotWaiting);
                lock.unlock();
                ShowProgress(written);
                continue;
            }
            const std::size_t published = published_.load();
            if (written == (published & ~kWalkDone)) {
                return;  // the walk is over and all is written
            }
            Slot& slot = slots_[written % slots_.size()];
            WriteLine(slot.length, slot.path);
            ++written;
            written_.store(written);
            if (producerWaiting_.load() && RoomForBatch(published & ~kWalkDone, written)) {
                std::lock_guard lock(mutex_);
                roomFreed_.notify_one();
            }
            ShowProgress(written);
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

    // Redraws the progress line at most ten times a second.
    void ShowProgress(std::size_t written) {
        if (!options_.progress) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastProgress_ < std::chrono::milliseconds(100)) {
            return;
        }
        lastProgress_ = now;
        const std::size_t published = published_.load();
        const bool walkDone = (published & kWalkDone) != 0;
        const std::string text = "\r\x1b[Kmeasured " + std::to_string(written) + " of " +
                                 std::to_string(published & ~kWalkDone) + (walkDone ? "" : "+") +
                                 " paths";
        if (options_.outputOnTerminal) {
            std::fflush(out_);
        }
        std::fputs(text.c_str(), progressOut_);
        std::fflush(progressOut_);
        progressShown_ = true;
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

    const MeasureFunction& measure_;
    const ProbeRunOptions options_;
    std::FILE* const out_;
    std::FILE* const progressOut_;

    std::vector<Slot> slots_;
    std::size_t added_ = 0;                  // the walk's own count
    std::atomic<std::size_t> published_{0};  // added_ as the others see it, | kWalkDone
    std::atomic<std::size_t> claimed_{0};    // the next index a worker takes
    std::atomic<std::size_t> written_{0};

    // Waiting, for the rare moments when a thread has nothing to do. Each
    // side tells that it waits, so the busy side takes the lock only then.
    std::mutex mutex_;
    std::condition_variable pathAdded_;    // idle workers
    std::condition_variable resultReady_;  // the writer
    std::condition_variable roomFreed_;    // the walk, on a full ring
    std::atomic<unsigned> idleWorkers_{0};
    static constexpr std::size_t kNotWaiting = ~std::size_t{0};
    std::atomic<std::size_t> writerWaitingFor_{kNotWaiting};  // the index it waits for
    std::atomic<bool> producerWaiting_{false};

    // The writer's alone (or the calling thread's, with no writer).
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
    return pipeline.Run([&](const std::function<void(std::string_view)>& add) {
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
