#pragma once
// A stand-in for the sound card: a sine on both channels, one frame at each exact
// instant k / rate, handed to the machine's sinks as the clock advances. The rate can
// be switched at a given time, as the card does when its voice count changes.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/clock.h"
#include "platform/machine.h"

namespace platform::testing {

class SineSource final : public AudioSource {
 public:
  SineSource(Machine& machine, std::uint32_t rate_hz, double tone_hz)
      : machine_(machine), rate_hz_(rate_hz), tone_hz_(tone_hz) {}

  // From time at on, frames come at rate_hz.
  void switch_rate(Nanos at, std::uint32_t rate_hz) { switches_.push_back({at, rate_hz}); }

  void render_until(Nanos t) override {
    while (!switches_.empty() && switches_.front().at <= t) {
      emit_until(switches_.front().at);
      base_time_ = switches_.front().at;
      base_index_ = 0;
      rate_hz_ = switches_.front().rate_hz;
      switches_.erase(switches_.begin());
    }
    emit_until(t);
  }

  std::uint64_t frames_emitted() const { return emitted_; }

 private:
  struct Switch {
    Nanos at;
    std::uint32_t rate_hz;
  };

  void emit_until(Nanos t) {
    const Period p{kNanosPerSecond, rate_hz_};
    const std::int64_t due = events_before(t - base_time_, p);
    buffer_.clear();
    for (; base_index_ < due; ++base_index_) {
      const double seconds = static_cast<double>(base_time_ + event_time(base_index_, p)) / 1e9;
      const auto v =
          static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * tone_hz_ * seconds)));
      buffer_.push_back(v);
      buffer_.push_back(v);
    }
    if (!buffer_.empty()) machine_.audio_out().on_audio(buffer_, rate_hz_);
    emitted_ += buffer_.size() / 2;
  }

  Machine& machine_;
  std::uint32_t rate_hz_;
  double tone_hz_;
  std::vector<Switch> switches_;
  Nanos base_time_ = 0;
  std::int64_t base_index_ = 0;
  std::uint64_t emitted_ = 0;
  std::vector<std::int16_t> buffer_;
};

}  // namespace platform::testing
