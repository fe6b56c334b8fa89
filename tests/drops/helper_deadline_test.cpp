/*
 * Replays heartbeats and records on made-up times and checks when HelperDeadline calls the helper
 * hung. The result is the earlier of two times: 5 s after the last sign of life, and a limit for
 * the current measurement. The start or a record restarts both, while a heartbeat without a named
 * limit restarts only the first.
 */
#include "drops/helper_deadline.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kelvaron {
namespace {

using namespace std::chrono_literals;
using Clock = HelperDeadline::Clock;

struct Event {
    enum Kind { Heartbeat, Progress } kind;
    Clock::duration at;                         // after the start
    std::optional<std::chrono::seconds> limit;  // a heartbeat's
};

TEST(HelperDeadline, HungAtSilenceOrAtTheTimeLimitOfTheMeasurementWaitedFor) {
    // Without a named limit the measurement ends 25 s after the last record. A limit of 60 s first
    // named at 1 s moves that to 1 + 60 + 5 = 66 s, and naming 99 s later changes nothing.
    const struct {
        const char* what;
        std::vector<Event> events;
        Clock::duration hungAt;
    } cases[] = {
        {"nothing comes: silent", {}, 5s},
        {"heartbeats alone: the base limit and the margin from the last record",
         {{Event::Heartbeat, 4s, {}}, {Event::Heartbeat, 8s, {}}, {Event::Heartbeat, 24s, {}}},
         25s},
        {"a record starts both again",
         {{Event::Heartbeat, 4s, {}}, {Event::Progress, 7s, {}}, {Event::Heartbeat, 11s, {}}},
         16s},
        {"a record and then silence", {{Event::Progress, 3s, {}}}, 8s},
        {"a large file's limit, from the heartbeat that names it",
         {{Event::Heartbeat, 1s, 60s}, {Event::Heartbeat, 50s, 60s}},
         55s},
        {"later heartbeats do not put it off again, whatever they name",
         {{Event::Heartbeat, 1s, 60s},
          {Event::Heartbeat, 30s, 60s},
          {Event::Heartbeat, 60s, 99s},
          {Event::Heartbeat, 64s, {}}},
         66s},
        {"a limit below the base one shortens nothing",
         {{Event::Heartbeat, 1s, 3s}, {Event::Heartbeat, 5s, {}}},
         10s},
        {"after a record the next named limit counts again",
         {{Event::Heartbeat, 1s, 30s},
          {Event::Progress, 20s, {}},
          {Event::Heartbeat, 21s, 40s},
          {Event::Heartbeat, 63s, {}}},
         66s},
        {"a named limit, then silence", {{Event::Heartbeat, 1s, 60s}}, 6s},
    };
    for (const auto& c : cases) {
        // A fixed time point instead of a clock reading keeps the sums exact, so equality can be
        // tested.
        const Clock::time_point start{};
        HelperDeadline deadline;
        deadline.Started(start);
        for (const Event& e : c.events) {
            if (e.kind == Event::Heartbeat) {
                deadline.Heartbeat(start + e.at, e.limit);
            } else {
                deadline.Progress(start + e.at);
            }
        }
        EXPECT_EQ(deadline.HungAt() - start, c.hungAt) << c.what;
    }
}

}  // namespace
}  // namespace kelvaron
