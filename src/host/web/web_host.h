#pragma once
// The browser host: what a live machine hands to the page. The page reads the frame, the
// sound ring and the trace straight from the program's memory, which every thread of the
// page shares; the layout of Shared is the page's contract (see page/vostrel_host.js).

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "host/steering/fill_steering.h"
#include "platform/clock.h"
#include "platform/sinks.h"

namespace platform {
class Machine;
}

namespace web {

constexpr std::uint32_t kCardRateHz = 30'870;
constexpr std::uint32_t kRingFrames = 1u << 14;  // half a second of stereo at the card's rate

struct Shared {
  // The newest frame: seq is odd while it is being written; picture counts the frames
  // that differ from the one before, so the page draws only those.
  std::atomic<std::uint32_t> frame_seq{0};
  std::atomic<std::uint32_t> picture{0};
  std::atomic<double> frame_ms{0};
  std::uint8_t rgb[platform::kFrameBytes * 3] = {};
  // The sound on its way to the page's audio thread: positions count frames and wrap.
  std::atomic<std::uint32_t> ring_write{0};
  std::atomic<std::uint32_t> ring_read{0};
  std::atomic<std::uint32_t> ring_dropped{0};  // frames that found the ring full
  std::uint32_t ring_frames = kRingFrames;
  std::int16_t ring[kRingFrames * 2] = {};
  // Set by the page: 0 while its speaker is not yet taking sound, 1 once its audio thread
  // takes it, 2 where there is no sound and the page takes it away unheard.
  std::atomic<std::uint32_t> speaker{0};
  std::atomic<std::uint32_t> ring_dry{0};  // the times the audio thread found the ring empty
  // Set by the audio thread at each take once it has begun to play: the frames its clock
  // has run (silence too), stored last, and what the ring held then.
  std::atomic<std::uint32_t> speaker_fill{0};
  std::atomic<std::uint32_t> speaker_clock{0};
  // Set by the audio thread as the ring fills again after running dry: how many frames of
  // silence that took, and how many such stretches have ended.
  std::atomic<std::uint32_t> dry_frames{0};
  std::atomic<std::uint32_t> dry_ended{0};
  // The pace's correction now, in millionths, for the page to show.
  std::atomic<std::int32_t> steer_ppm{0};
};

// Holds the clocks until the page's speaker takes sound (or says there is none), at most
// 10 s, so that the card's first frames are heard and none find the ring full.
void wait_for_speaker();

Shared& shared();

// The clock both pages' machines are paced to: the steady clock, run up to 0.2 % faster or
// slower so that the ring stays at the level it settled at, brought within 24 to 28 ms.
// The audio output runs on a clock of its own (the sound card's crystal, or a sound
// server's); without this, the ring would slowly fill (the sound ever later behind the
// picture, then lost) or empty (dropouts) over a long show.
class SteeredClock {
 public:
  SteeredClock();
  // In ns, on a clock that never goes back.
  platform::Nanos now() const;
  // Takes what the audio thread saw at its latest take, if anything new; from the pacing
  // thread as it hands sound over.
  void follow();

 private:
  mutable std::mutex lock_;
  platform::Nanos steady_at_ = 0;   // where the present rate began, on the steady clock
  platform::Nanos steered_at_ = 0;  // and on this clock
  double rate_ = 1;
  std::uint32_t seen_clock_ = 0;
  bool seen_ = false;
  double watched_ = 0;  // frames the output has played since the steering began
  bool settled_ = false;
  double shift_ = 0;  // frames the level is held above (or below) where it settled
  platform::FillSteering steering_;
};

SteeredClock& steered_clock();

// Each retrace's frame through its colour table, with its time on the modelled clock.
class FrameOut final : public platform::VideoSink {
 public:
  void on_retrace(platform::Nanos t, const platform::Frame& frame, const platform::Palette& palette) override;

 private:
  platform::Frame last_frame_{};
  platform::Palette last_palette_{};
  bool any_ = false;
};

class TraceLog;

// The card's sound into the ring; what does not fit is counted, never waited for. Each
// hand-over steers the pace (steered_clock()). Given a machine and a trace log, the trace
// says when the page first took sound, each stretch the ring ran dry (once it is over,
// with its length) and each time it overflowed, as the desktop's does.
class RingOut final : public platform::AudioSink {
 public:
  RingOut() = default;
  RingOut(platform::Machine& machine, TraceLog& log);
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override;

 private:
  void tell(std::uint32_t read, std::uint32_t fill, std::uint32_t dropped);

  platform::Machine* machine_ = nullptr;
  TraceLog* log_ = nullptr;
  bool started_ = false;
  std::uint32_t dry_told_ = 0;
};

// The machine's events as JSON Lines, as the desktop's trace file writes them, each with
// the wall-clock time beside the modelled one; the page takes them as they come.
class TraceLog {
 public:
  // Follows the machine's trace from now on.
  void attach(platform::Machine& machine);
  void clear();
  // The text from byte offset `from` on.
  std::string since(std::size_t from) const;
  void add(double ms, double wall_ms, std::string_view name, std::initializer_list<pc::TraceField> fields);

 private:
  mutable std::mutex lock_;
  std::string text_;
};

TraceLog& trace_log();

}  // namespace web
