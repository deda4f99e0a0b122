/*
 * Checks the ring that passes stereo 16-bit frames from a producer to a consumer, by pushing
 * numbered frames and comparing what comes out sample by sample. The constructor takes the
 * capacity and the cushion, both in frames; sound starts once the cushion is held, and again only
 * then after a dropout. The counters are checked next to the sound, since silence before the start
 * or after the end must not be reported as a dropout. The last two tests set the cushion to 0 and
 * look at order alone, first against a plain queue and then across two threads.
 */
#include "host/live/audio_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <thread>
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
  // 7777 marks the buffer: a sample the ring leaves unwritten matches neither silence nor the
  // numbers expected in these tests.
  std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames), 7777);
  ring.pull(out);
  return out;
}

TEST(AudioRing, HoldsBackUntilPrimedThenPlaysInOrder) {
  AudioRing ring(100, 40);
  ring.push(numbered(1, 30));
  EXPECT_EQ(pull(ring, 10), std::vector<std::int16_t>(20, 0)) << "not primed yet: silence, nothing taken";
  EXPECT_EQ(ring.frames(), 30u);
  // 30 + 10 reaches the cushion of 40 exactly, which is enough to start. Once started, the level
  // may fall below it: the second pull gets the last 15 frames.
  ring.push(numbered(31, 10));
  EXPECT_EQ(pull(ring, 25), numbered(1, 25));
  EXPECT_EQ(pull(ring, 15), numbered(26, 15));
  EXPECT_EQ(ring.counts().dropped_frames, 0u);
  EXPECT_EQ(ring.counts().dry_runs, 0u) << "the silence before the start is no dropout";
}

TEST(AudioRing, RunningDryPlaysSilenceAndWaitsForTheCushion) {
  AudioRing ring(100, 20);
  ring.push(numbered(1, 20));
  std::vector<std::int16_t> expected = numbered(1, 20);
  // Sizes count samples, two to a frame: 20 frames of sound, then 12 of silence.
  expected.resize(2 * 32, 0);
  EXPECT_EQ(pull(ring, 32), expected);
  EXPECT_EQ(ring.counts().silent_frames, 12u);
  // Less than the cushion after running dry: still silence.
  ring.push(numbered(21, 5));
  EXPECT_EQ(pull(ring, 5), std::vector<std::int16_t>(10, 0));
  EXPECT_EQ(ring.counts().dry_runs, 1u);
  EXPECT_EQ(ring.counts().dry_ended, 0u) << "still dry";
  // 5 + 15 frames make up the cushion of 20 again, so the dropout ends with this pull. Its length
  // is the 12 silent frames of the first pull plus the 5 of the second, 17.
  ring.push(numbered(26, 15));
  EXPECT_EQ(pull(ring, 20), numbered(21, 20));
  // One dropout, as long as the silence played since the ring ran dry.
  const AudioRing::Counts c = ring.counts();
  EXPECT_EQ(c.dry_runs, 1u);
  EXPECT_EQ(c.dry_ended, 1u);
  EXPECT_EQ(c.last_dry_frames, 17u);
  EXPECT_EQ(c.longest_dry_frames, 17u);
}

TEST(AudioRing, RunningDryAfterTheEndIsNoDropout) {
  AudioRing ring(100, 20);
  ring.push(numbered(1, 20));
  EXPECT_EQ(pull(ring, 10), numbered(1, 10));
  ring.end_of_sound();
  // Frames pushed after the end still play: 10 left and 3 new give 13, below the cushion, followed
  // by 27 silent frames that count as no dropout.
  ring.push(numbered(21, 3));
  std::vector<std::int16_t> expected = numbered(11, 13);
  expected.resize(2 * 40, 0);
  EXPECT_EQ(pull(ring, 40), expected);
  EXPECT_EQ(ring.counts().dry_runs, 0u);
  EXPECT_EQ(ring.counts().longest_dry_frames, 0u);
}

