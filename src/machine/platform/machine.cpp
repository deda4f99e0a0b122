#include "platform/machine.h"

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/devices/gf1_card.h"

namespace platform {
namespace {

Machine* g_current = nullptr;
thread_local int t_interrupt_depth = 0;
thread_local bool t_interrupts_off = false;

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

Machine::Machine(RunMode mode)
    : mode_(mode),
      live_start_(std::chrono::steady_clock::now()),
      vga_(*this, bus_),
      timer_(*this, bus_),
      card_(std::make_unique<Gf1Card>(audio_out_, bus_, gf1_base_from_ultrasnd(dos_.getenv("ULTRASND")))) {
  audio_source_ = card_.get();
  dos_.set_break_check([this] { return break_requested(); });
  if (mode_ == RunMode::Live) break_sem_ready_ = sem_init(&break_sem_, 0, 0) == 0;
}

Machine::~Machine() {
  // A program ended with interrupts masked must not leave this thread masked for the next.
  if (t_interrupts_off) {
    t_interrupts_off = false;
    if (mode_ == RunMode::Live) lock_.unlock();
  }
  stop_live();
  if (front_end_ != nullptr) front_end_->set_quit_handler(nullptr);
  dos_.close_all();
  if (break_sem_ready_) sem_destroy(&break_sem_);
  if (g_current == this) g_current = previous_current_;
}

void Machine::request_break() {
  break_requested_.store(true);
  if (break_sem_ready_) sem_post(&break_sem_);
}

void Machine::set_front_end(FrontEnd* front_end) {
  if (front_end_ != nullptr) front_end_->set_quit_handler(nullptr);
  front_end_ = front_end;
  if (front_end_ != nullptr) front_end_->set_quit_handler([this] { request_break(); });
}

void Machine::place_card_from_environment() {
  locked([&] { card_->place_at(gf1_base_from_ultrasnd(dos_.getenv("ULTRASND"))); });
}

Machine& Machine::current() {
  assert(g_current != nullptr);
  return *g_current;
}

MachineScope::MachineScope(Machine& m) : previous_(g_current) {
  m.previous_current_ = g_current;
  g_current = &m;
}

MachineScope::~MachineScope() { g_current = previous_; }

Nanos Machine::wall_now() const {
  if (mode_ == RunMode::Offline) return now_;
  if (!clocks_started_.load()) return 0;
  if (wall_source_) return wall_source_() - wall_origin_;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - live_start_).count();
}

std::chrono::steady_clock::time_point Machine::steady_at(Nanos t) const {
  if (!wall_source_) return live_start_ + std::chrono::nanoseconds(t);
  // Another clock runs at nearly the steady clock's pace: what is left of the wait is
  // slept on the steady clock, and a wait that wakes a little early sleeps the rest.
  return std::chrono::steady_clock::now() + std::chrono::nanoseconds(std::max<Nanos>(0, t - wall_now()));
}

void Machine::sleep_until_wall(Nanos t) const {
  // A long sleep ends with a short one: on a busy machine the scheduler wakes a thread
  // that has slept long later than one that has just run.
  const Nanos left = t - wall_now();
  if (left > 2 * kFinalSleep) sleep_until_steady(steady_at(t - kFinalSleep));
  while (wall_source_ && !break_requested() && wall_now() < t) sleep_until_steady(steady_at(t));
  if (!wall_source_) sleep_until_steady(steady_at(t));
}

void Machine::sleep_until_steady(std::chrono::steady_clock::time_point end) const {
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
  while (!break_requested() && std::chrono::steady_clock::now() < end) {
#ifdef __EMSCRIPTEN__
    if (sem_timedwait(&break_sem_, &when) != 0 && errno == ETIMEDOUT) return;
#else
    if (sem_clockwait(&break_sem_, CLOCK_MONOTONIC, &when) != 0 && errno == ETIMEDOUT) return;
#endif
  }
}

bool Machine::in_interrupt() const { return t_interrupt_depth > 0; }

void Machine::interrupts_disable() {
  if (in_interrupt() || t_interrupts_off) return;
  if (mode_ == RunMode::Live) {
    lock_.lock();
    catch_up_locked();
  }
  t_interrupts_off = true;
}

void Machine::interrupts_enable() {
  if (in_interrupt() || !t_interrupts_off) return;
  t_interrupts_off = false;
  if (mode_ == RunMode::Live) {
    lock_.unlock();
  } else {
    run_interrupts_locked(irq_time_);  // a pending interrupt is taken at once
  }
}

bool Machine::interrupts_disabled() const { return t_interrupts_off || in_interrupt(); }

void Machine::advance_interrupts_to(Nanos t) {
  // Offline this runs on the foreground with its interrupts off only if the program
  // waits with them off, which would hang real hardware too: the interrupts then wait.
  if (t_interrupts_off && mode_ == RunMode::Offline) {
    irq_time_ = std::max(irq_time_, t);
    hand_over_sound_locked();
    return;
  }
  std::unique_lock<std::mutex> g(lock_, std::defer_lock);
  if (mode_ == RunMode::Live) g.lock();
  run_interrupts_locked(t);
  hand_over_sound_locked();
}

void Machine::hand_over_sound_locked() {
  if (audio_source_ != nullptr) audio_source_->render_until(irq_time_);
}

void Machine::catch_up_locked() {
  // Live, the interrupt domain may stand up to a batch behind the foreground; what the
  // foreground does to the devices takes effect at its own instant, as offline.
  if (mode_ == RunMode::Live && clocks_started_.load() && irq_time_ < now_) run_interrupts_locked(now_);
}

void Machine::run_interrupts_locked(Nanos t) {
  // What fell due while the foreground kept interrupts masked comes now, once.
  if (timer_.next_interrupt() < irq_time_) timer_.hold_one_missed(irq_time_);
  while (true) {
    const Nanos irq = timer_.next_interrupt();
    const Nanos stop = std::min(irq, t);
    // The sound is made in long blocks: when the card is changed or read, or handed over.
    if (audio_source_ != nullptr) audio_source_->advance_to(stop);
    irq_time_ = std::max(irq_time_, stop);
    if (irq > t) break;
    ++t_interrupt_depth;
    timer_.fire();
    --t_interrupt_depth;
  }
}

void Machine::add_snapshot(Snapshot s) {
  auto pos = std::upper_bound(snapshots_.begin(), snapshots_.end(), s.at,
                              [](Nanos at, const Snapshot& x) { return at < x.at; });
  snapshots_.insert(pos, std::move(s));
}

void Machine::flush_snapshots() {
  for (auto& s : snapshots_) s.take(vga_.frame(), vga_.palette());
  snapshots_.clear();
}

void Machine::run_retrace(Nanos t, bool present) {
  for (VideoSink* s : video_sinks_) s->on_retrace(t, vga_.frame(), vga_.palette());
  if (front_end_ != nullptr) {
    if (present) front_end_->present(vga_.frame(), vga_.palette());
    if (mode_ == RunMode::Offline && front_end_->poll_quit()) request_break();
  }
}

bool Machine::picture_changed() const {
  return shown_frame_ == nullptr || *shown_frame_ != vga_.frame() || shown_palette_ != vga_.palette();
}

void Machine::advance_video_to(Nanos t) {
  // Nothing but the foreground changes the picture, and it does not while it waits: live,
  // only the first retrace of a wait can show something new, and only then is there
  // anything to wake up for.
  bool fresh = mode_ == RunMode::Live && front_end_ != nullptr && picture_changed();
  while (true) {
    const Nanos retrace = event_time(next_retrace_, kVgaFramePeriod);
    const Nanos snap = snapshots_.empty() ? t + 1 : snapshots_.front().at;
    if (retrace > t && snap > t) break;
    if (snap <= retrace) {
      // The frame as it stands at the snapshot's time.
      snapshots_.front().take(vga_.frame(), vga_.palette());
      snapshots_.erase(snapshots_.begin());
      continue;
    }
    if (mode_ == RunMode::Live) {
      if (fresh) {
        sleep_until_wall(retrace);
        if (break_requested()) throw ProgramExit{kBreakExitCode};
        if (shown_frame_ == nullptr) shown_frame_ = std::make_unique<Frame>();
        *shown_frame_ = vga_.frame();
        shown_palette_ = vga_.palette();
      }
      run_retrace(retrace, fresh);
      fresh = false;
    } else {
      run_retrace(retrace, true);
    }
    ++next_retrace_;
  }
}

void Machine::wait_until(Nanos t) {
  if (mode_ == RunMode::Live && live_armed_ && !clocks_started_.load()) start_clocks();
  if (t > now_ && mode_ == RunMode::Offline) {
    // A picture at a time, so that a break ends a long wait at its next retrace, where
    // the recording stops, rather than at the wait's end.
    while (now_ < t) {
      const Nanos step = std::min(t, event_time(next_retrace_, kVgaFramePeriod));
      advance_interrupts_to(step);
      advance_video_to(step);
      now_ = step;
      if (now_ < t) check_break();
    }
  } else if (t > now_) {
    advance_video_to(t);
    if (mode_ == RunMode::Live) {
      sleep_until_wall(t);
      if (break_requested()) throw ProgramExit{kBreakExitCode};
    }
    now_ = t;
  }
  if (progress_ && mode_ == RunMode::Offline) show_progress(t);
  check_break();
}

void Machine::check_break() {
  if (front_end_ != nullptr && mode_ == RunMode::Offline && front_end_->poll_quit()) request_break();
  if (break_requested()) throw ProgramExit{kBreakExitCode};
}

void Machine::show_progress(Nanos t) {
  const auto wall = std::chrono::steady_clock::now();
  if (wall - last_progress_ < std::chrono::milliseconds(200)) return;
  last_progress_ = wall;
  char text[48];
  std::snprintf(text, sizeof text, "%7.1f s of the show", nanos_to_ms(t) / 1000.0);
  console::progress(text);
}

void Machine::start_live() {
  if (mode_ != RunMode::Live || live_armed_) return;
  live_armed_ = true;
  trace_.set_wall_clock([this] { return nanos_to_ms(wall_now()); });
}

void Machine::start_clocks() {
  // Time starts at the program's first wait, on both clocks: what it does before (the
  // mode set, loading the music) happens at instant 0, as it does offline.
  if (clock_start_gate_) clock_start_gate_();
  raise_priority(LiveThread::Foreground);
  live_start_ = std::chrono::steady_clock::now();
  if (wall_source_) wall_origin_ = wall_source_() - wall_source_lead_;
  irq_time_ = now_;
  clocks_started_.store(true);
  live_running_.store(true);
  pacer_ = std::thread([this] { run_pacer(); });
}

void Machine::run_pacer() {
#ifndef __EMSCRIPTEN__
  pthread_setname_np(pthread_self(), "vostrel-pacer");
#endif
  raise_priority(LiveThread::Pacer);
  // The interrupt domain catches up with the wall clock a batch at a time; in between the
  // thread sleeps on one timed wait, which stopping cuts short.
  std::unique_lock g(pacer_mutex_);
  Nanos done = 0;
  while (live_running_.load()) {
    g.unlock();
    const Nanos wall = wall_now();
    // The machine's lock a millisecond at a time: a thread preempted while it holds the
    // lock on a busy machine keeps the foreground waiting no longer than that takes.
    while (done < wall) {
      done = std::min(done + kNanosPerMs, wall);
      const std::lock_guard machine(lock_);
      run_interrupts_locked(done);
      // The sound goes to the device once a wake-up, in one block.
      if (done == wall) hand_over_sound_locked();
    }
    g.lock();
    pacer_wake_.wait_until(g, next_pacer_wake(wall), [this] { return !live_running_.load(); });
  }
}

std::chrono::steady_clock::time_point Machine::next_pacer_wake(Nanos wall) const {
  const auto batch = steady_at((wall / kPacingBatch + 1) * kPacingBatch);
  if (!pacer_schedule_) return batch;
  const auto now = std::chrono::steady_clock::now();
  const auto due = pacer_schedule_(now);
  if (due <= now) return batch;
  return std::min(due, now + std::chrono::nanoseconds(kLongestPacerSleep));
}

void Machine::stop_live() {
  {
    const std::lock_guard g(pacer_mutex_);
    if (!live_running_.exchange(false)) return;
  }
  pacer_wake_.notify_all();
  if (pacer_.joinable()) pacer_.join();
  if (foreground_raised_ && restore_foreground_) restore_foreground_();
  foreground_raised_ = false;
}

void Machine::raise_priority(LiveThread thread) {
  if (!raise_priority_) return;
  const std::string got = raise_priority_(thread);
  if (thread == LiveThread::Foreground) foreground_raised_ = true;
  if (got.empty()) return;
  // Said in the trace, at the thread's own time.
  locked([&] {
    trace_.event(nanos_to_ms(thread == LiveThread::Pacer ? irq_time_ : now_), "thread",
                 {{"thread", thread == LiveThread::Pacer ? "pacer" : "foreground"}, {"priority", got}});
  });
}

}  // namespace platform
