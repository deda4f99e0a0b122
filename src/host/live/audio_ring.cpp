#include "host/live/audio_ring.h"

#include <algorithm>

namespace platform {

AudioRing::AudioRing(std::size_t capacity_frames, std::size_t prime_frames)
    : samples_(2 * std::max<std::size_t>(capacity_frames, 1)),
      capacity_(std::max<std::size_t>(capacity_frames, 1)),
      prime_(std::min(prime_frames, capacity_)) {}

void AudioRing::push(std::span<const std::int16_t> stereo) {
  std::size_t n = stereo.size() / 2;
  const std::int16_t* src = stereo.data();
  std::lock_guard g(mutex_);
  if (n > capacity_) {
    // Only the newest capacity_ frames can survive.
    dropped_ += n - capacity_;
    src += 2 * (n - capacity_);
    n = capacity_;
  }
  const std::size_t overflow = count_ + n > capacity_ ? count_ + n - capacity_ : 0;
  read_ = (read_ + overflow) % capacity_;
  count_ -= overflow;
  dropped_ += overflow;
  std::size_t write = (read_ + count_) % capacity_;
  while (n > 0) {
    const std::size_t run = std::min(n, capacity_ - write);
    std::copy_n(src, 2 * run, samples_.begin() + static_cast<std::ptrdiff_t>(2 * write));
    src += 2 * run;
    n -= run;
    count_ += run;
    write = (write + run) % capacity_;
  }
}

void AudioRing::pull(std::span<std::int16_t> out) {
  std::size_t want = out.size() / 2;
  std::int16_t* dst = out.data();
  std::lock_guard g(mutex_);
  if (!primed_ && count_ >= prime_) primed_ = true;
  if (primed_) {
    while (want > 0 && count_ > 0) {
      const std::size_t run = std::min({want, count_, capacity_ - read_});
      std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(2 * read_), 2 * run, dst);
      dst += 2 * run;
      want -= run;
      count_ -= run;
      read_ = (read_ + run) % capacity_;
    }
    if (want > 0) primed_ = false;
  }
  std::fill(dst, out.data() + out.size(), std::int16_t{0});
  silent_ += want;
}

std::size_t AudioRing::frames() const {
  std::lock_guard g(mutex_);
  return count_;
}

std::uint64_t AudioRing::dropped_frames() const {
  std::lock_guard g(mutex_);
  return dropped_;
}

std::uint64_t AudioRing::silent_frames() const {
  std::lock_guard g(mutex_);
  return silent_;
}

}  // namespace platform
