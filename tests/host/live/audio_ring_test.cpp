#include "host/live/audio_ring.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace platform {
namespace {

// Frames numbered from first: left = n, right = -n, so order and pairing both show.
std::vector<std::int16_t> numbered(int first, int count) {
  std::vector<std::int16_t> v;
  for (int i = 0; i < count; ++i) {
    v.push_back(static_cast<std::int16_t>(first + i));
    v.push_back(static_cast<std::int16_t>(-(first + i)));
  }
  return v;
}

std::vector<std::int16_t> pull(AudioRing& ring, int frames) {
  std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames), 7777);
  ring.pull(out);
  return out;
}

TEST(AudioRing, HoldsBackUntilPrimedThenPlaysInOrder) {
  AudioRing ring(100, 40);
  ring.push(numbered(1, 30));
  EXPECT_EQ(pull(ring, 10), std::vector<std::int16_t>(20, 0)) << "not primed yet: silence, nothing taken";
  EXPECT_EQ(ring.frames(), 30u);
  ring.push(numbered(31, 10));
  EXPECT_EQ(pull(ring, 25), numbered(1, 25));
  EXPECT_EQ(pull(ring, 15), numbered(26, 15));
  EXPECT_EQ(ring.dropped_frames(), 0u);
}

TEST(AudioRing, RunningDryPlaysSilenceAndWaitsForTheCushion) {
  AudioRing ring(100, 20);
  ring.push(numbered(1, 20));
  std::vector<std::int16_t> expected = numbered(1, 20);
  expected.resize(2 * 32, 0);
  EXPECT_EQ(pull(ring, 32), expected);
  EXPECT_EQ(ring.silent_frames(), 12u);
  // Less than the cushion after running dry: still silence.
  ring.push(numbered(21, 5));
  EXPECT_EQ(pull(ring, 5), std::vector<std::int16_t>(10, 0));
  ring.push(numbered(26, 15));
  EXPECT_EQ(pull(ring, 20), numbered(21, 20));
}

TEST(AudioRing, OverflowDropsTheOldest) {
  AudioRing ring(50, 10);
  ring.push(numbered(1, 40));
  ring.push(numbered(41, 30));
  EXPECT_EQ(ring.frames(), 50u);
  EXPECT_EQ(ring.dropped_frames(), 20u);
  EXPECT_EQ(pull(ring, 50), numbered(21, 50));
  // One push larger than the ring keeps only its own newest frames.
  ring.push(numbered(1000, 120));
  EXPECT_EQ(pull(ring, 50), numbered(1070, 50));
}

TEST(AudioRing, WrapsAroundLikeAQueue) {
  AudioRing ring(37, 0);
  std::deque<std::int16_t> model;
  int next = 1;
  for (int step = 0; step < 400; ++step) {
    const int in = (step * 7) % 23;
    const auto chunk = numbered(next, in);
    next += in;
    ring.push(chunk);
    model.insert(model.end(), chunk.begin(), chunk.end());
    while (model.size() > 2 * 37) model.pop_front();
    const int out = (step * 5) % 19;
    const auto got = pull(ring, out);
    for (int i = 0; i < 2 * out; ++i) {
      if (model.empty()) {
        ASSERT_EQ(got[static_cast<std::size_t>(i)], 0) << "step " << step;
        continue;
      }
      ASSERT_EQ(got[static_cast<std::size_t>(i)], model.front()) << "step " << step;
      model.pop_front();
    }
    ASSERT_EQ(ring.frames(), model.size() / 2);
  }
}

}  // namespace
}  // namespace platform
