/*
 * Decibel arithmetic and in-place scaling of 16-bit samples, with running totals of what the
 * scaling did. GainSink reads the factor once a call, so a whole buffer gets one gain even if it
 * is changed meanwhile, then measures and scales a copy, since its input is read-only. The totals
 * gather in GainControl until take() empties them.
 */
#include "host/record/gain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform {

double gain_factor(double gain_db) { return std::pow(10.0, gain_db / 20.0); }

double gain_to_peak_db(std::uint32_t peak, double target_dbfs) {
  // The logarithm of 0 is minus infinity, which would ask for an infinite gain. Otherwise a peak
  // of 16384 is -6.02 dBFS, so a target of -1 gives 5.02 dB.
  if (peak == 0) return 0;
  return target_dbfs - 20.0 * std::log10(static_cast<double>(peak) / 32768.0);
}

std::uint64_t apply_gain(std::span<std::int16_t> samples, double factor) {
  std::uint64_t held = 0;
  for (std::int16_t& s : samples) {
    // Rounded before the clamp, so 32767.4 becomes 32767 and is not counted as held, while 32767.6
    // becomes 32768 and is.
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

void GainControl::set_db(double gain_db) { factor_.store(gain_db < -120 ? 0.0 : gain_factor(gain_db)); }

void GainControl::add(std::uint64_t held, std::uint32_t peak) {
  held_.fetch_add(held);
  // A failed exchange reloads was, so the loop ends once the stored peak is at least this one.
  for (std::uint32_t was = peak_.load(); peak > was && !peak_.compare_exchange_weak(was, peak);) {}
}

GainControl::Effect GainControl::take() { return {held_.exchange(0), peak_.exchange(0)}; }

double gain_without_clipping_db(std::uint32_t peak) {
  if (peak == 0) return 0;
  // Rounded down to a tenth, then the tenth below while a sample would still round past full scale.
  double db = std::floor(200.0 * std::log10(32767.0 / peak)) / 10.0;
  while (std::nearbyint(peak * gain_factor(db)) > 32767.0) db -= 0.1;
  return db;
}

void GainSink::on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) {
  const double factor = control_.factor();
  if (factor == 1.0) {
    control_.add(0, peak_of(stereo));
    return next_.on_audio(stereo, rate_hz);
  }
  scratch_.assign(stereo.begin(), stereo.end());
  const std::uint32_t peak = peak_of(scratch_);
  control_.add(apply_gain(scratch_, factor), peak);
  next_.on_audio(scratch_, rate_hz);
}

}  // namespace platform
