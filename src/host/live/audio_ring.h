#pragma once
// The hand-over between the machine's clock and a sound device: one thread puts the
// card's frames in, the device's callback takes them out, and neither ever waits for the
// other (a single-producer, single-consumer ring on two atomic counters).
//
// Playing starts once a cushion of prime frames is held. Running dry afterwards plays
// silence, counts one dropout and holds back until the cushion has built up again, so
// jitter does not turn into a click per buffer. A full ring takes what fits and counts the
// rest as lost: only the producer may move its own end.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

class AudioRing {
 public:
  // capacity_frames: the most that is ever held; prime_frames: what must be held before
  // playing starts or resumes after running dry.
  AudioRing(std::size_t capacity_frames, std::size_t prime_frames);

  // Producer: interleaved stereo frames in; what does not fit is dropped and counted.
  void push(std::span<const std::int16_t> stereo);
  // Consumer: fills out (interleaved stereo) completely, frames while there are any, then silence.
  void pull(std::span<std::int16_t> out);
  // Consumer side: from now on running dry is the end of the sound, not a dropout.
  void end_of_sound() { ended_.store(true, std::memory_order_relaxed); }

  // Either side: the frames held at this moment.
  std::size_t frames() const;
  std::size_t capacity_frames() const { return capacity_; }
  std::size_t prime_frames() const { return prime_; }
  bool primed() const { return primed_.load(std::memory_order_relaxed); }

  struct Counts {
    std::uint64_t dropped_frames = 0;   // thrown away because the ring was full
    std::uint64_t overflows = 0;        // pushes that lost frames
    std::uint64_t silent_frames = 0;    // silence played, before the start and while dry
    std::uint64_t dry_runs = 0;         // times the ring ran dry while playing
    std::uint64_t dry_ended = 0;        // of those, the ones that are over
    std::uint64_t last_dry_frames = 0;  // the length of the last one over
    std::uint64_t longest_dry_frames = 0;
  };
  Counts counts() const;

 private:
  std::vector<std::int16_t> samples_;  // capacity_ frames, 2 samples each
  std::size_t capacity_;
  std::size_t prime_;
  // Frames ever written and ever read; each is moved by one side only.
  alignas(64) std::atomic<std::uint64_t> written_{0};
  alignas(64) std::atomic<std::uint64_t> read_{0};
  // The consumer's.
  std::atomic<bool> primed_{false};
  std::atomic<bool> ended_{false};
  bool started_ = false;          // has played since the start
  std::uint64_t dry_frames_ = 0;  // silence in the current dry spell
  std::atomic<std::uint64_t> silent_{0};
  std::atomic<std::uint64_t> dry_runs_{0};
  std::atomic<std::uint64_t> longest_dry_{0};
  std::atomic<std::uint64_t> last_dry_{0};
  std::atomic<std::uint64_t> dry_ended_{0};
  // The producer's.
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> overflows_{0};
};

}  // namespace platform
