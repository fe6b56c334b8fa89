#include "probe/watched_run.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "probe/input_expansion.h"
#include "probe/limit_report.h"

namespace kelvaron {
namespace {

using Clock = std::chrono::steady_clock;

// What the runners and the watchdog share. Held by every thread that may
// outlive the call (a runner stuck in a read), so it copies what they read.
struct Watch {
    Watch(const std::vector<std::string>& in, const MeasureFunction& m, WatchedRunOptions o,
          LineWriter& w)
        : inputs(in), measure(m), options(std::move(o)), writer(w) {}

    const std::vector<std::string> inputs;
    const MeasureFunction measure;
    const WatchedRunOptions options;
    LineWriter& writer;  // written only by the runner that owns the run, under mutex

    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t owner = 0;  // the runner whose results count
    // The measurement under way, for the watchdog.
    bool measuring = false;
    Clock::time_point started;
    Clock::duration limit{};
    std::string path;
    std::size_t input = 0;
    std::size_t ordinal = 0;  // of the path among those its input stands for
    WatchedRunResult result;
    bool finished = false;
    bool callerBack = false;
    bool endDone = false;
    bool watched = false;  // a watchdog runs, until watchdogDone
    bool watchdogDone = false;
    Clock::time_point lastPause{};
};

class Runner final : public PathSink {
public:
    Runner(std::shared_ptr<Watch> watch, std::uint64_t id) : watch_(std::move(watch)), id_(id) {}

    // Measures inputs from input on, leaving out the first skip paths of it.
    void Run(std::size_t input, std::size_t skip);

    void Add(std::string_view path, KnownKind kind) override;
    void BeginInput() override {}
    void EndInput() override;
    bool Stopped() const override { return stale_ || failed_; }

private:
    // The limit the measuring function tells, for the watchdog.
    static void TakeLimit(void* runner, Clock::duration limit) noexcept;

