#include "probe_run.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "duration/duration.h"
#include "duration/duration_text.h"
#include "media/folder_walk.h"
#include "media/path_helpers.h"

namespace kelvaron {
namespace {

using Clock = std::chrono::steady_clock;

// A whole number of digits alone, from min to max.
template <typename Number>
std::optional<Number> ParseCount(std::string_view text, Number min, Number max) {
    Number value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

// Where the walk hands its paths. Begin and EndInput frame the paths of one
// input path; only machine mode marks that end in its output.
class PathSink {
public:
    virtual void Add(std::string_view path) = 0;
    virtual void BeginInput() = 0;
    virtual void EndInput() = 0;

protected:
    ~PathSink() = default;
};

struct PipelineSettings {
    unsigned jobs = 1;
    bool progress = false;
    bool outputOnTerminal = false;
    // Machine mode: NUL-ended records, an end record per input path,
    // heartbeats, no total.
    bool records = false;
    TimeLimitFunction timeLimit;
    Clock::duration heartbeatInterval = kHeartbeatInterval;
};

// Hands sink the paths that path stands for, as a drop does: the walk's paths
// for a folder with entries, path itself for anything else. The first skip of
// them are left out (and skip counted down).
void ExpandInput(const std::string& path, PathSink& sink, std::size_t& skip) {
    sink.BeginInput();
    const auto add = [&](std::string_view found) {
        if (skip > 0) {
            --skip;
        } else {
            sink.Add(found);
        }
    };
    std::size_t found = 0;
    if (FolderExists(path)) {
        found = WalkFolderTree(path, add);
    }
    if (found == 0) {
        add(path);
    }
    sink.EndInput();
}

// Calls use with each NUL-ended path read from in, as soon as its NUL arrives;
// a last path without one once the input ends. Empty paths are skipped.
// Returns 0 at the end of the input, the errno of a failed read.
int ReadPaths(int in, const std::function<void(const std::string&)>& use) {
    std::vector<char> buffer(64 * 1024);
    std::string path;
    int failure = 0;
    while (true) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failure = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        for (std::size_t nul; (nul = chunk.find('\0')) != std::string_view::npos;) {
            path.append(chunk.substr(0, nul));
            chunk.remove_prefix(nul + 1);
            if (!path.empty()) {
                use(path);
                path.clear();
            }
        }
        path.append(chunk);
    }
    if (!path.empty()) {
        use(path);
    }
    return failure;
}

// The measurements in flight, in walk order: a ring of slots, filled by the
// walk (the calling thread), measured by the workers, written and freed by the
// writer. The threads meet through atomic counters and take the lock only to
// wait or to wake a waiting thread: with a dozen workers each measuring a file
// in well under 0.1 ms, one lock taken several times a file made them queue.
//
// In machine mode each input path's paths are followed by an end slot, which
// the workers pass over and the writer turns into an end record.
class OrderedPipeline final : private PathSink {
public:
    OrderedPipeline(const MeasureFunction& measure, PipelineSettings settings, std::FILE* out,
                    std::FILE* progressOut)
        : measure_(measure),
          settings_(std::move(settings)),
          out_(out),
          progressOut_(progressOut),
          slots_(std::max<std::size_t>(1024, std::size_t{settings_.jobs} * 64)) {}

