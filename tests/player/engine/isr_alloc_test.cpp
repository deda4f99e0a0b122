// The timer handler allocates nothing: every allocation of this test program is counted
// while the handler runs.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/pc.h"
#include "player/control/player.h"
#include "player/engine/isr.h"
#include "player/song_builder.h"

namespace {

// Per thread, so an allocation made on another thread while the handler runs is not counted.
thread_local bool t_in_handler = false;
std::atomic<int> g_handler_allocations{0};

void* counted_alloc(std::size_t n) {
  if (t_in_handler) ++g_handler_allocations;
  // malloc(0) may return null, which would read here as out of memory, so a request for 0 bytes
  // asks for 1.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace player {
namespace {

// Takes the handler's place in the timer vector and raises the flag only around the real call, so
// the test's own allocations stay out of the count.
void watched_isr() {
  t_in_handler = true;
  player_isr();
  t_in_handler = false;
}

class IsrAllocationTest : public test::PlayerFixture {};

TEST_F(IsrAllocationTest, TheHandlerAllocatesNothingEvenWhileTracing) {
  test::TestModule m = test::song(8, 2, {{"a", 400, 0, 64, 10, 100}, {"b", 300, 5, 30, 0, 0}});
  test::Patterns p(2, 8);
  // Even rows go to pattern 0 and odd ones to pattern 1, and the effect number runs through 0 to
  // 15: row 17 lands in pattern 1 with effect 1 and parameter 68.
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 8; ++c)
      p.put(r % 2, r, c,
            test::Note{static_cast<std::uint8_t>(1 + (r + c) % 2), 428, static_cast<std::uint8_t>(r % 16),
                       static_cast<std::uint8_t>(r * 4)});
  m.patterns = p.bytes();
  ASSERT_TRUE(load(m));
  ASSERT_TRUE(machine_.trace().open(dir_ / "trace.jsonl"));
  music_.start();
  // Must follow start, which installs player_isr itself.
  pc::set_timer_vector(&watched_isr);
  g_handler_allocations = 0;
  interrupts(5000);
  EXPECT_EQ(g_handler_allocations.load(), 0);
  // Shows that the handler really ran, without which a count of zero would prove nothing.
  EXPECT_GT(music_.state().interrupt_count, 4999u);
  pc::set_timer_vector(&player_isr);
  music_.stop();
  machine_.trace().close();
}

}  // namespace
}  // namespace player
