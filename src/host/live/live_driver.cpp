#include "host/live/live_driver.h"

#include <pthread.h>
#include <semaphore.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/trace.h"

namespace platform {
namespace {

// The pacing thread's batch: the sound of ten milliseconds of interrupts at a time, far
// less than the sound device's ring holds.
constexpr Nanos kPacingBatch = 10 * kNanosPerMs;
// Paced to the sound device's takes, the thread still wakes at least this often: once
// more between two takes of the largest buffer (4,096 frames at the card's rate, 133 ms),
// so that the next take is foreseen from the one the device last made, late or not.
constexpr Nanos kLongestPacerSleep = 100 * kNanosPerMs;
// How a long wait of the foreground ends.
constexpr Nanos kFinalSleep = 15 * kNanosPerMs;

}  // namespace

LiveDriver::LiveDriver(Machine& machine) : machine_(machine), live_start_(std::chrono::steady_clock::now()) {
  if (machine_.mode() == RunMode::Live) break_sem_ready_ = sem_init(&break_sem_, 0, 0) == 0;
}

LiveDriver::~LiveDriver() {
  stop();
  if (armed_) machine_.set_pacing(nullptr);
  if (break_sem_ready_) sem_destroy(&break_sem_);
}

void LiveDriver::start() {
  if (machine_.mode() != RunMode::Live || armed_) return;
  armed_ = true;
  machine_.set_pacing(this);
  machine_.trace().set_wall_clock([m = &machine_] { return nanos_to_ms(m->wall_now()); });
}

void LiveDriver::wake() {
  if (break_sem_ready_) sem_post(&break_sem_);
}

Nanos LiveDriver::wall_now() const {
  if (!clocks_started_.load()) return 0;
  if (wall_source_) return wall_source_() - wall_origin_;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - live_start_).count();
}

std::chrono::steady_clock::time_point LiveDriver::steady_at(Nanos t) const {
  if (!wall_source_) return live_start_ + std::chrono::nanoseconds(t);
  // Another clock runs at nearly the steady clock's pace: what is left of the wait is
  // slept on the steady clock, and a wait that wakes a little early sleeps the rest.
  return std::chrono::steady_clock::now() + std::chrono::nanoseconds(std::max<Nanos>(0, t - wall_now()));
}

void LiveDriver::sleep_until_wall(Nanos t) {
  // A long sleep ends with a short one: on a busy machine the scheduler wakes a thread
  // that has slept long later than one that has just run.
  const Nanos left = t - wall_now();
  if (left > 2 * kFinalSleep) sleep_until_steady(steady_at(t - kFinalSleep));
  while (wall_source_ && !machine_.break_requested() && wall_now() < t) sleep_until_steady(steady_at(t));
  if (!wall_source_) sleep_until_steady(steady_at(t));
}

void LiveDriver::sleep_until_steady(std::chrono::steady_clock::time_point end) const {
  // A moment already past returns at once: a late wait is not made later.
  if (!break_sem_ready_) {
    std::this_thread::sleep_until(end);
    return;
  }
#ifdef __EMSCRIPTEN__
  // The browser's C library waits on the real-time clock only: the deadline, moved there.
  const auto left = end - std::chrono::steady_clock::now();
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>((std::chrono::system_clock::now() + left).time_since_epoch())
          .count();
#else
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
#endif
  const timespec when{static_cast<time_t>(ns / kNanosPerSecond), static_cast<long>(ns % kNanosPerSecond)};
  // The steady clock is the monotonic clock; a break posts the semaphore.
  while (!machine_.break_requested() && std::chrono::steady_clock::now() < end) {
#ifdef __EMSCRIPTEN__
    if (sem_timedwait(&break_sem_, &when) != 0 && errno == ETIMEDOUT) return;
#else
    if (sem_clockwait(&break_sem_, CLOCK_MONOTONIC, &when) != 0 && errno == ETIMEDOUT) return;
#endif
  }
}

void LiveDriver::start_clocks() {
  // Time starts at the program's first wait, on both clocks: what it does before (the
  // mode set, loading the music) happens at instant 0, as it does offline.
  if (clock_start_gate_) clock_start_gate_();
  raise_priority(LiveThread::Foreground);
  live_start_ = std::chrono::steady_clock::now();
  if (wall_source_) wall_origin_ = wall_source_() - wall_source_lead_;
  clocks_started_.store(true);
  running_.store(true);
  pacer_ = std::thread([this] { run_pacer(); });
}

void LiveDriver::run_pacer() {
#ifndef __EMSCRIPTEN__
  pthread_setname_np(pthread_self(), "vostrel-pacer");
#endif
  raise_priority(LiveThread::Pacer);
  // The interrupt domain catches up with the wall clock a batch at a time; in between the
  // thread sleeps on one timed wait, which stopping cuts short.
  std::unique_lock g(pacer_mutex_);
  Nanos done = 0;
  while (running_.load()) {
    g.unlock();
    const Nanos wall = wall_now();
    // The machine's lock a millisecond at a time: a thread preempted while it holds the
    // lock on a busy machine keeps the foreground waiting no longer than that takes.
    while (done < wall) {
      done = std::min(done + kNanosPerMs, wall);
      // The sound goes to the device once a wake-up, in one block.
      machine_.run_interrupts_to(done, done == wall);
    }
    g.lock();
    pacer_wake_.wait_until(g, next_pacer_wake(wall), [this] { return !running_.load(); });
  }
}

std::chrono::steady_clock::time_point LiveDriver::next_pacer_wake(Nanos wall) const {
  const auto batch = steady_at((wall / kPacingBatch + 1) * kPacingBatch);
  if (!pacer_schedule_) return batch;
  const auto now = std::chrono::steady_clock::now();
  const auto due = pacer_schedule_(now);
  if (due <= now) return batch;
  return std::min(due, now + std::chrono::nanoseconds(kLongestPacerSleep));
}

void LiveDriver::stop() {
  {
    const std::lock_guard g(pacer_mutex_);
    if (!running_.exchange(false)) return;
  }
  pacer_wake_.notify_all();
  if (pacer_.joinable()) pacer_.join();
  if (foreground_raised_ && restore_foreground_) restore_foreground_();
  foreground_raised_ = false;
}

void LiveDriver::raise_priority(LiveThread thread) {
  if (!raise_priority_) return;
  const std::string got = raise_priority_(thread);
  if (thread == LiveThread::Foreground) foreground_raised_ = true;
  if (got.empty()) return;
  // Said in the trace, at the thread's own time.
  machine_.locked([&] {
    machine_.trace().event(nanos_to_ms(thread == LiveThread::Pacer ? machine_.interrupt_time() : machine_.now()),
                           "thread",
                           {{"thread", thread == LiveThread::Pacer ? "pacer" : "foreground"}, {"priority", got}});
  });
}

}  // namespace platform
