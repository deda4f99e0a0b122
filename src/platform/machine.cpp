#include "platform/machine.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "platform/console.h"
#include "platform/devices/gf1_card.h"

namespace platform {
namespace {

Machine* g_current = nullptr;
thread_local int t_interrupt_depth = 0;
thread_local bool t_interrupts_off = false;

}  // namespace

Machine::Machine(RunMode mode)
    : mode_(mode),
      live_start_(std::chrono::steady_clock::now()),
      vga_(*this, bus_),
      timer_(*this, bus_),
      card_(std::make_unique<Gf1Card>(audio_out_, bus_, gf1_base_from_ultrasnd(dos_.getenv("ULTRASND")))) {
  audio_source_ = card_.get();
  dos_.set_break_check([this] { return break_requested(); });
}

Machine::~Machine() {
  // A program ended with interrupts masked must not leave this thread masked for the next.
  if (t_interrupts_off) {
    t_interrupts_off = false;
    if (mode_ == RunMode::Live) lock_.unlock();
  }
  stop_live();
  dos_.close_all();
  if (g_current == this) g_current = previous_current_;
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
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - live_start_).count();
}

void Machine::sleep_until_wall(Nanos t) const {
  // A moment already past returns at once: a late wait is not made later.
  std::this_thread::sleep_until(live_start_ + std::chrono::nanoseconds(t));
}

bool Machine::in_interrupt() const { return t_interrupt_depth > 0; }

void Machine::interrupts_disable() {
  if (in_interrupt() || t_interrupts_off) return;
  t_interrupts_off = true;
  if (mode_ == RunMode::Live) lock_.lock();
}

void Machine::interrupts_enable() {
  if (in_interrupt() || !t_interrupts_off) return;
  t_interrupts_off = false;
  if (mode_ == RunMode::Live) {
    lock_.unlock();
  } else {
    advance_interrupts_to(irq_time_);  // a pending interrupt is taken at once
  }
}

bool Machine::interrupts_disabled() const { return t_interrupts_off || in_interrupt(); }

void Machine::advance_interrupts_to(Nanos t) {
  // Offline this runs on the foreground with its interrupts off only if the program
  // waits with them off, which would hang real hardware too: the interrupts then wait.
  if (t_interrupts_off && mode_ == RunMode::Offline) {
    if (audio_source_ != nullptr) audio_source_->render_until(t);
    irq_time_ = std::max(irq_time_, t);
    return;
  }
  std::unique_lock<std::mutex> g(lock_, std::defer_lock);
  if (mode_ == RunMode::Live) g.lock();
  // What fell due while the foreground kept interrupts masked comes now, once.
  if (timer_.next_interrupt() < irq_time_) timer_.hold_one_missed(irq_time_);
  while (true) {
    const Nanos irq = timer_.next_interrupt();
    const Nanos stop = std::min(irq, t);
    if (audio_source_ != nullptr) audio_source_->render_until(stop);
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

void Machine::run_retrace(Nanos t, bool superseded) {
  for (VideoSink* s : video_sinks_) s->on_retrace(t, vga_.frame(), vga_.palette());
  if (front_end_ != nullptr) {
    if (!superseded) front_end_->present(vga_.frame(), vga_.palette());
    if (front_end_->poll_quit()) request_break();
  }
}

void Machine::advance_video_to(Nanos t) {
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
    bool superseded = false;
    if (mode_ == RunMode::Live) {
      sleep_until_wall(retrace);
      // A late wake-up that has already passed the next retrace of this wait hands over
      // only that one: the picture cannot change in between.
      const Nanos next = event_time(next_retrace_ + 1, kVgaFramePeriod);
      superseded = next <= t && next <= wall_now();
    }
    run_retrace(retrace, superseded);
    ++next_retrace_;
    // Live, a long pause still answers a closed window or Ctrl-C within a frame.
    if (mode_ == RunMode::Live && break_requested()) throw ProgramExit{255};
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
    sleep_until_wall(t);
    now_ = t;
  }
  if (progress_ && mode_ == RunMode::Offline) show_progress(t);
  check_break();
}

void Machine::check_break() {
  if (front_end_ != nullptr && mode_ == RunMode::Offline && front_end_->poll_quit()) request_break();
  if (break_requested()) throw ProgramExit{255};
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
  live_start_ = std::chrono::steady_clock::now();
  irq_time_ = now_;
  clocks_started_.store(true);
  live_running_.store(true);
  // The pacing thread keeps the interrupt domain at the wall clock, half a millisecond at a time.
  pacer_ = std::thread([this] {
    while (live_running_.load()) {
      advance_interrupts_to(wall_now());
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
}

void Machine::stop_live() {
  if (!live_running_.exchange(false)) return;
  if (pacer_.joinable()) pacer_.join();
}

}  // namespace platform
