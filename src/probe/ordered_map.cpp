#include "probe/ordered_map.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvaron {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A slot's ticket: the index of the path it holds (shifted) and its state, in
// one atomic word, so that a worker coming back late from a measurement that
// was given up on cannot touch the slot once it holds another path.
enum : std::uint64_t { kPending, kRunning, kStoring, kDone, kAbandoned };
constexpr std::uint64_t Ticket(std::size_t index, std::uint64_t state) {
    return (static_cast<std::uint64_t>(index) << 3) | state;
}

// A batch holds about this much work, so that no worker sits on a long run of
// paths while others wait, and quick files still come 64 to a claim.
constexpr Clock::duration kBatchWork = 500us;
constexpr std::size_t kLargestBatch = 64;
// Idle workers are woken once this many paths wait, not for each path; fewer
// wait at most until the input path ends or the writer looks (every 0.1 s).
constexpr std::size_t kWakeBatch = 16;
// A measurement this long tells the writer at once, not at its batch's end.
constexpr Clock::duration kSlowMeasurement = 1ms;
constexpr Clock::duration kWriterLook = 100ms;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr Clock::rep kUnknown = std::numeric_limits<Clock::rep>::min();

// The measurements in flight, in walk order: a ring of slots, filled by the
// producer (the calling thread), measured by the workers, written and freed by
// the writer. The threads meet through atomic counters and take the lock only
// to wait or to wake a waiting thread.
class Map final : public PathSink, public std::enable_shared_from_this<Map> {
public:
    Map(const MeasureFunction& measure, OrderedMapSettings settings, OrderedOutput& output)
        : measure_(measure),
          settings_(std::move(settings)),
          output_(output),
          slots_(std::max<std::size_t>(1024, std::size_t{settings_.jobs} * 64)) {}

    OrderedMapResult Run(const std::function<void(PathSink&)>& produce);

