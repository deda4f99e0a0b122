#pragma once
// The modelled PC. One Machine owns the clock, the port bus and the devices behind it;
// the system's code reaches it only through the free functions of platform/pc.h.
//
// Time runs in two domains that share one clock. The foreground (the program's pauses
// and retrace waits, the retraces and snapshots) runs on the modelled clock in both
// modes: its own work takes no time, only its waits do. Offline, a wait advances the
// interrupt domain (the timer interrupt and the sound card's output) exactly to its end.
// Live, the machine is run at real time by a driver of the host's (LivePacing, below): it
// keeps the interrupt domain at the wall clock from a thread of its own, and the
// foreground's waits sleep on it, until the next retrace that shows a changed picture or
// the wait's end.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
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

// Live, what keeps the machine at real time (host/live/live_driver.h): the wall clock, the
// sleeps, the thread that keeps the interrupt domain at the wall clock. The machine calls
// it on the foreground.
class LivePacing {
 public:
  virtual ~LivePacing() = default;
  // At the program's first wait, with the interrupt domain at the foreground's present.
  virtual void start_clocks() = 0;
  // The wall clock since the clocks started; 0 before.
  virtual Nanos wall_now() const = 0;
  // Sleeps until the wall clock reaches t, or wake() is called.
  virtual void sleep_until_wall(Nanos t) = 0;
  // A break was asked for: a sleep ends. Safe in a signal handler.
  virtual void wake() = 0;

 protected:
  LivePacing() = default;
  LivePacing(const LivePacing&) = default;
  LivePacing& operator=(const LivePacing&) = default;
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
  // Live: the wall clock since the clocks started (0 without a driver). Offline: the
  // modelled clock.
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
  // sinks (offline: called by wait_until, a retrace at a time).
  void advance_interrupts_to(Nanos t);
  // Live, from the driver's pacing thread: timer interrupts up to t under the machine's
  // lock, and the sound up to there to the sinks when asked.
  void run_interrupts_to(Nanos t, bool hand_over_sound);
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

  // Live: the driver that keeps the machine at real time, or none (nullptr), when the
  // waits do not sleep. Set before the program runs; the clocks start at its first wait.
  void set_pacing(LivePacing* pacing) { pacing_.store(pacing); }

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
  void sleep_until_wall(Nanos t) const;
  bool picture_changed() const;
  void start_clocks();
  void show_progress(Nanos t);

  RunMode mode_;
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
  std::atomic<LivePacing*> pacing_{nullptr};

  // Live: what the front end was last given, so that a still picture is handed over once.
  std::unique_ptr<Frame> shown_frame_;
  Palette shown_palette_{};
  std::atomic<bool> clocks_started_{false};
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
