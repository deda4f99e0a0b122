#pragma once
// The modelled PC. One Machine owns the clock, the port bus and the devices behind it;
// the system's code reaches it only through the free functions of platform/pc.h.
//
// Time runs in two domains that share one clock. The foreground (the program's pauses
// and retrace waits, the retraces and snapshots) runs on the modelled clock in both
// modes: its own work takes no time, only its waits do. Offline, a wait advances the
// interrupt domain (the timer interrupt and the sound card's output) exactly to its end.
// Live, a pacing thread keeps the interrupt domain at the wall clock, a batch of
// interrupts at a time, and a wait sleeps until the wall clock reaches its end, or returns
// at once when that has passed, so lateness never adds up. Both threads sleep on one timed
// wait each until they have work: the pacing thread until its next batch falls due, the
// foreground until the next retrace that shows a changed picture or its wait's end.

#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/devices/dos.h"
#include "platform/devices/timer.h"
#include "platform/devices/vga.h"
#include "platform/port_bus.h"
#include "platform/sinks.h"
#include "platform/trace.h"

namespace platform {

class Gf1Card;

enum class RunMode : std::uint8_t { Offline, Live };
// The live machine's threads whose timing matters.
enum class LiveThread : std::uint8_t { Foreground, Pacer };

struct Snapshot {
  Nanos at;
  std::function<void(const Frame&, const Palette&)> take;
};

// Hands the sound to every sink, in the order they were added.
class AudioFanout final : public AudioSink {
 public:
  void add(AudioSink* sink) { sinks_.push_back(sink); }
  bool listening() const override { return !sinks_.empty(); }
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override {
    for (AudioSink* s : sinks_) s->on_audio(stereo, rate_hz);
  }

 private:
  std::vector<AudioSink*> sinks_;
};

class Machine final : public DeviceClock {
 public:
  explicit Machine(RunMode mode = RunMode::Offline);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine the system's code talks to; set while a MachineScope lives.
  static Machine& current();

  RunMode mode() const { return mode_; }
  // The foreground's present on the modelled clock.
  Nanos now() const override { return now_; }
  // Live: the wall clock since the run started. Offline: the modelled clock.
  Nanos wall_now() const;

  PortBus& bus() { return bus_; }
  Vga& vga() { return vga_; }
  Timer& timer() { return timer_; }
  Dos& dos() { return dos_; }
  Trace& trace() { return trace_; }
  // The sound card, placed where "ULTRASND" named when the machine was made; it is the
  // machine's audio source.
  Gf1Card& card() { return *card_; }
  // Moves the card to where "ULTRASND" names now (after an environment override).
  void place_card_from_environment();

  // Interrupt masking is the machine's lock. Live, the pacing thread holds it for each
  // interrupt and each stretch of sound; the foreground for each shared-device access.
  void interrupts_disable();
  void interrupts_enable();
  bool interrupts_disabled() const;
  bool in_interrupt() const;
  // Runs f as one indivisible access to the devices the interrupt domain shares.
  template <typename F>
  auto locked(F&& f) {
    if (!needs_lock()) return f();
    std::lock_guard g(lock_);
    catch_up_locked();
    return f();
  }

  // Foreground waits.
  void wait_until(Nanos t) override;
  void pause_ms(std::uint32_t ms) { wait_until(now() + ms_to_nanos(ms)); }

  // Interrupt domain: runs timer interrupts up to t and hands the sound up to t to the
  // sinks (offline: called by wait_until, a retrace at a time; live: by the pacing thread).
  void advance_interrupts_to(Nanos t);
  Nanos interrupt_time() const override { return irq_time_; }
  // The instant a foreground event is stamped with: now(), except live after a break, which
  // cuts the wait it came in short; then the interrupt domain's time, which kept up with the
  // wall clock, is the real instant. Read with the lock held (or the pacing thread stopped).
  Nanos foreground_event_time() const {
    if (mode_ != RunMode::Live || !break_requested()) return now_;
    return std::max(now_, irq_time_);
  }

  void set_audio_source(AudioSource* source) { audio_source_ = source; }
  void add_audio_sink(AudioSink* sink) { audio_out_.add(sink); }
  // Where an audio source's sound goes: to every sink added.
  AudioSink& audio_out() { return audio_out_; }
  void add_video_sink(VideoSink* sink) { video_sinks_.push_back(sink); }
  void set_front_end(FrontEnd* front_end);
  void add_snapshot(Snapshot s);
  // Takes the snapshots not yet reached, from the frame as it stands (at program end).
  void flush_snapshots();

  // Live only: arms the clocks, which start at the program's first wait, and stops the
  // pacing thread.
  void start_live();
  void stop_live();
  // Live: runs once just before the clocks start (waiting for the sound device to play).
  void set_clock_start_gate(std::function<void()> gate) { clock_start_gate_ = std::move(gate); }
  // Live: the clock the machine is paced to instead of the steady clock, in ns (the sound
  // device's, where there is no picture to keep in step); the machine runs lead ahead of it.
  void set_wall_clock_source(std::function<Nanos()> source, Nanos lead) {
    wall_source_ = std::move(source);
    wall_source_lead_ = lead;
  }

