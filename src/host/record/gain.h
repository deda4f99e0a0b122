#pragma once
// A level change for sound on its way out: a gain in decibels applied to 16-bit samples,
// held at full scale, and the peak a stretch of sound reaches. 0 dB leaves the samples
// exactly as they are.

#include <atomic>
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

// A gain that may change while the sound plays (set from any thread), and what it did to
// the sound since it was last asked: how many samples were held at full scale, and the
// loudest sample before the gain.
class GainControl {
 public:
  explicit GainControl(double gain_db = 0) { set_db(gain_db); }
  // -infinity (or anything below -120 dB) is silence; 0 dB passes the samples untouched.
  void set_db(double gain_db);
  double factor() const { return factor_.load(); }
  void add(std::uint64_t held, std::uint32_t peak);
  struct Effect {
    std::uint64_t held = 0;
    std::uint32_t peak = 0;
  };
  // Since the last call, which starts the count afresh.
  Effect take();

 private:
  std::atomic<double> factor_{1.0};
  std::atomic<std::uint64_t> held_{0};
  std::atomic<std::uint32_t> peak_{0};
};

// The largest gain in tenths of a decibel that holds no sample of this peak at full scale.
double gain_without_clipping_db(std::uint32_t peak);

// Passes the sound on to another sink with a gain; at 0 dB it passes it untouched.
class GainSink final : public AudioSink {
 public:
  GainSink(AudioSink& next, double gain_db) : next_(next), own_(gain_db), control_(own_) {}
  GainSink(AudioSink& next, GainControl& control) : next_(next), control_(control) {}
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override;

 private:
  AudioSink& next_;
  GainControl own_;
  GainControl& control_;
  std::vector<std::int16_t> scratch_;
};

}  // namespace platform
