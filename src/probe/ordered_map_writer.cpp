#include "probe/ordered_map_state.h"

#include <system_error>

// The writer's side of the ordered map: results written in order, pauses,
// giving up on a measurement past its limit.
namespace kelvaron::ordered_map_detail {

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
        output_.Write(slot.path, givenUp ? Measurement() : slot.measured);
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
        if (claimed_.load() < Count(published_.load())) {
            WakeIdle(true);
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

}  // namespace kelvaron::ordered_map_detail
