#include "host/live/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// The nice value asked for when real time is not allowed: what RealtimeKit grants at most.
constexpr int kRaisedNice = -10;

int own_nice() {
  errno = 0;
  const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return errno == 0 ? n : 0;
}

}  // namespace

std::string raise_thread_priority_by(int rt_priority, ThreadScheduling* before, void (*ask_desktop)()) {
  sched_param param{};
  const int policy = sched_getscheduler(0);
  sched_getparam(0, &param);
  const int nice = own_nice();
  if (before != nullptr) *before = {policy, param.sched_priority, nice};
  // Real time, not handed on to anything the thread starts.
  sched_param want{};
  want.sched_priority = rt_priority;
  if (sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &want) == 0)
    return "SCHED_RR " + std::to_string(rt_priority);
  if (ask_desktop != nullptr) ask_desktop();
  if (own_nice() >= nice) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kRaisedNice);
  const int now = own_nice();
  return now < nice ? "nice " + std::to_string(now) : std::string();
}

void restore_thread_priority(const ThreadScheduling& before) {
  sched_param param{};
  param.sched_priority = before.rt_priority;
  sched_setscheduler(0, before.policy, &param);
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), before.nice);
}

}  // namespace platform
