#include "probe/ordered_map.h"

#include <exception>
#include <system_error>

#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#endif

#include "probe/limit_report.h"
#include "probe/ordered_map_state.h"
#include "walk/descriptor_table.h"
#include "walk/thread_policy.h"

namespace kelvaron {
namespace ordered_map_detail {
namespace {

// Sleeps while word holds expected, until a wake-up (or a signal: callers
// look again either way).
void SleepWhile(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
#ifdef __linux__
    static_assert(sizeof(word) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
              nullptr, nullptr, 0);
#else
    word.wait(expected);
#endif
}

// Wakes one thread sleeping on word, or all.
void WakeSleepers(std::atomic<std::uint32_t>& word, bool all) {
#ifdef __linux__
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE,
              all ? INT_MAX : 1, nullptr, nullptr, 0);
#else
    all ? word.notify_all() : word.notify_one();
#endif
}

}  // namespace

OrderedMapResult Map::Run(const std::function<void(PathSink&)>& produce) {
    if (settings_.onCallingThread || !StartThreads()) {
        struct DirectSink final : PathSink {
            explicit DirectSink(Map& owner) : map(owner) {}
            void Add(std::string_view path, KnownKind kind) override { map.Direct(path, kind); }
            void BeginInput() override {}
            void EndInput() override {
                if (map.settings_.markInputs) {
                    map.output_.WriteEndOfInput();
                }
                map.output_.Pause(map.paths_, map.paths_, false, false, std::nullopt);
            }
            bool Stopped() const override { return map.output_.Failed(); }
            Map& map;
        } direct(*this);
        produce(direct);
        output_.Pause(paths_, paths_, true, false, std::nullopt);
        return {paths_, 0};
    }
    std::exception_ptr failure;
    try {
        produce(*this);
    } catch (...) {
        failure = std::current_exception();  // rethrown once the threads are done
    }
    Finish();
    JoinThreads();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return {paths_, abandoned_};
}

// One worker to begin with; the others start as paths come (AddSlot), so
// that a run of one file starts no more threads than it uses. False, with no
// thread left running, when not even one worker and the writer could start.
bool Map::StartThreads() {
    try {
        StartWorker();
        started_ = 1;
    } catch (const std::system_error&) {
    }
    if (!workers_.empty()) {
        try {
            writer_ = std::thread([this] { Write(); });
            return true;
        } catch (const std::system_error&) {
        }
    }
    Finish();
    JoinThreads();
    workers_.clear();
    published_.store(0);
    return false;
}

// Starts a worker that measures first (a batch, possibly empty) before it
// claims paths of its own.
void Map::StartWorker(std::pair<std::size_t, std::size_t> first) {
    std::lock_guard lock(workersMutex_);  // the producer and the writer both start workers
    Worker& worker = workers_.emplace_back();
    try {
        // The worker keeps the map alive: it may come back from a measurement
        // given up on after Run has returned.
        worker.thread =
            std::thread([self = shared_from_this(), &worker, first] { self->Work(worker, first); });
    } catch (...) {
        workers_.pop_back();
        throw;
    }
}

// Tells the workers and the writer that no path follows.
void Map::Finish() {
    {
        std::lock_guard lock(mutex_);
        published_.store(added_ | kWalkDone);
        resultReady_.notify_all();
    }
    workersWoken_.fetch_add(1);
    WakeSleepers(workersWoken_, true);
}

void Map::JoinThreads() {
    if (writer_.joinable()) {
        writer_.join();
    }
    for (Worker& worker : workers_) {
        if (worker.givenUp.load()) {
            worker.thread.detach();  // may never come back
        } else {
            worker.thread.join();
        }
    }
}

void Map::Add(std::string_view path, KnownKind kind) {
    if (failed_.load(std::memory_order_relaxed)) {
        return;  // the output failed: nothing more is worth measuring
    }
    AddSlot(path, kind, false);
    ++paths_;
}

void Map::BeginInput() {
    if (settings_.markInputs) {
        inputsBegun_.fetch_add(1);
    }
}

// A look at an input path may wait for the file system (the read of its
// folder waits are told by Flush): the paths found before it are handed on.
// A look answered from memory (a selection found in its folder's listing)
// is no wait, and publishes nothing: one publication per path cost a
// selection of single paths most of what the listing saved.
void Map::BeforeLook() {
    if (publishedSeen_ != added_) {
        Publish();
    }
}

// No wake-up here: with one input path per file (a selection of files in
// machine mode) a wake-up of every idle worker per input path cost each of
// them a trip to find nothing, tens of thousands of context switches.
void Map::EndInput() {
    if (settings_.markInputs) {
        AddSlot({}, KnownKind::kUnknown, true);
    }
}

// The producer is about to wait: what waits is measured now.
void Map::Flush() {
    if (publishedSeen_ != added_) {
        Publish();
    }
    WakeWorkers(false);
}

// Adds the next slot; waits while the ring is full.
void Map::AddSlot(std::string_view path, KnownKind kind, bool endOfInput) {
    if (added_ - writtenSeen_ == slots_.size()) {
        writtenSeen_ = written_.load();
    }
    if (added_ - writtenSeen_ == slots_.size()) {
        // Full: wait until half the ring is free, not for each slot, so that
        // the producer and the writer do not wake each other per path. The
        // writer writes only what is published.
        Publish();
        std::unique_lock lock(mutex_);
        producerWaiting_.store(true);
        roomFreed_.wait(lock, [&] { return added_ - written_.load() <= slots_.size() / 2; });
        producerWaiting_.store(false);
        writtenSeen_ = written_.load();
    }
    Slot& slot = SlotAt(added_);
    slot.path.assign(path);
    slot.kind = kind;
    slot.endOfInput = endOfInput;
    slot.limit.store(kUnknown, std::memory_order_relaxed);
    slot.ticket.store(Ticket(added_, kPending), std::memory_order_relaxed);
    ++added_;
    // Published a run of slots at a time (and before the producer waits): a
    // sequentially consistent store per path, to a word every worker reads,
    // took a quarter of the producer's time on all cores, and there the
    // workers wait for the producer.
    if (added_ - publishedSeen_ >= kPublishRun) {
        Publish();
    }
}

// Makes the slots added so far claimable, starts a worker and wakes idle
// ones as the paths waiting call for.
void Map::Publish() {
    publishedSeen_ = added_;
    published_.store(added_);
    // Another worker once none is idle or a batch waits unclaimed: all of
    // them are running early in a large run, so that the producer is not
    // left to start one later while the first file that needs the FFmpeg
    // module has it loading (the loader holds a lock that starting a thread
    // waits for, and every core would wait on the producer).
    if (started_ < settings_.jobs &&
        (idleWorkers_.load() == 0 || added_ - claimed_.load() >= kWakeBatch)) {
        try {
            StartWorker();
            ++started_;
        } catch (const std::system_error&) {
            started_ = settings_.jobs;  // no more threads to be had: the others do the work
        }
    }
    // Once a batch of paths waits; and, for a producer slow to find paths
    // (a cold disk), once a millisecond while any waits for an idle worker.
    const std::size_t waiting = added_ - claimed_.load();
    if (waiting >= kWakeBatch ? added_ - lastWake_ >= kWakeBatch
                              : waiting > 0 && idleWorkers_.load() > 0 &&
                                    Clock::now() - lastWakeTime_ >= kWakeAfter) {
        WakeWorkers(false);
    }
}

// Wakes one idle worker (which wakes the next if enough is left), or all.
void Map::WakeWorkers(bool all) {
    lastWake_ = added_;
    lastWakeTime_ = Clock::now();
    if (claimed_.load() < Count(published_.load())) {
        WakeIdle(all);
    }
}

// Wakes one idle worker, or all, if any waits. Pairs with the end of Claim:
// there a worker counts itself idle before it reads the count it waits on and
// looks for paths once more; here the paths are published before the idle
// workers are counted. So either the worker sees the paths, or it is seen
// and the count changes under it (all these are sequentially consistent).
void Map::WakeIdle(bool all) {
    if (idleWorkers_.load() == 0) {
        return;
    }
    workersWoken_.fetch_add(1);
    WakeSleepers(workersWoken_, all);
}

// The next run of at most wanted published indices; nullopt once the producer
// is done and every path is claimed.
std::optional<std::pair<std::size_t, std::size_t>> Map::Claim(std::size_t wanted) {
    while (true) {
        std::size_t index = claimed_.load();
        std::size_t published = published_.load();
        while (index < Count(published)) {
            const std::size_t end = std::min(index + wanted, Count(published));
            if (claimed_.compare_exchange_weak(index, end)) {
                if (Count(published) > end) {
                    WakeIdle(false);  // some left: one more batch, one more wake-up
                }
                return std::pair{index, end};
            }
            published = published_.load();
        }
        if ((published & kWalkDone) != 0) {
            return std::nullopt;
        }
        ++idleWorkers_;
        const std::uint32_t woken = workersWoken_.load();
        const std::size_t now = published_.load();
        if (claimed_.load() >= Count(now) && (now & kWalkDone) == 0) {
            SleepWhile(workersWoken_, woken);
        }
        --idleWorkers_;
    }
}

Measurement Map::Measure(const std::filesystem::path& path, KnownKind kind) const {
    try {
        return measure_(path, kind);
    } catch (...) {
        return {};  // whatever went wrong, nothing was measured
    }
}

void Map::Work(Worker& self, std::pair<std::size_t, std::size_t> first) {
    if (settings_.privateDescriptorTables) {
        UsePrivateDescriptorTable();
    }
    // A worker measures files alone, and is woken by the producer: it shares
    // neither the process's credentials nor its claim to preempt.
    UsePrivateCredentials();
    UseBatchScheduling();
    Clock::duration perPath = 100us;  // a running estimate, for the batch size
    std::optional<std::pair<std::size_t, std::size_t>> batch = first;
    while (batch) {
        self.batchEnd.store(batch->second);
        if (!MeasureBatch(self, batch->first, batch->second, perPath)) {
            self.givenUp.store(false);  // came back from a measurement given up on
        }
        const auto wanted =
            static_cast<std::size_t>(kBatchWork / std::max(perPath, Clock::duration(1us)));
        batch = Claim(std::clamp<std::size_t>(wanted, 1, kLargestBatch));
    }
}

// Measures indices begin to end; false when one was given up on (what
// followed it in the batch is then another worker's).
bool Map::MeasureBatch(Worker& self, std::size_t begin, std::size_t end, Clock::duration& perPath) {
    for (std::size_t index = begin; index < end; ++index) {
        Slot& slot = SlotAt(index);
        const auto started = Clock::now();
        if (!slot.endOfInput) {
            // The slot is the worker's until it is done (or given up on).
            const std::filesystem::path path(slot.path);
            slot.started.store(started.time_since_epoch().count(), std::memory_order_relaxed);
            slot.worker.store(&self, std::memory_order_relaxed);
            slot.ticket.store(Ticket(index, kRunning));
            if (settings_.timeLimit) {
                try {
                    slot.limit.store(settings_.timeLimit(path).count());
                } catch (...) {
                }
            }
            Measurement measured;
            {
                const LimitReceiver receiver(
                    [](void* context, Clock::duration limit) noexcept {
                        static_cast<Slot*>(context)->limit.store(limit.count());
                    },
                    &slot);
                measured = Measure(path, slot.kind);
            }
            std::uint64_t running = Ticket(index, kRunning);
            if (!slot.ticket.compare_exchange_strong(running, Ticket(index, kStoring))) {
                return false;
            }
            slot.measured = measured;
        }
        slot.ticket.store(Ticket(index, kDone));
        const auto took = Clock::now() - started;
        perPath = (perPath * 7 + took) / 8;
        const std::size_t waitingFor = writerWaitingFor_.load();
        if (waitingFor >= begin && waitingFor <= index &&
            (index + 1 == end || took >= kSlowMeasurement)) {
            std::lock_guard lock(mutex_);
            resultReady_.notify_one();
        }
    }
    return true;
}

void Map::Direct(std::string_view path, KnownKind kind) {
    if (output_.Failed()) {
        return;
    }
    output_.Write(path, Measure(std::filesystem::path(std::string(path)), kind));
    ++paths_;
    const auto now = Clock::now();
    if (now - lastPause_ >= kWriterLook) {
        lastPause_ = now;
        output_.Pause(paths_, paths_, false, false, std::nullopt);
    }
}

}  // namespace ordered_map_detail

OrderedMapResult RunOrderedMap(const std::function<void(PathSink&)>& produce,
                               const MeasureFunction& measure, OrderedMapSettings settings,
                               OrderedOutput& output) {
    settings.jobs = std::max(1u, settings.jobs);
    const auto map =
        std::make_shared<ordered_map_detail::Map>(measure, std::move(settings), output);
    return map->Run(produce);
}

}  // namespace kelvaron
