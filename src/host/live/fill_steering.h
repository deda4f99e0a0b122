#pragma once
// Steers a resampling ratio by how full a sound ring is, the way emulators keep a sound
// device's clock and the wall clock together: the fill level, smoothed over about a
// second, sets a correction proportional to its distance from the target, held to a
// fraction of a percent. The correction moves only as the smoothed level does, so pitch
// never changes audibly; a constant drift between the clocks settles at a fill a little off
// the target.

#include <algorithm>
#include <cstddef>

namespace platform {

class FillSteering {
 public:
  // target_frames: the fill aimed at; smoothing_frames: the smoothing's time constant.
  // The level starts on the target, so the ratio starts at 1.
  FillSteering(double target_frames, double smoothing_frames)
      : target_(target_frames), smoothing_(smoothing_frames), level_(target_frames) {}

  // The ring held fill_frames after elapsed_frames more were handed over; returns the
  // correction to the ratio (0.001 = 0.1 % more frames out than in).
  double update(std::size_t fill_frames, std::size_t elapsed_frames) {
    const double fill = static_cast<double>(fill_frames);
    const double a = std::min(1.0, static_cast<double>(elapsed_frames) / smoothing_);
    level_ += a * (fill - level_);
    correction_ = std::clamp(kGain * (target_ - level_) / target_, -kLimit, kLimit);
    return correction_;
  }
  double correction() const { return correction_; }
  double level() const { return level_; }

  // At most this far from 1: 0.2 %, about a thirtieth of a semitone.
  static constexpr double kLimit = 0.002;
  // The correction per ring emptied: the limit is reached half-way to empty (or to twice
  // the target), so a drift of 0.1 % settles a quarter of the target off it.
  static constexpr double kGain = 0.004;

 private:
  double target_;
  double smoothing_;
  double level_;
  double correction_ = 0;
};

}  // namespace platform
