#include "host/live/take_schedule.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Takes 30 apart, the last at 1000, the sound wanted 10 before each.
TEST(TakeSchedule, TheNextFillIsAheadOfTheNextTakeStillToCome) {
  struct Case {
    std::int64_t last_take, now, want;
  };
  // clang-format off
  const Case cases[] = {
      {0,    500,  500},   // no take yet: no schedule
      {1000, 1000, 1020},  // just taken: before the next one
      {1000, 1019, 1020},
      {1000, 1020, 1050},  // that moment reached: the one after
      {1000, 985,  990},   // before the take itself
      {1000, 989,  990},
      {1000, 990,  1020},
      {1000, 1131, 1140},  // takes missed (a stalled device): still on their beat
      {1000, 1140, 1170},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(next_take_ns(c.last_take, 30, c.now, 10), c.want) << c.last_take << " " << c.now;
}

}  // namespace
}  // namespace platform
