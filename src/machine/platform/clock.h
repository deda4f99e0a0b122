#pragma once
// Machine time. Everything that takes time on the modelled PC is counted in integer
// nanoseconds since power-on; periodic sources compute the time of their k-th event from
// k with exact rational arithmetic, so nothing drifts however long the machine runs.

#include <cstdint>

#include "platform/pc_types.h"

namespace platform {

using Nanos = std::int64_t;
__extension__ using Int128 = __int128;

constexpr Nanos kNanosPerSecond = 1'000'000'000;
constexpr Nanos kNanosPerMs = 1'000'000;

using pc::kPitInputHz;
constexpr std::int64_t kVgaDotClockHz = 25'175'000;
constexpr std::int64_t kVgaDotsPerLine = 800;
constexpr std::int64_t kVgaLinesPerFrame = 449;
// The vertical retrace flag stays up for the two lines of the sync pulse.
constexpr std::int64_t kVgaRetraceLines = 2;

// A period of num/den nanoseconds.
struct Period {
  std::int64_t num;
  std::int64_t den;
};

// Time of event k of a source with the given period, rounded down.
constexpr Nanos event_time(std::int64_t k, Period p) {
  std::int64_t x64 = 0;
  if (!__builtin_mul_overflow(k, p.num, &x64)) return x64 / p.den;
  return static_cast<Nanos>(static_cast<Int128>(k) * p.num / p.den);
}

// Number of events k >= 0 with event_time(k) < t (t >= 0).
constexpr std::int64_t events_before(Nanos t, Period p) {
  if (t <= 0) return 0;
  // smallest k with k*num/den >= t  <=>  k >= ceil(t*den/num)
  // Asked at every interrupt: where 64 bits hold it, in 64 bits, which is quicker.
  std::int64_t x64 = 0;
  std::int64_t y64 = 0;
  if (!__builtin_mul_overflow(t, p.den, &x64) && !__builtin_add_overflow(x64, p.num - 1, &y64)) return y64 / p.num;
  const Int128 x = static_cast<Int128>(t) * p.den;
  return static_cast<std::int64_t>((x + p.num - 1) / p.num);
}

constexpr Period kVgaFramePeriod{kVgaDotsPerLine * kVgaLinesPerFrame * kNanosPerSecond, kVgaDotClockHz};
constexpr Period kVgaRetracePeriod{kVgaDotsPerLine * kVgaRetraceLines * kNanosPerSecond, kVgaDotClockHz};

constexpr Period pit_period(std::uint32_t divisor) {
  return Period{static_cast<std::int64_t>(divisor) * kNanosPerSecond, kPitInputHz};
}

// What a device needs of the machine's time, and no more of the machine.
class DeviceClock {
 public:
  // The foreground's present.
  virtual Nanos now() const = 0;
  // The foreground waits until t; the interrupt domain runs meanwhile.
  virtual void wait_until(Nanos t) = 0;
  // How far the interrupt domain has run: where the timer and the card stand.
  virtual Nanos interrupt_time() const = 0;

 protected:
  ~DeviceClock() = default;
};

constexpr Nanos ms_to_nanos(std::int64_t ms) { return ms * kNanosPerMs; }
constexpr double nanos_to_ms(Nanos t) { return static_cast<double>(t) / static_cast<double>(kNanosPerMs); }

}  // namespace platform
