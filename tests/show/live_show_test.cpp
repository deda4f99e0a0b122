#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/live_process.h"
#include "support/trace_reader.h"

namespace {

using namespace std::chrono_literals;
using fixtures::read_trace;
using fixtures::TraceEvent;

bool have_display() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

std::vector<TraceEvent> steps_of(const std::vector<TraceEvent>& events) {
  std::vector<TraceEvent> steps;
  for (const auto& e : events)
    if (e.event == "step") steps.push_back(e);
  return steps;
}

// Live, in a window: the show keeps wall-clock time and ends as it does offline.
TEST(LiveShow, RunsInAWindowOnTheWallClock) {
  if (!have_display()) GTEST_SKIP() << "no display";
  fixtures::ScratchDir dir;
  const auto start = std::chrono::steady_clock::now();
  const auto [code, out] =
      fixtures::run("SDL_AUDIODRIVER=dummy " + std::string(VOSTREL_EXE) + " --trace live.jsonl 2>/dev/null");
  const double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(code, 2);  // no archive: the first picture fails after the first pause
  EXPECT_TRUE(std::regex_match(out, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n"))) << out;
  EXPECT_GE(wall_ms, 2300.0);
  const auto events = read_trace("live.jsonl");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event, "exit");
  EXPECT_GE(events.back().ms, 2300.0);
  EXPECT_LT(events.back().ms, 2300.0 + 1000.0);
}

// The whole show with its music live in a large window, drawn in software, against the
// same show offline: every step starts at the offline instant on the modelled clock and
// within a few milliseconds of it on the wall clock, however long drawing takes; the
// music's rows come at their offline instants; the run ends when the offline run does.
TEST(LiveShow, KeepsTheOfflineTimesOnTheWallClockInALargeWindow) {
  if (!have_display()) GTEST_SKIP() << "no display";
  fixtures::ScratchDir dir;
  ASSERT_EQ(fixtures::run(std::string(VOSTREL_EXE) + " assets . >/dev/null").first, 0);
  ASSERT_EQ(fixtures::run(std::string(VOSTREL_EXE) + " --headless --trace offline.jsonl 2>/dev/null").first, 0);

  fixtures::LiveProcess live({"--scale", "4", "--trace", "live.jsonl"}, {"SDL_AUDIODRIVER=dummy"});
  ASSERT_EQ(live.wait(300s), 0) << live.err();

  const auto offline = read_trace("offline.jsonl");
  const auto events = read_trace("live.jsonl");
  const auto offline_steps = steps_of(offline);
  const auto live_steps = steps_of(events);
  ASSERT_EQ(live_steps.size(), offline_steps.size());
  ASSERT_FALSE(live_steps.empty());
  double worst = 0;
  for (std::size_t i = 0; i < live_steps.size(); ++i) {
    const TraceEvent& s = live_steps[i];
    EXPECT_EQ(s.fields.at("step"), offline_steps[i].fields.at("step"));
    EXPECT_EQ(s.fields.at("ms"), offline_steps[i].fields.at("ms")) << "step " << s.fields.at("step");
    const double late = std::stod(s.fields.at("wall_ms")) - s.ms;
    worst = std::max(worst, late);
    EXPECT_GE(late, 0.0) << "step " << s.fields.at("step") << " began before its time";
    EXPECT_LE(late, 5.0) << "step " << s.fields.at("step") << " at " << s.ms << " ms";
  }
  // The music: every row at its offline instant, the interrupts following the PIT exactly.
  std::vector<std::string> offline_rows, live_rows;
  for (const auto& e : offline)
    if (e.event == "row") offline_rows.push_back(e.fields.at("ms"));
  for (const auto& e : events)
    if (e.event == "row") live_rows.push_back(e.fields.at("ms"));
  EXPECT_FALSE(live_rows.empty());
  EXPECT_TRUE(live_rows == offline_rows) << live_rows.size() << " rows live, " << offline_rows.size() << " offline";
  // Fades are paced by retrace waits: on the wall clock they last what they last offline.
  double fade_error = 0;
  for (std::size_t i = 0; i + 1 < live_steps.size(); ++i) {
    if (live_steps[i].fields.at("kind").find("fade") == std::string::npos) continue;
    const double wall =
        std::stod(live_steps[i + 1].fields.at("wall_ms")) - std::stod(live_steps[i].fields.at("wall_ms"));
    const double modelled = offline_steps[i + 1].ms - offline_steps[i].ms;
    fade_error = std::max(fade_error, std::abs(wall - modelled));
  }
  EXPECT_LE(fade_error, 5.0);
  ASSERT_EQ(events.back().event, "exit");
  ASSERT_EQ(offline.back().event, "exit");
  EXPECT_EQ(events.back().fields.at("code"), "0");
  EXPECT_EQ(events.back().ms, offline.back().ms);
  EXPECT_LE(std::abs(std::stod(events.back().fields.at("wall_ms")) - offline.back().ms), 50.0);
  std::printf("live steps at most %.3f ms late, fades within %.3f ms of their length; ended at %s ms (offline %.3f)\n",
              worst, fade_error, events.back().fields.at("wall_ms").c_str(), offline.back().ms);
}

// Ended by Ctrl-C in the middle of a long pause: the stop and the exit are stamped when
// they happened, never before the rows that played up to the break.
TEST(LiveShow, ABreakStampsTheStopAndTheExitAtTheirRealTime) {
  if (!have_display()) GTEST_SKIP() << "no display";
  fixtures::ScratchDir dir;
  ASSERT_EQ(fixtures::run(std::string(VOSTREL_EXE) + " assets . >/dev/null").first, 0);
  fixtures::LiveProcess live({"--trace", "live.jsonl"}, {"SDL_AUDIODRIVER=dummy"});
  std::this_thread::sleep_for(4s);
  ASSERT_EQ(::kill(live.pid(), SIGINT), 0);
  ASSERT_EQ(live.wait(20s), 255) << live.err();
  const auto events = read_trace("live.jsonl");
  double last_row = -1;
  const TraceEvent* stop = nullptr;
  for (const auto& e : events) {
    if (e.event == "row" && stop == nullptr) last_row = e.ms;
    if (e.event == "music_stop") stop = &e;
  }
  ASSERT_GT(last_row, 1000.0) << "the music played";
  ASSERT_NE(stop, nullptr);
  ASSERT_EQ(events.back().event, "exit");
  EXPECT_GE(stop->ms, last_row);
  EXPECT_GE(events.back().ms, stop->ms);
  // The modelled instant is the wall clock's, within the pacing step and a frame.
  EXPECT_NEAR(stop->ms, std::stod(stop->fields.at("wall_ms")), 50.0);
  EXPECT_NEAR(events.back().ms, std::stod(events.back().fields.at("wall_ms")), 50.0);
  for (std::size_t i = 1; i < events.size(); ++i)
    EXPECT_GE(events[i].ms, events[i - 1].ms) << events[i].event << " after " << events[i - 1].event;
}

}  // namespace
