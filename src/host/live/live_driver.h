#pragma once
// Runs a live machine at real time. The machine models; this keeps it at the wall clock:
// the clocks start at the program's first wait (once the sound device plays, where a gate
// says so), a pacing thread keeps the interrupt domain at the wall clock, a batch of
// interrupts at a time or once a sound device's take, and the foreground's waits sleep
// until the wall clock reaches their end, or return at once when that has passed, so
// lateness never adds up. Every thread sleeps on one timed wait until it has work. The
// timing threads ask for the priority they need as they start.

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/machine.h"

namespace platform {

// The live machine's threads whose timing matters.
enum class LiveThread : std::uint8_t { Foreground, Pacer };

class LiveDriver final : public LivePacing {
 public:
  explicit LiveDriver(Machine& machine);
  ~LiveDriver() override;
  LiveDriver(const LiveDriver&) = delete;
  LiveDriver& operator=(const LiveDriver&) = delete;

  // Arms the clocks, which start at the program's first wait (a live machine only), and
  // stops the pacing thread (the foreground's priority given back).
  void start();
  void stop();

  // Runs once just before the clocks start (waiting for the sound device to play).
  void set_clock_start_gate(std::function<void()> gate) { clock_start_gate_ = std::move(gate); }
  // The clock the machine is paced to instead of the steady clock, in ns (the sound
  // device's, where there is no picture to keep in step); the machine runs lead ahead of it.
  void set_wall_clock_source(std::function<Nanos()> source, Nanos lead) {
    wall_source_ = std::move(source);
    wall_source_lead_ = lead;
  }
  // When the sound made so far is next needed (the sound device's next take, less what the
  // pacing thread may be late by), given the steady clock's now; a moment not after now when
  // that is not known. The pacing thread then wakes once a take, just before it, instead of
  // a batch at a time.
  using PacerSchedule = std::function<std::chrono::steady_clock::time_point(std::chrono::steady_clock::time_point)>;
  void set_pacer_schedule(PacerSchedule due) { pacer_schedule_ = std::move(due); }
  // Asks for the priority a timing thread needs, on that thread (the foreground as the
  // clocks start, the pacing thread as it starts); says what it got, "" for nothing. What
  // the foreground got it gives back when the driver stops.
  using ThreadPriority = std::function<std::string(LiveThread thread)>;
  void set_thread_priority(ThreadPriority raise, std::function<void()> restore_foreground) {
    raise_priority_ = std::move(raise);
    restore_foreground_ = std::move(restore_foreground);
  }

  // What the machine asks of it.
  void start_clocks() override;
  Nanos wall_now() const override;
  void sleep_until_wall(Nanos t) override;
  void wake() override;

 private:
  void sleep_until_steady(std::chrono::steady_clock::time_point end) const;
  // When the wall clock reaches t, on the steady clock.
  std::chrono::steady_clock::time_point steady_at(Nanos t) const;
  void run_pacer();
  std::chrono::steady_clock::time_point next_pacer_wake(Nanos wall) const;
  void raise_priority(LiveThread thread);

  Machine& machine_;
  std::chrono::steady_clock::time_point live_start_;
  bool armed_ = false;
  std::atomic<bool> clocks_started_{false};
  std::atomic<bool> running_{false};
  std::thread pacer_;
  std::mutex pacer_mutex_;
  std::condition_variable pacer_wake_;
  // Posted when a break is asked for (a signal handler may post it): it wakes the
  // foreground's sleep, which is one timed wait on it.
  mutable sem_t break_sem_{};
  bool break_sem_ready_ = false;

  std::function<void()> clock_start_gate_;
  ThreadPriority raise_priority_;
  PacerSchedule pacer_schedule_;
  std::function<void()> restore_foreground_;
  bool foreground_raised_ = false;
  std::function<Nanos()> wall_source_;
  Nanos wall_source_lead_ = 0;
  Nanos wall_origin_ = 0;
};

}  // namespace platform
