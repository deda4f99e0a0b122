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

constexpr std::uint32_t kRingFrames = 1u << 14;  // half a second of stereo at the card's rate

struct Shared {
  // The newest frame: seq is odd while it is being written; picture counts the frames
  // that differ from the one before, so the page draws only those.
  std::atomic<std::uint32_t> frame_seq{0};
  std::atomic<std::uint32_t> picture{0};
  double frame_ms = 0;
  std::uint8_t rgb[platform::kFrameBytes * 3] = {};
  // The sound on its way to the page's audio thread: positions count frames and wrap.
  std::atomic<std::uint32_t> ring_write{0};
  std::atomic<std::uint32_t> ring_read{0};
  std::atomic<std::uint32_t> ring_dropped{0};  // frames that found the ring full
  std::uint32_t ring_frames = kRingFrames;
  std::int16_t ring[kRingFrames * 2] = {};
};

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

// The card's sound into the ring; what does not fit is counted, never waited for.
class RingOut final : public platform::AudioSink {
 public:
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override;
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
