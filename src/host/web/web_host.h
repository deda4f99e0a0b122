#pragma once
// The browser host: what a live machine hands to the page. The page reads the frame, the
// sound ring and the trace straight from the program's memory, which every thread of the
// page shares; the layout of Shared is the page's contract (see page/vostrel_host.js).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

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
};

// Holds the clocks until the page's speaker takes sound (or says there is none), at most
// a few seconds, so that the card's first frames are heard and none find the ring full.
void wait_for_speaker();

Shared& shared();

// Each retrace's frame through its colour table, with its time on the modelled clock.
class FrameOut final : public platform::VideoSink {
 public:
  void on_retrace(platform::Nanos t, const platform::Frame& frame, const platform::Palette& palette) override;

 private:
  platform::Frame last_frame_{};
  platform::Palette last_palette_{};
  bool any_ = false;
};

// The card's sound into the ring; what does not fit is counted, never waited for. Given a
// machine, its trace says when the page first took sound and each time the ring ran dry
// or overflowed, as the desktop's does.
class RingOut final : public platform::AudioSink {
 public:
  explicit RingOut(platform::Machine* machine = nullptr) : machine_(machine) {}
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override;

 private:
  void tell(std::uint32_t read, std::uint32_t fill, std::uint32_t dropped);

  platform::Machine* machine_;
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