TEST(AudioRing, OverflowKeepsWhatIsHeldAndCountsTheRest) {
  AudioRing ring(50, 10);
  ring.push(numbered(1, 40));
  // 40 + 30 is 20 more than fits. The newest frames are lost, and one push counts as one overflow
  // however many frames it drops; the push of 120 below adds 70 for a total of 90.
  ring.push(numbered(41, 30));
  EXPECT_EQ(ring.frames(), 50u);
  EXPECT_EQ(ring.counts().dropped_frames, 20u);
  EXPECT_EQ(ring.counts().overflows, 1u);
  EXPECT_EQ(pull(ring, 50), numbered(1, 50));
  // One push larger than the ring keeps what fits of it.
  ring.push(numbered(1000, 120));
  EXPECT_EQ(pull(ring, 50), numbered(1000, 50));
  EXPECT_EQ(ring.counts().dropped_frames, 90u);
  EXPECT_EQ(ring.counts().overflows, 2u);
}

// Chunks of 0 to 22 frames go in and 0 to 18 come out, on cycles of 23 and 19 steps, so the wrap
// falls at changing places. On average 11 go in and 9 come out, so the ring also fills up and has
// to refuse frames. The model holds samples, hence 2 * 37.
TEST(AudioRing, WrapsAroundLikeAQueue) {
  AudioRing ring(37, 0);
  std::deque<std::int16_t> model;
  int next = 1;
  for (int step = 0; step < 400; ++step) {
    const int in = (step * 7) % 23;
    const auto chunk = numbered(next, in);
    next += in;
    ring.push(chunk);
    // What does not fit is not taken.
    const std::size_t room = 2 * 37 - model.size();
    model.insert(model.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(std::min(room, chunk.size())));
    const int out = (step * 5) % 19;
    const auto got = pull(ring, out);
    for (int i = 0; i < 2 * out; ++i) {
      if (model.empty()) {
        // The numbering starts at 1, so a zero can only be silence.
        ASSERT_EQ(got[static_cast<std::size_t>(i)], 0) << "step " << step;
        continue;
      }
      ASSERT_EQ(got[static_cast<std::size_t>(i)], model.front()) << "step " << step;
      model.pop_front();
    }
    ASSERT_EQ(ring.frames(), model.size() / 2);
  }
}

// The two sides on two threads, the consumer never waiting: every frame arrives once and
// in order, whatever the interleaving.
TEST(AudioRing, TwoThreadsHandOverEveryFrameInOrder) {
  AudioRing ring(64, 0);
  constexpr int kFrames = 200'000;
  std::thread producer([&] {
    int next = 0;
    while (next < kFrames) {
      const int n = std::min(1 + next % 13, kFrames - next);
      // Only this thread adds frames, so the room seen here can only grow before the push, and
      // nothing is dropped.
      if (ring.frames() + static_cast<std::size_t>(n) > ring.capacity_frames()) {
        std::this_thread::yield();
        continue;
      }
      std::vector<std::int16_t> chunk;
      for (int i = next; i < next + n; ++i) {
        // The remainder keeps the numbers within 16 bits.
        chunk.push_back(static_cast<std::int16_t>(i % 30000));
        chunk.push_back(static_cast<std::int16_t>(-(i % 30000)));
      }
      ring.push(chunk);
      next += n;
    }
  });
  int expected = 0;
  // Mismatches are counted, not asserted: leaving the test early would destroy a thread not yet
  // joined, which ends the whole program.
  int bad = 0;
  std::vector<std::int16_t> out;
  while (expected < kFrames) {
    // Only this thread takes frames, so at least this many are still there at the pull, and no
    // silence gets mixed in.
    const std::size_t held = ring.frames();
    if (held == 0) {
      std::this_thread::yield();
      continue;
    }
    out.assign(2 * std::min<std::size_t>(held, 7), 0);
    ring.pull(out);
    for (std::size_t i = 0; i < out.size(); i += 2, ++expected) {
      const auto want = static_cast<std::int16_t>(expected % 30000);
      if (out[i] != want || out[i + 1] != -want) ++bad;
    }
  }
  producer.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(ring.counts().dropped_frames, 0u);
}

}  // namespace
}  // namespace platform
