#pragma once
// The live machine's timing threads ask the system for the priority their work needs: a
// wait that ends late is a late picture, a batch of interrupts that starts late is sound
// the device may not get in time. Asked the standard ways, in order: real-time scheduling
// (allowed with CAP_SYS_NICE or an RLIMIT_RTPRIO), a raised priority through SDL (which
// asks RealtimeKit where there is one) when the run has loaded SDL anyway, a lower nice
// value; else the thread stays as it was.

#include <string>

namespace platform {

// How a thread was scheduled, to put it back.
struct ThreadScheduling {
  int policy = 0;
  int rt_priority = 0;
  int nice = 0;
};

// Raises the calling thread; real-time at rt_priority where that is allowed. Returns what
// it got ("SCHED_RR 10", "nice -10") or "" for nothing; before, when given, is how the
// thread was scheduled.
std::string raise_thread_priority(int rt_priority, ThreadScheduling* before);
// The same, with ask_desktop (when given) called for a raised priority where real time is
// not allowed, before the nice value is lowered by hand.
std::string raise_thread_priority_by(int rt_priority, ThreadScheduling* before, void (*ask_desktop)());
// Puts the calling thread back as it was.
void restore_thread_priority(const ThreadScheduling& before);

}  // namespace platform
