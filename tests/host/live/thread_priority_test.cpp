#include "host/live/thread_priority.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace platform {
namespace {

struct Seen {
  int policy = -1;
  int nice = 0;
};

Seen scheduling_now() {
  return {sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))};
}

// Whatever the system allows (real time as root, perhaps a nice value, perhaps nothing),
// what is said is what the thread got, and putting it back leaves the thread as it was.
TEST(ThreadPriority, SaysWhatItGotAndPutsTheThreadBack) {
  std::thread([] {
    const Seen start = scheduling_now();
    ThreadScheduling before{};
    const std::string got = raise_thread_priority(5, &before);
    const Seen raised = scheduling_now();
    if (got == "SCHED_RR 5") {
      EXPECT_EQ(raised.policy, SCHED_RR);
      sched_param param{};
      sched_getparam(0, &param);
      EXPECT_EQ(param.sched_priority, 5);
    } else if (got.rfind("nice ", 0) == 0) {
      EXPECT_EQ(raised.policy, start.policy);
      EXPECT_EQ("nice " + std::to_string(raised.nice), got);
      EXPECT_LT(raised.nice, start.nice);
    } else {
      EXPECT_EQ(got, "");
      EXPECT_EQ(raised.policy, start.policy);
      EXPECT_EQ(raised.nice, start.nice);
    }
    restore_thread_priority(before);
    const Seen after = scheduling_now();
    EXPECT_EQ(after.policy, start.policy) << got;
    EXPECT_EQ(after.nice, start.nice) << got;
  }).join();
}

}  // namespace
}  // namespace platform