    // Measures and writes every path that produce hands to its sink, in that
    // order. produce runs on the calling thread. Returns the number of paths.
    std::size_t Run(const std::function<void(PathSink&)>& produce) {
        std::vector<std::thread> workers;
        std::thread writer;
        try {
            for (unsigned i = 0; i < settings_.jobs; ++i) {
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
                DirectSink direct(*this);
                produce(direct);
                WriteTotal();
                return direct.count;
            }
        }
        std::exception_ptr failure;
        try {
            produce(*this);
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
        return paths_;
    }

private:
    // The published count of paths, with this bit set once the walk is over.
    static constexpr std::size_t kWalkDone = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

    static constexpr Clock::rep kNotStarted = std::numeric_limits<Clock::rep>::min();

    struct Slot {
        std::string path;
        bool endOfInput = false;  // an end slot: nothing to measure
        Fixed4 length;
        std::atomic<Clock::rep> started{kNotStarted};  // when a worker took it, for heartbeats
        std::atomic<bool> done{false};
    };

    // Measures and writes each path at once, on the calling thread. With no
    // writer to flush when it waits, each record is flushed as it is written.
    struct DirectSink final : PathSink {
        explicit DirectSink(OrderedPipeline& owner) : pipeline(owner) {}
        void Add(std::string_view path) override {
            const std::string text(path);
            pipeline.WriteLine(pipeline.Measure(text), text);
            ++count;
            if (pipeline.settings_.records) {
                std::fflush(pipeline.out_);
            }
        }
        void BeginInput() override {}
        void EndInput() override {
            if (pipeline.settings_.records) {
                pipeline.WriteEndRecord();
                std::fflush(pipeline.out_);
            }
        }
        OrderedPipeline& pipeline;
        std::size_t count = 0;
    };

    bool RoomForBatch(std::size_t added, std::size_t written) const noexcept {
        return added - written <= slots_.size() / 2;
    }

    void Add(std::string_view path) override {
        AddSlot(path, false);
        ++paths_;
    }

    void BeginInput() override {
        if (settings_.records) {
            inputsBegun_.fetch_add(1);
        }
    }

    void EndInput() override {
        if (settings_.records) {
            AddSlot({}, true);
        }
    }

    // Adds the next slot; waits while the ring is full.
    void AddSlot(std::string_view path, bool endOfInput) {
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
        slot.endOfInput = endOfInput;
        slot.started.store(kNotStarted, std::memory_order_relaxed);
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
            if (!slot.endOfInput) {
                slot.started.store(Clock::now().time_since_epoch().count());
                slot.length = Measure(slot.path);
            }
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
                Heartbeat(written);
                continue;
            }
            const std::size_t published = published_.load();
            if (written == (published & ~kWalkDone)) {
                return;  // the walk is over and all is written
            }
            Slot& slot = slots_[written % slots_.size()];
            if (slot.endOfInput) {
                WriteEndRecord();
                ++inputsEnded_;
            } else {
                WriteLine(slot.length, slot.path);
            }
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
        if (settings_.records) {
            WriteRecord(LengthRecord(length, path));
            return;
        }
        if (progressShown_ && settings_.outputOnTerminal) {
            std::fputs("\r\x1b[K", progressOut_);
            progressShown_ = false;
        }
        const std::string line = LengthLine(length, path);
        std::fwrite(line.data(), 1, line.size(), out_);
        total_.Add(length);
    }

    void WriteEndRecord() { WriteRecord(std::string_view("", 1)); }

    // Machine mode's records reach the reader when the writer runs out of
    // known ones (it flushes before it waits), so a burst of quick results
    // goes out in few writes and none waits for a slow measurement.
    void WriteRecord(std::string_view record) {
        std::fwrite(record.data(), 1, record.size(), out_);
        lastRecord_ = Clock::now();
    }

    // Writes a heartbeat record when one is due (machine mode only).
    void Heartbeat(std::size_t written) {
        if (!settings_.records) {
            return;
        }
        const auto now = Clock::now();
        const bool pending = inputsBegun_.load() > inputsEnded_;
        // The head's time limit is looked up only when a heartbeat could be
        // due, not for every file the writer waits for.
        if (now - lastRecord_ < settings_.heartbeatInterval || !pending) {
            return;
        }
        const std::optional<HeadOfLine> head = HeadOf(written, now);
        if (HeartbeatDue(now - lastRecord_, pending, head, settings_.heartbeatInterval)) {
            WriteRecord(HeartbeatRecord(head));
            std::fflush(out_);
        }
    }

