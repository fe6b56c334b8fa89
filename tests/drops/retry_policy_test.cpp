#include "drops/retry_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaron {
namespace {

using namespace std::chrono_literals;
using Clock = RetryPolicy::Clock;

// What helpers do in a sequence, one letter a step, each helper started when
// the previous one ended (or at the start):
//   a  a length record      h  a heartbeat        e  the end of a dropped path
//   |  the helper ends now  w  5 s pass (the silence limit of these tests)
//   W  25 s pass (hung on a file: heartbeats, no record)
// Each helper's start and each outcome are written down:
//   "A0.0" a start on all cores from dropped path 0, skipping 0 of its paths,
//   "1" in place of "A" one file at a time; "r" resumed, "z" a file measures
//   0, "g" the rest of a path given up; "done" once every path is done.
std::string Replay(std::size_t paths, std::string_view steps) {
    RetryPolicy policy(paths, 5s);
    Clock::time_point now{};
    std::string log;
    const auto start = [&] {
        const RetryPolicy::Launch next = policy.Next();
        log += (next.oneFileAtATime ? "1" : "A") + std::to_string(next.firstPath) + "." +
               std::to_string(next.skip) + " ";
        policy.Started(now);
    };
    start();
    for (const char step : steps) {
        switch (step) {
            case 'a':
                policy.Heard();
                policy.Accounted();
                break;
            case 'h':
                policy.Heard();
                break;
            case 'e':
                policy.Heard();
                policy.PathEnded();
                break;
            case 'w':
                now += 5s;
                break;
            case 'W':
                now += 25s;
                break;
            case '|':
                switch (policy.HelperEnded(now)) {
                    case RetryPolicy::Outcome::Resume:
                        log += "r ";
                        break;
                    case RetryPolicy::Outcome::FileMeasuresZero:
                        log += "z ";
                        break;
                    case RetryPolicy::Outcome::PathGivenUp:
                        log += "g ";
                        break;
                }
                if (!policy.Done()) {
                    start();
                }
                break;
        }
        if (policy.Done()) {
            return log + "done";
        }
    }
    return log;
}

TEST(RetryPolicy, SequencesOfCrashesHangsAndSilence) {
    const struct {
        const char* what;
        std::size_t paths;
        const char* steps;
        const char* log;
    } cases[] = {
        {"every path measured by one helper", 2, "aaeae", "A0.0 done"},
        {"a crash after two records resumes after them, one file at a time, and the file that "
         "ends that helper too measures 0",
         1, "aa||ae", "A0.0 r 10.2 z A0.3 done"},
        {"a helper that measures on after the resume goes on one file at a time", 1, "a|a|ae",
         "A0.0 r 10.1 r 10.2 done"},
        {"a crash right at the start of a dropped path", 2, "ae||ae", "A0.0 r 11.0 z A1.1 done"},
        {"the end of a path is progress too", 3, "ae|e|e", "A0.0 r 11.0 r 12.0 done"},
        {"a crash before any record: first one file at a time, which names the file", 1, "||ae",
         "A0.0 r 10.0 z A0.1 done"},
        {"helpers that end with nothing measured give a dropped path up after four, and the "
         "drop goes on with the next path",
         2, "||||e", "A0.0 r 10.0 z A0.1 r 10.1 g A1.0 done"},
        {"the count of helpers without progress starts again after a record", 1, "|||a|||||",
         "A0.0 r 10.0 z A0.1 r 10.1 r 10.2 z A0.3 r 10.3 z A0.4 g done"},
        {"hung on heartbeats alone, a path costs four helpers", 1, "hW|hW|hW|hW|",
         "A0.0 r 10.0 z A0.1 r 10.1 g done"},
        {"helpers that never answer cost a path at most 15 s: three of 5 s", 2, "w|w|w|e",
         "A0.0 r 10.0 z A0.1 g A1.0 done"},
        {"a heartbeat is an answer: such a helper costs nothing of those 15 s", 1, "hw|hw|hw|hw|",
         "A0.0 r 10.0 z A0.1 r 10.1 g done"},
        {"the silent time is counted over the whole path, records between or not", 1, "w|aw|w|w|",
         "A0.0 r 10.0 r 10.1 z A0.2 g done"},
        {"the silent time starts again on the next path", 2, "w|w|ew|w|e",
         "A0.0 r 10.0 z A0.1 r 11.0 z A1.1 done"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Replay(c.paths, c.steps), c.log) << c.what;
    }
}

TEST(RetryPolicy, AnEmptyDropIsDoneAtOnce) { EXPECT_TRUE(RetryPolicy(0, 5s).Done()); }

}  // namespace
}  // namespace kelvaron
