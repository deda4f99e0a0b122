#pragma once
// Steers a resampling ratio by how full a sound ring is, the way emulators keep a sound
// device's clock and the wall clock together. For its first stretch the ring's level is
// only watched, and where it settles becomes the target: that is the delay the sound has
// at the ear, and holding it is what keeps the sound from drifting. After that the level,
// smoothed over about a second, sets a correction proportional to its distance from the
// target beyond a small dead band, held to a fraction of a percent. The correction moves
// only as the smoothed
// level does, so pitch never changes audibly; a constant drift between the clocks settles
// at a level a little off the target.

#include <algorithm>
#include <cstddef>

namespace platform {

class FillSteering {
 public:
  // watch_frames: how much sound passes before the target is set; smoothing_frames: the
  // smoothing's time constant; dead_frames: how far the level may wander off the target
  // with no correction at all (what the level's measurement itself wanders by);
  // full_frames: how much further off the correction reaches its limit.
  FillSteering(double watch_frames, double smoothing_frames, double dead_frames, double full_frames)
      : watch_(watch_frames), smoothing_(smoothing_frames), dead_(dead_frames), full_(full_frames) {}

  // The ring held fill_frames after elapsed_frames more were handed over; returns the
  // correction to the ratio (0.001 = 0.1 % more frames out than in).
  double update(std::size_t fill_frames, std::size_t elapsed_frames) {
    const double fill = static_cast<double>(fill_frames);
    const double elapsed = static_cast<double>(elapsed_frames);
    if (watched_ < watch_) {
      // The plain mean over the watch, weighted by time.
      watched_ += elapsed;
      sum_ += fill * elapsed;
      if (watched_ >= watch_ && watched_ > 0) level_ = target_ = sum_ / watched_;
      return correction_;
    }
    const double a = std::min(1.0, elapsed / smoothing_);
    level_ += a * (fill - level_);
    const double off = target_ - level_;
    const double beyond = std::max(0.0, std::abs(off) - dead_);
    correction_ = std::min(kLimit, kLimit * beyond / full_) * (off < 0 ? -1 : 1);
    return correction_;
  }
  double correction() const { return correction_; }
  double level() const { return level_; }
  double target() const { return target_; }

  // At most this far from 1: 0.2 %, about a thirtieth of a semitone. A drift of d between
  // the clocks settles d / kLimit of full_frames beyond the dead band.
  static constexpr double kLimit = 0.002;

 private:
  double watch_;
  double smoothing_;
  double dead_;
  double full_;
  double watched_ = 0;
  double sum_ = 0;
  double target_ = 0;
  double level_ = 0;
  double correction_ = 0;
};

}  // namespace platform