    // The measurement in slot written, the next to write, while it runs.
    std::optional<HeadOfLine> HeadOf(std::size_t written, Clock::time_point now) {
        if (written >= (published_.load() & ~kWalkDone)) {
            return std::nullopt;
        }
        const Slot& slot = slots_[written % slots_.size()];
        const Clock::rep started = slot.started.load();
        if (started == kNotStarted || slot.done.load()) {
            return std::nullopt;
        }
        if (headLimitFor_ != written) {
            headLimitFor_ = written;
            headLimit_ = Clock::duration::max();  // none known: never overrun
            if (settings_.timeLimit) {
                try {
                    headLimit_ = settings_.timeLimit(std::filesystem::path(slot.path));
                } catch (...) {
                }
            }
        }
        return HeadOfLine{now - Clock::time_point(Clock::duration(started)), headLimit_};
    }

    // Redraws the progress line at most ten times a second.
    void ShowProgress(std::size_t written) {
        if (!settings_.progress) {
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
        if (settings_.outputOnTerminal) {
            std::fflush(out_);
        }
        std::fputs(text.c_str(), progressOut_);
        std::fflush(progressOut_);
        progressShown_ = true;
    }

    void WriteTotal() {
        if (settings_.records) {
            std::fflush(out_);
            return;
        }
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
    const PipelineSettings settings_;
    std::FILE* const out_;
    std::FILE* const progressOut_;

    std::vector<Slot> slots_;
    std::size_t added_ = 0;                  // the walk's own count of slots
    std::size_t paths_ = 0;                  // and of paths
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

    std::atomic<std::size_t> inputsBegun_{0};  // input paths the walk has begun

    // The writer's alone (or the calling thread's, with no writer).
    ProbeTotal total_;
    bool progressShown_ = false;
    std::chrono::steady_clock::time_point lastProgress_{};
    std::size_t inputsEnded_ = 0;  // end records written
    Clock::time_point lastRecord_ = Clock::now();
    std::size_t headLimitFor_ = kNotWaiting;  // the slot whose time limit headLimit_ is
    Clock::duration headLimit_{};
};

}  // namespace

std::optional<ProbeArguments> ParseProbeArguments(const std::vector<std::string>& args,
                                                  std::string& error) {
    ProbeArguments result;
    bool options = true;
    bool skipGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "-h" || arg == "--help")) {
            result.help = true;
        } else if (options && arg == "--version") {
            result.version = true;
        } else if (options && (arg == "-0" || arg == "--null")) {
            result.records = true;
        } else if (options && (arg == "--jobs" || arg.starts_with("--jobs=") || arg == "--skip" ||
                               arg.starts_with("--skip="))) {
            const std::string name = arg.substr(0, 6);
            std::string_view value;
            if (arg.size() == 6) {
                if (i + 1 == args.size()) {
                    error = name + " needs a number";
                    return std::nullopt;
                }
                value = args[++i];
            } else {
                value = std::string_view(arg).substr(7);
            }
            if (name == "--jobs") {
                const auto jobs = ParseCount<unsigned>(value, 1, kMaxProbeJobs);
                if (!jobs) {
                    error = "--jobs takes a whole number from 1 to " +
                            std::to_string(kMaxProbeJobs) + ", not '" + std::string(value) + "'";
                    return std::nullopt;
                }
                result.jobs = *jobs;
            } else {
                const auto skip =
                    ParseCount<std::size_t>(value, 0, std::numeric_limits<std::size_t>::max());
                if (!skip) {
                    error = "--skip takes a whole number from 0, not '" + std::string(value) + "'";
                    return std::nullopt;
                }
                result.skip = *skip;
                skipGiven = true;
            }
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        } else {
            result.paths.push_back(arg);
        }
    }
    if (result.help || result.version) {
        return result;
    }
    if (result.records && !result.paths.empty()) {
        error = "-0 reads the paths from standard input, not from arguments";
        return std::nullopt;
    }
    if (!result.records && skipGiven) {
        error = "--skip goes with -0";
        return std::nullopt;
    }
    if (!result.records && result.paths.empty()) {
        error = "no PATH given";
        return std::nullopt;
    }
    return result;
}

