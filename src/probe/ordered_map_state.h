// The state of the ordered map (ordered_map.h) that its two source files
// share: the producer's and the workers' side in ordered_map.cpp, the
// writer's in ordered_map_writer.cpp. Not for use outside them.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "probe/ordered_map.h"

namespace kelvaron::ordered_map_detail {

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
// Idle workers are woken once a whole batch of paths waits (16 made the
// producer of 10,000 single paths spend a third of its time waking them),
// not for each path or each input path; fewer wait until the producer is about to wait for more
// (PathSink::Flush), a millisecond has passed since the last wake-up, or the
// writer looks (every 0.1 s).
constexpr std::size_t kWakeBatch = 64;
// Paths are handed to the workers in runs of this many, or fewer before the
// producer waits.
constexpr std::size_t kPublishRun = 16;
constexpr Clock::duration kWakeAfter = 1ms;
// Slots in the ring for each worker: its batch in flight and several more
// behind it, so that while the batch holding the head of the output is still
// measured (a slow file, the first one that loads FFmpeg), the producer can go
// on adding paths and the other workers on measuring them. With one batch a
// worker, all of them sat idle waiting for the writer.
constexpr std::size_t kSlotsPerWorker = 8 * kLargestBatch;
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
          slots_(std::max<std::size_t>(1024, std::size_t{settings_.jobs} * kSlotsPerWorker)) {
        for (Slot& slot : slots_) {
            // From the map's own bytes: the vector makes its slots with none.
            std::destroy_at(&slot.path);
            std::construct_at(&slot.path, &pathBytes_);
        }
    }

    OrderedMapResult Run(const std::function<void(PathSink&)>& produce);

    void Add(std::string_view path, KnownKind kind) override;
    void BeginInput() override;
    void BeforeLook() override;
    void EndInput() override;
    void Flush() override;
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
        std::pmr::string path;
        KnownKind kind = KnownKind::kUnknown;
        bool endOfInput = false;
        Measurement measured;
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
    void AddSlot(std::string_view path, KnownKind kind, bool endOfInput);
    void Publish();
    void WakeWorkers(bool all);
    void WakeIdle(bool all);
    std::optional<std::pair<std::size_t, std::size_t>> Claim(std::size_t wanted);
    void Work(Worker& self, std::pair<std::size_t, std::size_t> first);
    bool MeasureBatch(Worker& self, std::size_t begin, std::size_t end, Clock::duration& perPath);
    Measurement Measure(const std::filesystem::path& path, KnownKind kind) const;
    bool Writable(std::size_t written) const;
    void Write();
    void WriteSlot(std::size_t index);
    void Look(std::size_t written);
    std::optional<HeadOfLine> HeadOf(std::size_t written, Clock::time_point now) const;
    void GiveUp(std::size_t written, const HeadOfLine& head);
    void Direct(std::string_view path, KnownKind kind);

    const MeasureFunction measure_;  // a copy: a worker left behind may outlive the caller's
    const OrderedMapSettings settings_;
    OrderedOutput& output_;

    // The slots' paths, allocated on the producer alone and freed at once
    // with the map: freeing the ring's thousands of strings one by one took
    // half a millisecond at the end of every run. A slot's string grows in
    // place or to twice its size, so what a long run leaves unused stays
    // within a few times the longest path a slot held.
    std::pmr::monotonic_buffer_resource pathBytes_;
    std::vector<Slot> slots_;
    std::size_t added_ = 0;  // the producer's own count of slots
    std::size_t paths_ = 0;  // and of paths
    std::size_t lastWake_ = 0;
    std::size_t publishedSeen_ = 0;  // added_ when last published
    std::size_t writtenSeen_ = 0;    // written_ when last read
    Clock::time_point lastWakeTime_{};
    std::atomic<std::size_t> published_{0};  // added_ as the others see it, | kWalkDone
    std::atomic<std::size_t> claimed_{0};    // the next index a worker takes
    std::atomic<std::size_t> written_{0};
    std::atomic<std::size_t> inputsBegun_{0};
    std::atomic<bool> failed_{false};

    // Idle workers wait for a change of this count, which goes up whenever
    // they are woken (a futex, with no lock that the producer and the
    // workers would queue on; a mutex here made the producer wait for
    // workers going to sleep, and them for each other, so that on all cores
    // half the workers' time went in waiting for paths). Not std::atomic's
    // wait: libstdc++ spins in sched_yield before it sleeps, and each wake-up
    // that finds no path then costs a core several yields.
    std::atomic<std::uint32_t> workersWoken_{0};
    std::atomic<unsigned> idleWorkers_{0};

    // Waiting of the writer and of the producer, for the rare moments when
    // one has nothing to do. Each side tells that it waits, so the busy side
    // takes the lock only then.
    std::mutex mutex_;
    std::condition_variable resultReady_;  // the writer
    std::condition_variable roomFreed_;    // the producer, on a full ring
    std::atomic<std::size_t> writerWaitingFor_{kNone};
    std::atomic<bool> producerWaiting_{false};

    std::mutex workersMutex_;
    std::deque<Worker> workers_;  // stable addresses: each worker keeps its own
    unsigned started_ = 0;        // the producer's count of the workers it started
    std::thread writer_;

    // The writer's alone.
    std::size_t inputsEnded_ = 0;
    std::size_t abandoned_ = 0;
    Clock::time_point lastPause_{};
};

}  // namespace kelvaron::ordered_map_detail
