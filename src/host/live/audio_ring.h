#pragma once
// The hand-over between the machine's clock and a sound device: the pacing thread puts
// the card's frames in, the device's callback takes them out. Neither side ever waits
// for the other. Running dry plays silence and then holds back until a cushion has built
// up again, so jitter does not turn into a click per buffer; running full drops the
// oldest frames, so the sound never lags the picture by more than the ring holds.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace platform {

class AudioRing {
 public:
  // capacity_frames: the most that is ever held; prime_frames: what must be held before
  // playing starts or resumes after running dry.
  AudioRing(std::size_t capacity_frames, std::size_t prime_frames);

  // Interleaved stereo frames in; when full, the oldest go.
  void push(std::span<const std::int16_t> stereo);
  // Fills out (interleaved stereo) completely: frames while there are any, then silence.
  void pull(std::span<std::int16_t> out);

  std::size_t frames() const;
  std::size_t capacity_frames() const { return capacity_; }
  std::size_t prime_frames() const { return prime_; }
  // Frames thrown away because the ring was full; frames of silence played when dry.
  std::uint64_t dropped_frames() const;
  std::uint64_t silent_frames() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::int16_t> samples_;  // capacity_ frames, 2 samples each
  std::size_t capacity_;
  std::size_t prime_;
  std::size_t read_ = 0;  // frame index of the oldest frame
  std::size_t count_ = 0;
  bool primed_ = false;
  std::uint64_t dropped_ = 0;
  std::uint64_t silent_ = 0;
};

}  // namespace platform
