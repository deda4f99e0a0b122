/*
 * Moves stereo frames from one producer thread to one consumer thread without locks. The two
 * counters only grow: their difference is the fill, and each modulo the capacity is a position in
 * the buffer. Each side loads the other's counter with acquire, copies, then publishes its own
 * with release. The consumer also switches between playing and holding back for the cushion, and
 * measures each dry spell.
 */
#include "host/live/audio_ring.h"

#include <algorithm>

namespace platform {

// The minimum capacity of 1 keeps the modulo from dividing by zero; a cushion above the capacity
// could never be reached, so it is cut to fit.
AudioRing::AudioRing(std::size_t capacity_frames, std::size_t prime_frames)
    : samples_(2 * std::max<std::size_t>(capacity_frames, 1)),
      capacity_(std::max<std::size_t>(capacity_frames, 1)),
      prime_(std::min(prime_frames, capacity_)) {}

void AudioRing::push(std::span<const std::int16_t> stereo) {
  const std::uint64_t w = written_.load(std::memory_order_relaxed);
  const std::uint64_t r = read_.load(std::memory_order_acquire);
  // A stale read position only makes the room look smaller, so unread frames are not overwritten.
  const std::size_t room = capacity_ - static_cast<std::size_t>(w - r);
  const std::size_t offered = stereo.size() / 2;
  std::size_t n = std::min(offered, room);
  if (n < offered) {
    dropped_.fetch_add(offered - n, std::memory_order_relaxed);
    overflows_.fetch_add(1, std::memory_order_relaxed);
  }
  const std::int16_t* src = stereo.data();
  std::size_t at = static_cast<std::size_t>(w % capacity_);
  const std::size_t total = n;
  // At most two runs: with capacity 8, position 6 and 5 frames, 2 go to the end and 3 to the
  // start.
  while (n > 0) {
    const std::size_t run = std::min(n, capacity_ - at);
    std::copy_n(src, 2 * run, samples_.begin() + static_cast<std::ptrdiff_t>(2 * at));
    src += 2 * run;
    n -= run;
    at = (at + run) % capacity_;
  }
  written_.store(w + total, std::memory_order_release);
}

void AudioRing::pull(std::span<std::int16_t> out) {
  std::size_t want = out.size() / 2;
  std::int16_t* dst = out.data();
  const std::uint64_t r = read_.load(std::memory_order_relaxed);
  const std::uint64_t w = written_.load(std::memory_order_acquire);
  std::size_t held = static_cast<std::size_t>(w - r);
  // Once the sound has ended, a remainder shorter than the cushion still plays.
  if (!primed_.load(std::memory_order_relaxed) && (held >= prime_ || (ended_.load() && held > 0))) {
    primed_.store(true, std::memory_order_relaxed);
    if (started_ && dry_frames_ > 0) {
      // A dropout ends: its length is the silence played since the ring ran dry.
      last_dry_.store(dry_frames_, std::memory_order_relaxed);
      dry_ended_.fetch_add(1, std::memory_order_release);
    }
    dry_frames_ = 0;
    started_ = true;
  }
  std::size_t taken = 0;
  if (primed_.load(std::memory_order_relaxed)) {
    std::size_t at = static_cast<std::size_t>(r % capacity_);
    while (want > 0 && held > 0) {
      const std::size_t run = std::min({want, held, capacity_ - at});
      std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(2 * at), 2 * run, dst);
      dst += 2 * run;
      want -= run;
      held -= run;
      taken += run;
      at = (at + run) % capacity_;
    }
    read_.store(r + taken, std::memory_order_release);
    // With 1024 frames wanted and 300 held, 724 are left to fill with silence and the cushion must
    // build up again.
    if (want > 0) {
      primed_.store(false, std::memory_order_relaxed);
      if (!ended_.load(std::memory_order_relaxed)) dry_runs_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  std::fill(dst, out.data() + out.size(), std::int16_t{0});
  silent_.fetch_add(want, std::memory_order_relaxed);
  if (started_ && !ended_.load(std::memory_order_relaxed)) {
    dry_frames_ += want;
    if (dry_frames_ > longest_dry_.load(std::memory_order_relaxed))
      longest_dry_.store(dry_frames_, std::memory_order_relaxed);
  }
}

std::size_t AudioRing::frames() const {
  // The read position is loaded first, so the write position loaded after it cannot be behind it.
  const std::uint64_t r = read_.load(std::memory_order_acquire);
  const std::uint64_t w = written_.load(std::memory_order_acquire);
  return static_cast<std::size_t>(w >= r ? w - r : 0);
}

AudioRing::Counts AudioRing::counts() const {
  Counts c;
  c.dropped_frames = dropped_.load(std::memory_order_relaxed);
  c.overflows = overflows_.load(std::memory_order_relaxed);
  c.silent_frames = silent_.load(std::memory_order_relaxed);
  c.dry_runs = dry_runs_.load(std::memory_order_relaxed);
  // This acquire pairs with the release in pull, so the length loaded next is at least as new as
  // this count.
  c.dry_ended = dry_ended_.load(std::memory_order_acquire);
  c.last_dry_frames = last_dry_.load(std::memory_order_relaxed);
  c.longest_dry_frames = longest_dry_.load(std::memory_order_relaxed);
  return c;
}

}  // namespace platform