    std::shared_ptr<Watch> watch_;
    const std::uint64_t id_;
    std::size_t input_ = 0;
    std::size_t ordinal_ = 0;
    bool stale_ = false;
    bool failed_ = false;  // the output failed, as last seen under the lock
};

void Runner::Run(std::size_t input, std::size_t skip) {
    {
        InputExpansion expansion;
        for (input_ = input; input_ < watch_->inputs.size() && !Stopped(); ++input_) {
            ordinal_ = skip;
            expansion.Expand(watch_->inputs[input_], *this, skip);
            skip = 0;
        }
    }
    std::unique_lock lock(watch_->mutex);
    if (watch_->owner != id_) {
        return;
    }
    watch_->finished = true;
    watch_->changed.notify_all();
    if (id_ == 0 || watch_->callerBack) {
        return;
    }
    // The calling thread is still stuck: this thread ends the run.
    watch_->result.endedElsewhere = true;
    const WatchedRunResult result = watch_->result;
    lock.unlock();
    if (watch_->options.endedElsewhere) {
        watch_->options.endedElsewhere(result.paths, result.abandoned);
    }
    lock.lock();
    watch_->endDone = true;
    watch_->changed.notify_all();
}

void Runner::Add(std::string_view found, KnownKind kind) {
    Watch& watch = *watch_;
    const std::string path(found);
    {
        std::lock_guard lock(watch.mutex);
        stale_ = watch.owner != id_;
        if (stale_) {
            return;  // given up on: another runner goes on
        }
        watch.measuring = true;
        watch.started = Clock::now();
        watch.limit = watch.options.pendingTimeLimit;
        watch.path = path;
        watch.input = input_;
        watch.ordinal = ordinal_;
    }
    if (watch.options.timeLimit) {
        try {
            const Clock::duration limit = watch.options.timeLimit(path);
            std::lock_guard lock(watch.mutex);
            watch.limit = limit;
        } catch (...) {
        }
    }
    Measurement measured;
    try {
        const LimitReceiver receiver(&Runner::TakeLimit, this);
        measured = watch.measure(path, kind);
    } catch (...) {
        measured = {};  // whatever went wrong, nothing was measured
    }
    std::lock_guard lock(watch.mutex);
    stale_ = watch.owner != id_;
    if (!stale_) {
        watch.measuring = false;
        watch.writer.Write(path, measured);
        ++watch.result.paths;
        ++ordinal_;
        failed_ = watch.writer.Failed();
        // Lines reach a reader about ten times a second, as the writer
        // thread of several jobs lets them.
        if (watch.started - watch.lastPause >= std::chrono::milliseconds(100)) {
            watch.lastPause = watch.started;
            watch.writer.Pause(watch.result.paths, watch.result.paths, false, false, std::nullopt);
        }
    }
}

void Runner::TakeLimit(void* runner, Clock::duration limit) noexcept {
    const auto& self = *static_cast<const Runner*>(runner);
    try {
        std::lock_guard lock(self.watch_->mutex);
        if (self.watch_->owner == self.id_) {
            self.watch_->limit = limit;
        }
    } catch (...) {
        // No lock to be had: the watchdog keeps the limit it has.
    }
}

void Runner::EndInput() {
    std::lock_guard lock(watch_->mutex);
    if (watch_->owner == id_) {
        watch_->writer.Pause(watch_->result.paths, watch_->result.paths, false, false,
                             std::nullopt);
    }
}

void StartRunner(const std::shared_ptr<Watch>& watch, std::uint64_t id, std::size_t input,
                 std::size_t skip) {
    std::thread([watch, id, input, skip] { Runner(watch, id).Run(input, skip); }).detach();
}

// Sleeps until the measurement under way is past its limit, then counts it 0
// and hands the rest to a fresh runner. Ends with the run.
void WatchOver(const std::shared_ptr<Watch>& watch) {
    std::unique_lock lock(watch->mutex);
    while (!watch->finished) {
        const auto now = Clock::now();
        const auto running = now - watch->started;
        if (watch->measuring && running - watch->options.giveUpAfter > watch->limit) {
            watch->measuring = false;
            ++watch->owner;
            watch->writer.Write(watch->path, Measurement());
            ++watch->result.paths;
            ++watch->result.abandoned;
            try {
                StartRunner(watch, watch->owner, watch->input, watch->ordinal + 1);
            } catch (const std::system_error&) {
                // No thread to go on with: the rest is left unmeasured.
                watch->finished = true;
                watch->changed.notify_all();
                break;
            }
            continue;
        }
        // A second at most, so that a limit learnt meanwhile counts.
        watch->changed.wait_for(lock, std::chrono::seconds(1));
    }
}

}  // namespace

WatchedRunResult RunWatched(const std::vector<std::string>& inputs, const MeasureFunction& measure,
                            const WatchedRunOptions& options, LineWriter& writer) {
    const auto watch = std::make_shared<Watch>(inputs, measure, options, writer);
    if (options.timeLimit || options.pendingTimeLimit != Clock::duration::max()) {
        try {
            // Detached: should the calling thread stay stuck, nobody joins it.
            std::thread([watch] {
                WatchOver(watch);
                std::lock_guard lock(watch->mutex);
                watch->watchdogDone = true;
                watch->changed.notify_all();
            }).detach();
            watch->watched = true;
        } catch (const std::system_error&) {
            // Unwatched: the run still measures every path.
        }
    }
    Runner(watch, 0).Run(0, 0);
    std::unique_lock lock(watch->mutex);
    watch->callerBack = true;
    watch->finished = watch->finished || watch->owner == 0;
    watch->changed.notify_all();
    watch->changed.wait(lock, [&] {
        return watch->finished && (!watch->result.endedElsewhere || watch->endDone) &&
               (!watch->watched || watch->watchdogDone);
    });
    const WatchedRunResult result = watch->result;
    return result;
}

}  // namespace kelvaron