std::string ProbeUsage() {
    return "usage: kelvaron-probe [--jobs N] [--] PATH...\n"
           "       kelvaron-probe -0 [--jobs N] [--skip M]\n"
           "Measures the playing length of each PATH as a drop on Kelvaron does: a folder\n"
           "with entries stands for every path beneath it. Prints one line per measured\n"
           "path (seconds with four decimals, a tab, the path), then a line 'total', a\n"
           "tab, the sum in seconds, a tab, the sum as hours:minutes:seconds.\n"
           "  --jobs N    measure on N threads (default: one per core)\n"
           "  -0, --null  machine mode: read the paths from standard input instead, each\n"
           "              ended by a NUL byte (as find -print0 writes them; a last path\n"
           "              without one counts too, empty ones are ignored), and write\n"
           "              records ended by a NUL byte, in walk order, each as soon as it\n"
           "              and all before it are known:\n"
           "                SECONDS TAB PATH  a measured path: seconds with four decimals,\n"
           "                                  a tab, the path's bytes as they are\n"
           "                (empty)           the end of one input path's records\n"
           "                .  or  .LIMIT     a heartbeat, at least once a second while an\n"
           "                                  input path is unfinished and nothing else\n"
           "                                  was written; LIMIT: the time limit in whole\n"
           "                                  seconds of the measurement holding up the\n"
           "                                  output (20 s, and 1 s more for each 50 MiB\n"
           "                                  the file holds on disk), while one runs;\n"
           "                                  none once it has run 5 s past that limit\n"
           "              No total line. Exits 0 once standard input has ended and every\n"
           "              record is written.\n"
           "  --skip M    with -0: the first M paths the first input path stands for\n"
           "              are neither measured nor written (its end record still is)\n"
           "  --version   print the program's version and exit\n";
}

namespace {

std::string LengthText(Fixed4 length, std::string_view path, char end) {
    std::string line = ToFixedText(length);
    line.push_back('\t');
    line.append(path);
    line.push_back(end);
    return line;
}

}  // namespace

std::string LengthLine(Fixed4 length, std::string_view path) {
    return LengthText(length, path, '\n');
}

std::string LengthRecord(Fixed4 length, std::string_view path) {
    return LengthText(length, path, '\0');
}

bool HeartbeatDue(std::chrono::steady_clock::duration silentFor, bool inputPending,
                  const std::optional<HeadOfLine>& head,
                  std::chrono::steady_clock::duration interval) noexcept {
    if (!inputPending || silentFor < interval) {
        return false;
    }
    // running - grace, not limit + grace: the limit may be the largest duration.
    return !head || head->running - kHeartbeatGrace <= head->timeLimit;
}

std::string HeartbeatRecord(const std::optional<HeadOfLine>& head) {
    std::string record = ".";
    if (head && head->timeLimit != std::chrono::steady_clock::duration::max()) {
        record += std::to_string(std::chrono::ceil<std::chrono::seconds>(head->timeLimit).count());
    }
    record.push_back('\0');
    return record;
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
    PipelineSettings settings;
    settings.jobs = options.jobs;
    settings.progress = options.progress;
    settings.outputOnTerminal = options.outputOnTerminal;
    OrderedPipeline pipeline(measure, std::move(settings), out, progressOut);
    return pipeline.Run([&](PathSink& sink) {
        for (const std::string& path : paths) {
            std::size_t skip = 0;
            ExpandInput(path, sink, skip);
        }
    });
}

int RunProbeRecords(int in, const MeasureFunction& measure, const ProbeRecordOptions& options,
                    std::FILE* out) {
    PipelineSettings settings;
    settings.jobs = options.jobs;
    settings.records = true;
    settings.timeLimit = options.timeLimit;
    settings.heartbeatInterval = options.heartbeatInterval;
    OrderedPipeline pipeline(measure, std::move(settings), out, nullptr);
    int failure = 0;
    pipeline.Run([&](PathSink& sink) {
        std::size_t skip = options.skip;  // the first input path's alone
        failure = ReadPaths(in, [&](const std::string& path) {
            ExpandInput(path, sink, skip);
            skip = 0;
        });
    });
    return failure;
}

}  // namespace kelvaron
