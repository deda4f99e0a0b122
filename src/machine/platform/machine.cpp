#include "platform/machine.h"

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
  if (front_end_ != nullptr) front_end_->set_quit_handler(nullptr);
  dos_.close_all();
  if (g_current == this) g_current = previous_current_;
}

void Machine::request_break() {
  break_requested_.store(true);
  if (LivePacing* pacing = pacing_.load()) pacing->wake();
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
  const LivePacing* pacing = pacing_.load();
  return pacing == nullptr ? 0 : pacing->wall_now();
}

void Machine::sleep_until_wall(Nanos t) const {
  if (LivePacing* pacing = pacing_.load()) pacing->sleep_until_wall(t);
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

void Machine::run_interrupts_to(Nanos t, bool hand_over_sound) {
  const std::lock_guard machine(lock_);
  run_interrupts_locked(t);
  if (hand_over_sound) hand_over_sound_locked();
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
  if (mode_ == RunMode::Live && pacing_.load() != nullptr && !clocks_started_.load()) start_clocks();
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

void Machine::start_clocks() {
  // The interrupt domain starts where the foreground stands, and the driver's clocks with it.
  irq_time_ = now_;
  clocks_started_.store(true);
  pacing_.load()->start_clocks();
}

void tidy_after_program(Machine& m) {
  m.locked([&] {
    m.timer().restore_standard_rate();
    m.card().hold_in_reset();
  });
  if (m.interrupts_disabled()) m.interrupts_enable();
  m.dos().close_all();
}

}  // namespace platform
