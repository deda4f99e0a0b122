/*
 * Turns decibels into a sample factor, works out the gain a measured peak needs, and applies the
 * factor to 16-bit samples in place or on their way to another sink.
 */
#include "host/record/gain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform {

double gain_factor(double gain_db) { return std::pow(10.0, gain_db / 20.0); }

double gain_to_peak_db(std::uint32_t peak, double target_dbfs) {
  if (peak == 0) return 0;
  // A peak of 16384 lies at about -6.02 dBFS, so a target of -1 gives about +5.02 dB.
  return target_dbfs - 20.0 * std::log10(static_cast<double>(peak) / 32768.0);
}

std::uint64_t apply_gain(std::span<std::int16_t> samples, double factor) {
  std::uint64_t held = 0;
  for (std::int16_t& s : samples) {
    const double v = std::nearbyint(static_cast<double>(s) * factor);
    const double kept = std::clamp(v, -32768.0, 32767.0);
    held += kept != v ? 1 : 0;
    s = static_cast<std::int16_t>(kept);
  }
  return held;
}

std::uint32_t peak_of(std::span<const std::int16_t> samples) {
  std::uint32_t peak = 0;
  for (const std::int16_t s : samples) peak = std::max(peak, static_cast<std::uint32_t>(std::abs(static_cast<int>(s))));
  return peak;
}

void GainSink::on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) {
  if (bypass_) return next_.on_audio(stereo, rate_hz);
  // The input is read-only, so the gain works on a copy.
  scratch_.assign(stereo.begin(), stereo.end());
  apply_gain(scratch_, factor_);
  next_.on_audio(scratch_, rate_hz);
}

}  // namespace platform
