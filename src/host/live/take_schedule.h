#pragma once
// When the sound device next takes sound, from when it last did: it takes a period's worth
// at a time, one period apart. All times are steady-clock nanoseconds.

#include <cstdint>

namespace platform {

// The first of the moments last_take - ahead + k·period (k ≥ 1 when that is not after now)
// that is after now; now itself while the device has taken nothing (last_take 0).
constexpr std::int64_t next_take_ns(std::int64_t last_take, std::int64_t period, std::int64_t now, std::int64_t ahead) {
  if (last_take == 0 || period <= 0) return now;
  const std::int64_t first = last_take - ahead;
  const std::int64_t periods = now < first ? 0 : (now - first) / period + 1;
  return first + periods * period;
}

}  // namespace platform