  // Live: when the sound made so far is next needed (the sound device's next take, less
  // what the pacing thread may be late by), given the steady clock's now; a moment not after
  // now when that is not known. The pacing thread then wakes once a take, just before it,
  // instead of a batch at a time.
  using PacerSchedule = std::function<std::chrono::steady_clock::time_point(std::chrono::steady_clock::time_point)>;
  void set_pacer_schedule(PacerSchedule due) { pacer_schedule_ = std::move(due); }
  // Live: asks for the priority a timing thread of the machine needs, on that thread (the
  // foreground as the clocks start, the pacing thread as it starts); says what it got, "" for
  // nothing. What the foreground got it gives back when the machine stops.
  using ThreadPriority = std::function<std::string(LiveThread thread)>;
  void set_thread_priority(ThreadPriority raise, std::function<void()> restore_foreground) {
    raise_priority_ = std::move(raise);
    restore_foreground_ = std::move(restore_foreground);
  }

  // Ctrl-C or a closed window: ends the program with 255 at the next file operation or
  // wait, and wakes a wait in progress. Safe in a signal handler.
  void request_break();
  bool break_requested() const { return break_requested_.load(); }
  void check_break();

  void set_progress(bool on) { progress_ = on; }

 private:
  // Not when the foreground already holds the lock by having masked interrupts.
  bool needs_lock() const { return mode_ == RunMode::Live && !interrupts_disabled(); }
  // With the lock held: the interrupt domain brought up to the foreground's present.
  void catch_up_locked();
  void run_interrupts_locked(Nanos t);
  // With the lock held: the sound up to the interrupt domain's time to the sinks.
  void hand_over_sound_locked();
  void advance_video_to(Nanos t);
  void run_retrace(Nanos t, bool present);
  // Sleeps until the wall clock reaches t or a break is asked for.
  void sleep_until_wall(Nanos t) const;
  void sleep_until_steady(std::chrono::steady_clock::time_point end) const;
  // When the wall clock reaches t, on the steady clock.
  std::chrono::steady_clock::time_point steady_at(Nanos t) const;
  void run_pacer();
  void raise_priority(LiveThread thread);
  std::chrono::steady_clock::time_point next_pacer_wake(Nanos wall) const;
  bool picture_changed() const;
  void start_clocks();
  void show_progress(Nanos t);

  RunMode mode_;
  std::chrono::steady_clock::time_point live_start_;
  Nanos now_ = 0;       // the foreground's clock
  Nanos irq_time_ = 0;  // interrupt domain has run up to here
  std::int64_t next_retrace_ = 0;

  PortBus bus_;
  Vga vga_;
  Timer timer_;
  Dos dos_;
  Trace trace_;
  AudioFanout audio_out_;
  std::unique_ptr<Gf1Card> card_;  // after bus_: it unmaps its ports when destroyed

  mutable std::mutex lock_;
  AudioSource* audio_source_ = nullptr;
  std::vector<VideoSink*> video_sinks_;
  FrontEnd* front_end_ = nullptr;
  std::vector<Snapshot> snapshots_;  // kept sorted by time

  std::atomic<bool> break_requested_{false};
  // Posted when a break is asked for (a signal handler may post it): it wakes the
  // foreground's sleep, which is one timed wait on it.
  mutable sem_t break_sem_{};
  bool break_sem_ready_ = false;
  std::atomic<bool> live_running_{false};
  std::mutex pacer_mutex_;
  std::condition_variable pacer_wake_;
  std::function<void()> clock_start_gate_;
  ThreadPriority raise_priority_;
  PacerSchedule pacer_schedule_;
  std::function<void()> restore_foreground_;
  bool foreground_raised_ = false;
  std::function<Nanos()> wall_source_;
  Nanos wall_source_lead_ = 0;
  Nanos wall_origin_ = 0;

  // Live: what the front end was last given, so that a still picture is handed over once.
  std::unique_ptr<Frame> shown_frame_;
  Palette shown_palette_{};
  bool live_armed_ = false;
  std::atomic<bool> clocks_started_{false};
  std::thread pacer_;
  bool progress_ = false;
  std::chrono::steady_clock::time_point last_progress_{};

  Machine* previous_current_ = nullptr;
  friend class MachineScope;
};

// Puts back what a program may have left behind on any way out: the timer at the standard
// rate, every voice of the card stopped, interrupts on, every file closed.
void tidy_after_program(Machine& m);

// Makes a machine the current one for its lifetime.
class MachineScope {
 public:
  explicit MachineScope(Machine& m);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

}  // namespace platform
