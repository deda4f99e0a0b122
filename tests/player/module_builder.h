#pragma once
// Builds tracker module files in a test: title, sample headers, song data, an optional
// signature, patterns and sample data, with every number big-endian as in the format.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct TestSample {
  std::string name{};
  std::uint16_t words = 0;
  std::uint8_t finetune = 0;  // the whole byte, as stored
  std::uint8_t volume = 64;
  std::uint16_t loop_start = 0;  // in the form's unit
  std::uint16_t loop_length = 0;
  std::vector<std::uint8_t> data{};  // empty: sample_byte(k, i)
};

struct TestModule {
  std::string title = "test song";
  std::string signature = "M.K.";  // empty: the 15-sample form
  int channels = 4;                // for the pattern data only; the signature decides
  std::vector<TestSample> samples;
  std::uint8_t song_length = 1;
  std::uint8_t restart = 127;
  std::array<std::uint8_t, 128> orders{};
  std::vector<std::uint8_t> patterns;  // empty: pattern_byte(i) for the whole pattern data
};

// Deterministic contents, different at every position.
inline std::uint8_t pattern_byte(std::size_t i) {
  return static_cast<std::uint8_t>((i * 7) ^ (i >> 8) ^ (i >> 16) * 13);
}
inline std::uint8_t sample_byte(std::size_t k, std::size_t i) {
  return static_cast<std::uint8_t>(i * 3 + k * 41 + (i >> 8));
}

inline int pattern_count(const TestModule& m) { return *std::max_element(m.orders.begin(), m.orders.end()) + 1; }
inline std::size_t pattern_bytes(const TestModule& m) {
  return static_cast<std::size_t>(pattern_count(m)) * static_cast<std::size_t>(m.channels) * 256;
}
inline std::size_t head_bytes(const TestModule& m) { return m.signature.empty() ? 600 : 1084; }

inline std::vector<std::uint8_t> sample_data(const TestModule& m, std::size_t k) {
  const TestSample& s = m.samples[k];
  if (!s.data.empty()) return s.data;
  std::vector<std::uint8_t> d(2u * s.words);
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = sample_byte(k, i);
  return d;
}

inline std::vector<std::uint8_t> build_module(const TestModule& m) {
  const std::size_t headers = m.signature.empty() ? 15 : 31;
  std::vector<std::uint8_t> out(head_bytes(m), 0);
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
  };
  std::copy_n(m.title.begin(), std::min<std::size_t>(m.title.size(), 20), out.begin());
  for (std::size_t k = 0; k < std::min(headers, m.samples.size()); ++k) {
    const TestSample& s = m.samples[k];
    const std::size_t at = 20 + 30 * k;
    std::copy_n(s.name.begin(), std::min<std::size_t>(s.name.size(), 22),
                out.begin() + static_cast<std::ptrdiff_t>(at));
    put16(at + 22, s.words);
    out[at + 24] = s.finetune;
    out[at + 25] = s.volume;
    put16(at + 26, s.loop_start);
    put16(at + 28, s.loop_length);
  }
  const std::size_t song = 20 + 30 * headers;
  out[song] = m.song_length;
  out[song + 1] = m.restart;
  std::copy(m.orders.begin(), m.orders.end(), out.begin() + static_cast<std::ptrdiff_t>(song + 2));
  if (!m.signature.empty()) std::copy_n(m.signature.begin(), 4, out.begin() + 1080);

  if (!m.patterns.empty()) {
    out.insert(out.end(), m.patterns.begin(), m.patterns.end());
  } else {
    const std::size_t n = pattern_bytes(m);
    for (std::size_t i = 0; i < n; ++i) out.push_back(pattern_byte(i));
  }
  for (std::size_t k = 0; k < std::min(headers, m.samples.size()); ++k) {
    const auto d = sample_data(m, k);
    out.insert(out.end(), d.begin(), d.end());
  }
  return out;
}

// One cell of pattern data: sample number (0 none), period (0 no note), effect, parameter.
struct Cell {
  std::uint8_t sample = 0;
  std::uint16_t period = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

// Places a cell at a pattern, row and channel. The pattern data becomes zeroed (empty
// cells) as far as it did not exist, and grows to hold every pattern the orders name.
inline void put_cell(TestModule& m, int pattern, int row, int channel, const Cell& c) {
  const std::size_t pattern_size = static_cast<std::size_t>(m.channels) * 256;
  const std::size_t needed = std::max(pattern_bytes(m), static_cast<std::size_t>(pattern + 1) * pattern_size);
  if (m.patterns.size() < needed) m.patterns.resize(needed, 0);
  const std::size_t at =
      static_cast<std::size_t>(pattern) * pattern_size + static_cast<std::size_t>(row * m.channels + channel) * 4;
  m.patterns[at] = static_cast<std::uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F));
  m.patterns[at + 1] = static_cast<std::uint8_t>(c.period);
  m.patterns[at + 2] = static_cast<std::uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F));
  m.patterns[at + 3] = c.param;
}

// A module for effect tests: empty patterns, and three samples of 1,000 words each,
// 1 plain at volume 64 and finetune 0, 2 looping over words 100..599 at volume 32,
// 3 plain at volume 48 and finetune -8.
inline TestModule effect_module(int channels = 4) {
  TestModule m;
  m.channels = channels;
  m.signature = channels == 4 ? "M.K." : channels == 6 ? "6CHN" : "8CHN";
  m.samples = {{"plain", 1000, 0, 64, 0, 0, {}}, {"looped", 1000, 0, 32, 100, 500, {}}, {"low", 1000, 8, 48, 0, 0, {}}};
  m.patterns.assign(pattern_bytes(m), 0);
  return m;
}

}  // namespace test
