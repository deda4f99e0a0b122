#include "host/steering/fill_steering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform {
namespace {

// Half an hour of a pacing thread handing 10 ms batches to a ring, resampled by the
// steered ratio, and a device taking 1024 frames at a time on a clock of its own: the
// ring never runs dry or overflows, the ratio stays within its limit and moves in tiny
// steps, the target is where the level stood at the start, and where the clocks differ
// by what real devices do, the sound's delay (the ring's level) stays within a few
// milliseconds of it.
TEST(FillSteering, HoldsTheRingAgainstADriftingDeviceClock) {
  constexpr double kRate = 30'870;
  constexpr double kTarget = 0.055 * kRate;
  constexpr double kDeviceBuffer = 1024;
  constexpr double kCapacity = 0.4 * kRate;
  struct Case {
    double device_ppm;  // how much faster the device's clock runs than the wall clock
    double settle_ms;   // how far the ring's level may end from the target
  };
  const Case cases[] = {{0, 1}, {100, 6.5}, {-100, 6.5}, {330, 9}, {-330, 9}, {1000, 16}, {-1000, 16}};
  for (const Case& c : cases) {
    FillSteering steering(2.0 * kRate, 1.0 * kRate, 0.005 * kRate, 0.020 * kRate);
    double fill = kTarget + kDeviceBuffer / 2;
    const double device_period = kDeviceBuffer / (kRate * (1 + c.device_ppm * 1e-6));
    double next_pull = device_period;
    double made = 0;  // card frames made so far
    double lowest = fill, highest = fill, worst_step = 0, last = 0, late_level = 0;
    int dry = 0, late_samples = 0;
    double previous = 0;
    for (std::int64_t batch = 1; batch <= 180'000; ++batch) {
      // Every seventh second the pacing thread comes 20 ms late, and sleeps through the
      // batches it has missed.
      double at = static_cast<double>(batch) * 0.010;
      if (batch % 700 == 0) at += 0.020;
      if (at <= previous) continue;
      previous = at;
      while (next_pull <= at) {
        if (fill < kDeviceBuffer) ++dry;
        fill = std::max(0.0, fill - kDeviceBuffer);
        lowest = std::min(lowest, fill);
        next_pull += device_period;
      }
      const double due = std::floor(at * kRate) - made;
      made += due;
      const double correction = steering.update(static_cast<std::size_t>(fill), static_cast<std::size_t>(due));
      fill += due * (1 + correction);
      highest = std::max(highest, fill);
      ASSERT_LE(std::abs(correction), FillSteering::kLimit);
      if (batch > 1) worst_step = std::max(worst_step, std::abs(correction - last));
      last = correction;
      if (batch > 170'000) {
        late_level += steering.level();
        ++late_samples;
      }
    }
    SCOPED_TRACE(testing::Message() << c.device_ppm << " ppm");
    EXPECT_EQ(dry, 0) << "lowest " << lowest;
    EXPECT_LT(highest, kCapacity);
    // A third of a cent at most from one batch to the next: far below what the ear tells.
    EXPECT_LT(worst_step, 200e-6) << "the ratio jumps";
    // Where the level swung at the start, within the swing.
    EXPECT_NEAR(steering.target(), kTarget + kDeviceBuffer / 2, kDeviceBuffer);
    const double settled_ms = std::abs(late_level / late_samples - steering.target()) / kRate * 1000;
    EXPECT_LT(settled_ms, c.settle_ms);
  }
}

}  // namespace
}  // namespace platform