    void Add(std::string_view path) override;
    void BeginInput() override;
    void EndInput() override;
    bool Stopped() const override { return failed_.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kWalkDone = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
    static std::size_t Count(std::size_t published) { return published & ~kWalkDone; }

    struct Worker {
        std::thread thread;
        std::atomic<bool> givenUp{false};  // left inside a measurement given up on
        std::atomic<std::size_t> batchEnd{0};
    };

    struct Slot {
        std::string path;
        bool endOfInput = false;
        Fixed4 length;
        std::atomic<Clock::rep> started{0};
        std::atomic<Clock::rep> limit{kUnknown};
        std::atomic<Worker*> worker{nullptr};
        std::atomic<std::uint64_t> ticket{Ticket(kNone >> 3, kDone)};
    };

    Slot& SlotAt(std::size_t index) { return slots_[index % slots_.size()]; }
    const Slot& SlotAt(std::size_t index) const { return slots_[index % slots_.size()]; }

    bool StartThreads();
    void StartWorker(std::pair<std::size_t, std::size_t> first = {0, 0});
    void Finish();
    void JoinThreads();
    void AddSlot(std::string_view path, bool endOfInput);
    void WakeWorkers(bool all);
    std::optional<std::pair<std::size_t, std::size_t>> Claim(std::size_t wanted);
    void Work(Worker& self, std::pair<std::size_t, std::size_t> first);
    bool MeasureBatch(Worker& self, std::size_t begin, std::size_t end, Clock::duration& perPath);
    Fixed4 Measure(const std::filesystem::path& path) const;
    bool Writable(std::size_t written) const;
    void Write();
    void WriteSlot(std::size_t index);
    void Look(std::size_t written);
    std::optional<HeadOfLine> HeadOf(std::size_t written, Clock::time_point now) const;
    void GiveUp(std::size_t written, const HeadOfLine& head);
    void Direct(std::string_view path);

    const MeasureFunction measure_;  // a copy: a worker left behind may outlive the caller's
    const OrderedMapSettings settings_;
    OrderedOutput& output_;

    std::vector<Slot> slots_;
    std::size_t added_ = 0;  // the producer's own count of slots
    std::size_t paths_ = 0;  // and of paths
    std::size_t lastWake_ = 0;
    std::atomic<std::size_t> published_{0};  // added_ as the others see it, | kWalkDone
    std::atomic<std::size_t> claimed_{0};    // the next index a worker takes
    std::atomic<std::size_t> written_{0};
    std::atomic<std::size_t> inputsBegun_{0};
    std::atomic<bool> failed_{false};

    // Waiting, for the rare moments when a thread has nothing to do. Each
    // side tells that it waits, so the busy side takes the lock only then.
    std::mutex mutex_;
    std::condition_variable pathAdded_;    // idle workers
    std::condition_variable resultReady_;  // the writer
    std::condition_variable roomFreed_;    // the producer, on a full ring
    std::atomic<unsigned> idleWorkers_{0};
    std::atomic<std::size_t> writerWaitingFor_{kNone};
    std::atomic<bool> producerWaiting_{false};

    std::deque<Worker> workers_;  // the writer adds replacements; stable addresses
    std::thread writer_;

    // The writer's alone.
    std::size_t inputsEnded_ = 0;
    std::size_t abandoned_ = 0;
    Clock::time_point lastPause_{};
};

OrderedMapResult Map::Run(const std::function<void(PathSink&)>& produce) {
    if (settings_.onCallingThread || !StartThreads()) {
        struct DirectSink final : PathSink {
            explicit DirectSink(Map& owner) : map(owner) {}
            void Add(std::string_view path) override { map.Direct(path); }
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

// False, with no thread left running, when not even one worker and the
// writer could start.
bool Map::StartThreads() {
    try {
        for (unsigned i = 0; i < settings_.jobs; ++i) {
            StartWorker();
        }
    } catch (const std::system_error&) {
        // Fewer workers than asked for still do the work.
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
    std::lock_guard lock(mutex_);
    published_.store(added_ | kWalkDone);
    pathAdded_.notify_all();
    resultReady_.notify_all();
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

void Map::Add(std::string_view path) {
    if (failed_.load(std::memory_order_relaxed)) {
        return;  // the output failed: nothing more is worth measuring
    }
    AddSlot(path, false);
    ++paths_;
}

void Map::BeginInput() {
    if (settings_.markInputs) {
        inputsBegun_.fetch_add(1);
    }
}

void Map::EndInput() {
    if (settings_.markInputs) {
        AddSlot({}, true);
    }
    WakeWorkers(true);  // the producer may now wait for its input
}

// Adds the next slot; waits while the ring is full.
void Map::AddSlot(std::string_view path, bool endOfInput) {
    if (added_ - written_.load() == slots_.size()) {
        // Full: wait until half the ring is free, not for each slot, so that
        // the producer and the writer do not wake each other per path.
        std::unique_lock lock(mutex_);
        producerWaiting_.store(true);
        roomFreed_.wait(lock, [&] { return added_ - written_.load() <= slots_.size() / 2; });
        producerWaiting_.store(false);
    }
    Slot& slot = SlotAt(added_);
    slot.path.assign(path);
    slot.endOfInput = endOfInput;
    slot.limit.store(kUnknown, std::memory_order_relaxed);
    slot.ticket.store(Ticket(added_, kPending), std::memory_order_relaxed);
    ++added_;
    published_.store(added_);
    if (added_ - lastWake_ >= kWakeBatch && added_ - claimed_.load() >= kWakeBatch) {
        WakeWorkers(false);
    }
}

// Wakes one idle worker (which wakes the next if enough is left), or all.
void Map::WakeWorkers(bool all) {
    lastWake_ = added_;
    if (idleWorkers_.load() == 0 || claimed_.load() >= Count(published_.load())) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (all) {
        pathAdded_.notify_all();
    } else {
        pathAdded_.notify_one();
    }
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
                if (Count(published) - end >= kWakeBatch && idleWorkers_.load() > 0) {
                    std::lock_guard lock(mutex_);
                    pathAdded_.notify_one();  // enough left for another worker
                }
                return std::pair{index, end};
            }
            published = published_.load();
        }
        if ((published & kWalkDone) != 0) {
            return std::nullopt;
        }
        std::unique_lock lock(mutex_);
        ++idleWorkers_;
        pathAdded_.wait(lock, [&] {
            const std::size_t now = published_.load();
            return claimed_.load() < Count(now) || (now & kWalkDone) != 0;
        });
        --idleWorkers_;
    }
}

Fixed4 Map::Measure(const std::filesystem::path& path) const {
    try {
        return measure_(path);
    } catch (...) {
        return Fixed4();  // whatever went wrong, nothing was measured
    }
}

void Map::Work(Worker& self, std::pair<std::size_t, std::size_t> first) {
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
            const Fixed4 length = Measure(path);
            std::uint64_t running = Ticket(index, kRunning);
            if (!slot.ticket.compare_exchange_strong(running, Ticket(index, kStoring))) {
                return false;
            }
            slot.length = length;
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

// Whether the writer can go on: the next slot is measured (or given up on),
// or the producer is done and everything is written.
bool Map::Writable(std::size_t written) const {
    const std::size_t published = published_.load();
    if (written < Count(published)) {
        const std::uint64_t ticket = SlotAt(written).ticket.load();
        return ticket == Ticket(written, kDone) || ticket == Ticket(written, kAbandoned);
    }
    return (published & kWalkDone) != 0;
}

void Map::Write() {
    std::size_t written = 0;
    while (true) {
        if (!Writable(written)) {
            Look(written);
            std::unique_lock lock(mutex_);
            writerWaitingFor_.store(written);
            // Woken by a batch that holds the result it waits for (or the
            // producer's end); the time limit lets it look at a slow file.
            resultReady_.wait_for(lock, kWriterLook, [&] { return Writable(written); });
            writerWaitingFor_.store(kNone);
            continue;
        }
        const std::size_t published = published_.load();
        if (written == Count(published)) {
            return;  // the producer is done and all is written
        }
        WriteSlot(written);
        ++written;
        written_.store(written);
        if (producerWaiting_.load() && Count(published) - written <= slots_.size() / 2) {
            std::lock_guard lock(mutex_);
            roomFreed_.notify_one();
        }
    }
}

void Map::WriteSlot(std::size_t index) {
    const Slot& slot = SlotAt(index);
    if (slot.endOfInput) {
        output_.WriteEndOfInput();
        ++inputsEnded_;
    } else {
        const bool givenUp = slot.ticket.load() == Ticket(index, kAbandoned);
        output_.Write(slot.path, givenUp ? Fixed4() : slot.length);
    }
    if (output_.Failed()) {
        failed_.store(true, std::memory_order_relaxed);
    }
}

// What the writer does while it waits: the output's pause, giving up on a
// measurement past its limit, and waking workers for paths left unclaimed.
void Map::Look(std::size_t written) {
    const auto now = Clock::now();
    const std::size_t published = published_.load();
    const std::optional<HeadOfLine> head = HeadOf(written, now);
    output_.Pause(written, Count(published), (published & kWalkDone) != 0,
                  inputsBegun_.load() > inputsEnded_, head);
    if (output_.Failed()) {
        failed_.store(true, std::memory_order_relaxed);
    }
    if (head && settings_.giveUpAfter && head->running - *settings_.giveUpAfter > head->timeLimit) {
        GiveUp(written, *head);
    }
    if (now - lastPause_ >= kWriterLook) {
        lastPause_ = now;
        if (idleWorkers_.load() > 0 && claimed_.load() < Count(published_.load())) {
            std::lock_guard lock(mutex_);
            pathAdded_.notify_all();
        }
    }
}

// The measurement in slot written, the next to write, while it runs.
std::optional<HeadOfLine> Map::HeadOf(std::size_t written, Clock::time_point now) const {
    if (written >= Count(published_.load())) {
        return std::nullopt;
    }
    const Slot& slot = SlotAt(written);
    if (slot.ticket.load() != Ticket(written, kRunning)) {
        return std::nullopt;
    }
    const Clock::rep limit = slot.limit.load();
    const Clock::time_point started{Clock::duration(slot.started.load())};
    return HeadOfLine{now - started,
                      limit == kUnknown ? settings_.pendingTimeLimit : Clock::duration(limit)};
}

// Counts the head 0 and puts a fresh worker in place of the one stuck in it,
// with the rest of the stuck one's batch.
void Map::GiveUp(std::size_t written, const HeadOfLine&) {
    Slot& slot = SlotAt(written);
    std::uint64_t running = Ticket(written, kRunning);
    Worker* stuck = slot.worker.load();
    if (!slot.ticket.compare_exchange_strong(running, Ticket(written, kAbandoned))) {
        return;  // it came back just now
    }
    stuck->givenUp.store(true);
    ++abandoned_;
    try {
        StartWorker({written + 1, stuck->batchEnd.load()});
    } catch (const std::system_error&) {
        // The other workers go on.
    }
}

void Map::Direct(std::string_view path) {
    if (output_.Failed()) {
        return;
    }
    output_.Write(path, Measure(std::filesystem::path(std::string(path))));
    ++paths_;
    const auto now = Clock::now();
    if (now - lastPause_ >= kWriterLook) {
        lastPause_ = now;
        output_.Pause(paths_, paths_, false, false, std::nullopt);
    }
}

}  // namespace

OrderedMapResult RunOrderedMap(const std::function<void(PathSink&)>& produce,
                               const MeasureFunction& measure, OrderedMapSettings settings,
                               OrderedOutput& output) {
    settings.jobs = std::max(1u, settings.jobs);
    const auto map = std::make_shared<Map>(measure, std::move(settings), output);
    return map->Run(produce);
}

}  // namespace kelvaron
