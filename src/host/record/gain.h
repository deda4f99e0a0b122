#pragma once
// A level change for sound on its way out: a gain in decibels applied to 16-bit samples,
// held at full scale, and the peak a stretch of sound reaches. 0 dB leaves the samples
// exactly as they are.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/sinks.h"

namespace platform {

// The factor of a gain in decibels: 20 log10 of it.
double gain_factor(double gain_db);

// The gain that brings a peak (0 to 32768) to target_dbfs; 0 dB for silence.
double gain_to_peak_db(std::uint32_t peak, double target_dbfs);

// Scales the samples in place by factor, rounding, held at -32768..32767; returns how many
// had to be held.
std::uint64_t apply_gain(std::span<std::int16_t> samples, double factor);

// The largest magnitude among the samples (32768 for -32768).
std::uint32_t peak_of(std::span<const std::int16_t> samples);

// Passes the sound on to another sink with a gain; at 0 dB it passes it untouched.
class GainSink final : public AudioSink {
 public:
  GainSink(AudioSink& next, double gain_db) : next_(next), factor_(gain_factor(gain_db)), bypass_(gain_db == 0) {}
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override;

 private:
  AudioSink& next_;
  double factor_;
  bool bypass_;
  std::vector<std::int16_t> scratch_;
};

}  // namespace platform
