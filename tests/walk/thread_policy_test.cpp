#include <gtest/gtest.h>
#include <sched.h>

#include <fstream>
#include <string>
#include <thread>

#include "walk/thread_policy.h"

namespace kelvaron {
namespace {

// The calling thread's identity as the kernel reports it: user and group
// ids, supplementary groups and every capability set.
std::string Credentials() {
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    std::string identity;
    while (std::getline(status, line)) {
        if (line.starts_with("Uid:") || line.starts_with("Gid:") || line.starts_with("Groups:") ||
            line.starts_with("Cap")) {
            identity += line + "\n";
        }
    }
    return identity;
}

// A copy of its own, the same in every field: what the thread may open or
// signal stays as it was.
TEST(ThreadPolicy, PrivateCredentialsChangeNothingTheThreadMayDo) {
    const std::string before = Credentials();
    ASSERT_NE(before.find("CapEff:"), std::string::npos);
    std::string inThread;
    bool copied = false;
    std::thread([&] {
        copied = UsePrivateCredentials();
        inThread = Credentials();
    }).join();
    EXPECT_TRUE(copied);
    EXPECT_EQ(inThread, before);
    EXPECT_EQ(Credentials(), before);
}

// The policy is the calling thread's: the thread that starts a batch worker
// keeps its own.
TEST(ThreadPolicy, BatchSchedulingHoldsForTheCallingThreadAlone) {
    const int before = ::sched_getscheduler(0);
    int inThread = -1;
    bool set = false;
    std::thread([&] {
        set = UseBatchScheduling();
        inThread = ::sched_getscheduler(0);
    }).join();
    EXPECT_TRUE(set);
    EXPECT_EQ(inThread, SCHED_BATCH);
    EXPECT_EQ(::sched_getscheduler(0), before);
}

}  // namespace
}  // namespace kelvaron
