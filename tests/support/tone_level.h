#pragma once
// Measuring a rendered WAV for tones: its frames read back, the pitch from zero crossings,
// the level of one frequency in 10 ms frames, and where a tone starts.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace tone {

inline constexpr double kFrameMs = 10.0;
// Frames a second the card plays at 20 voices.
inline constexpr double kCardRate = 617'400.0 / 20;

// A stereo file's 16-bit frames, interleaved, and its rate; empty when it cannot be read.
inline std::vector<std::int16_t> stereo_of(const std::string& wav, int& rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
  if (f == nullptr) return {};
  std::vector<std::int16_t> stereo(static_cast<std::size_t>(info.frames) * 2);
  sf_readf_short(f, stereo.data(), info.frames);
  sf_close(f);
  rate = info.samplerate;
  return stereo;
}

// The left channel of a stereo file.
inline std::vector<std::int16_t> left_of(const std::string& wav, int& rate) {
  const std::vector<std::int16_t> stereo = stereo_of(wav, rate);
  std::vector<std::int16_t> left;
  for (std::size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i]);
  return left;
}

// Cycles per second from the rising zero crossings that end at frames from..to-1,
// interpolated; 0 with fewer than three crossings.
template <typename Sample>
double crossing_hz(const std::vector<Sample>& s, std::size_t from, std::size_t to, double rate) {
  std::vector<double> x;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i < s.size(); ++i) {
    const auto before = static_cast<double>(s[i - 1]), now = static_cast<double>(s[i]);
    if (before < 0 && now >= 0) x.push_back(static_cast<double>(i - 1) + -before / (now - before));
  }
  if (x.size() < 3) return 0;
  return static_cast<double>(x.size() - 1) * rate / (x.back() - x.front());
}

// The channels summed, at the file's rate; empty when it cannot be read.
inline std::vector<double> mono_of(const std::string& wav, int& rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
  if (f == nullptr) return {};
  std::vector<double> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_double(f, frames.data(), info.frames);
  sf_close(f);
  rate = info.samplerate;
  std::vector<double> mono;
  const auto channels = static_cast<std::size_t>(info.channels);
  for (std::size_t i = 0; i < frames.size(); i += channels) {
    double sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += frames[i + c];
    mono.push_back(sum);
  }
  return mono;
}

// The level of one frequency in each 10 ms frame: a Goertzel filter over a Hann window.
inline std::vector<double> level_of(const std::vector<double>& s, int rate, double hz) {
  const auto n = static_cast<std::size_t>(rate * kFrameMs / 1000);
  const double w = 2 * std::cos(2 * std::numbers::pi * hz / rate);
  std::vector<double> out;
  for (std::size_t at = 0; at + n <= s.size(); at += n) {
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
      const double s0 = s[at + i] * hann + w * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    out.push_back(std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - w * s1 * s2)) / static_cast<double>(n));
  }
  return out;
}

inline double loudest(const std::vector<double>& level, double from_ms, double to_ms) {
  double m = 0;
  const auto first = static_cast<std::size_t>(std::max(0.0, from_ms) / kFrameMs);
  const auto last = std::min(level.size(), static_cast<std::size_t>(to_ms / kFrameMs));
  for (std::size_t i = first; i < last; ++i) m = std::max(m, level[i]);
  return m;
}

// The first frame within 150 ms of around_ms that reaches half the loudest level there.
inline double onset_ms(const std::vector<double>& level, double around_ms) {
  const double peak = loudest(level, around_ms - 150, around_ms + 150);
  for (auto i = static_cast<std::size_t>(std::max(0.0, around_ms - 150) / kFrameMs); i < level.size(); ++i)
    if (level[i] >= peak / 2) return static_cast<double>(i) * kFrameMs;
  return -1;
}

// Where a tone made for rate_hz ends up on the card at 20 voices: it steps by rate / 30,
// 1024 a sample, 30,870 frames a second.
inline double heard_hz(double tone_hz, int rate_hz) { return tone_hz * (rate_hz / 30) * kCardRate / 1024.0 / rate_hz; }

}  // namespace tone
