/*
 * Checks the emulated timer interrupt, the display adapter and the clock arithmetic in the
 * machine's own time, so instants can be compared exactly. A MachineScope makes a Machine current,
 * pc:: calls act on that one, and the results are read from it or from globals filled by the
 * interrupt handlers. Handlers are plain functions without arguments, so what they record or run
 * passes through these globals, which must be set before the wait that lets the interrupt in.
 * Interrupts arrive while the foreground waits, or at once when a held one is released.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "support/fixtures.h"

namespace {

using platform::Machine;
using platform::MachineScope;
using platform::Nanos;

std::vector<Nanos> g_irq_times;
bool g_acknowledge = true;

// Notes the instant of each interrupt. Without the end-of-interrupt command at the end, no further
// timer interrupt is delivered.
void recording_handler() {
  g_irq_times.push_back(Machine::current().interrupt_time());
  if (g_acknowledge) pc::outb(platform::kPortPicCommand, platform::kPicEndOfInterrupt);
}

// Writes the mode byte first, then the divisor's low byte and high byte: 1193 is sent as 0xA9,
// 0x04. A divisor of 0 counts as 65536, the standard rate.
void program_divisor(std::uint16_t divisor) {
  pc::outb(platform::kPortPitMode, 0x36);
  pc::outb(platform::kPortPitData0, static_cast<std::uint8_t>(divisor & 0xFF));
  pc::outb(platform::kPortPitData0, static_cast<std::uint8_t>(divisor >> 8));
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals outlive a test, so each one starts by clearing them.
    g_irq_times.clear();
    g_acknowledge = true;
  }
  Machine m;
  // Declared after the machine it makes current, and so ended before that machine is destroyed.
  MachineScope scope{m};
};

TEST_F(MachineTest, InterruptsFollowTheProgrammedDivisor) {
  // Moves the clock off 0, so that interrupts counted from time 0 instead of from the programming
  // would fail the check.
  pc::pause_ms(3);
  pc::set_timer_vector(&recording_handler);
  program_divisor(1193);
  const Nanos epoch = m.interrupt_time();
  pc::pause_ms(1000);
  // 1,193,182 / 1193 = 1000.15 interrupts a second, each at its exact instant.
  ASSERT_EQ(g_irq_times.size(), 1000u);
  for (std::size_t k = 0; k < g_irq_times.size(); ++k) {
    // Multiplies before dividing and starts from the epoch for each k, so the rounding of one
    // interrupt does not reach the next. The first is due 999,847 ns after the epoch.
    const Nanos expected = epoch + static_cast<Nanos>((k + 1) * 1193ull * 1'000'000'000ull / 1'193'182ull);
    ASSERT_EQ(g_irq_times[k], expected) << "interrupt " << k;
  }
  // Back to the standard rate: 18.2 a second.
  g_irq_times.clear();
  program_divisor(0);
  pc::pause_ms(10'000);
  EXPECT_EQ(g_irq_times.size(), 182u);
}

TEST_F(MachineTest, SystemHandlerKeepsTheBiosTickCount) {
  // No handler is installed here, so the machine's own one counts and acknowledges: 18.2 a second
  // gives 18.
  pc::pause_ms(1000);
  EXPECT_EQ(m.timer().bios_ticks(), 18u);
  EXPECT_EQ(m.timer().end_of_interrupts(), 18u);
}

TEST_F(MachineTest, UnacknowledgedInterruptHoldsTheLine) {
  g_acknowledge = false;
  pc::set_timer_vector(&recording_handler);
  program_divisor(1193);
  pc::pause_ms(10);
  // About ten fell due, but the first was never acknowledged.
  EXPECT_EQ(g_irq_times.size(), 1u);
  pc::outb(platform::kPortPicCommand, platform::kPicEndOfInterrupt);
  pc::pause_ms(10);
  // The command above lets one more in. The handler still does not acknowledge, so the line is
  // held again.
  EXPECT_EQ(g_irq_times.size(), 2u);
}

TEST_F(MachineTest, InterruptsWaitWhileMasked) {
  pc::set_timer_vector(&recording_handler);
  program_divisor(1193);
  pc::cli();
  pc::pause_ms(5);
  EXPECT_TRUE(g_irq_times.empty());
  pc::sti();
  // The controller held one of the five that fell due; it comes at once, the rest are lost.
  ASSERT_EQ(g_irq_times.size(), 1u);
  // The interrupt carries the time of its delivery at sti(), not the time it fell due.
  EXPECT_EQ(g_irq_times[0], m.now());
  pc::pause_ms(5);
  EXPECT_EQ(g_irq_times.size(), 6u);
}

TEST_F(MachineTest, RetraceStatusAndSpacing) {
  // A retrace begins every 800 x 449 dots of 25.175 MHz and lasts two lines.
  const Nanos period_num = 800LL * 449 * 1'000'000'000LL;
  std::vector<Nanos> starts;
  for (int i = 0; i < 100; ++i) {
    // Leaves a retrace still in progress before waiting for the next, so none is counted twice.
    // Both loops end because reading the status port lets machine time pass.
    while (pc::inb(platform::kPortInputStatus) & platform::kStatusVerticalRetrace) {}
    while (!(pc::inb(platform::kPortInputStatus) & platform::kStatusVerticalRetrace)) {}
    starts.push_back(m.now());
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const auto k = static_cast<Nanos>(i + 1);
    EXPECT_EQ(starts[i], k * period_num / 25'175'000LL);
  }
  // Two lines are 1600 dots, about 63,556 ns, so these two instants lie just either side of the
  // end.
  EXPECT_EQ(platform::Vga::status_at(starts[0] + 63'500) & platform::kStatusVerticalRetrace, 8);
  EXPECT_EQ(platform::Vga::status_at(starts[0] + 63'600) & platform::kStatusVerticalRetrace, 0);
  // 70.086 retraces a second.
  EXPECT_NEAR(1e9 / static_cast<double>(starts[1] - starts[0]), 70.086, 0.001);
}

TEST_F(MachineTest, DacIndexesAutoIncrement) {
  pc::outb(0x3C8, 10);
  for (int v : {1, 2, 3, 4, 5, 0xFF}) pc::outb(0x3C9, static_cast<std::uint8_t>(v));
  EXPECT_EQ(m.vga().palette()[10], (platform::Rgb6{1, 2, 3}));
  EXPECT_EQ(m.vga().palette()[11], (platform::Rgb6{4, 5, 63}));  // six bits only
  // Two complete entries have moved the index from 10 to 12.
  EXPECT_EQ(pc::inb(0x3C8), 12);
  // Two components pending: a new write index drops them.
  const platform::Rgb6 before = m.vga().palette()[12];
  pc::outb(0x3C9, 9);
  pc::outb(0x3C9, 9);
  pc::outb(0x3C8, 20);
  pc::outb(0x3C9, 7);
  pc::outb(0x3C9, 8);
  pc::outb(0x3C9, 9);
  EXPECT_EQ(m.vga().palette()[20], (platform::Rgb6{7, 8, 9}));
  EXPECT_EQ(m.vga().palette()[12], before);

  pc::outb(0x3C7, 10);
  std::vector<int> got;
  // Reading steps through the components and entries just as writing does.
  for (int i = 0; i < 6; ++i) got.push_back(pc::inb(0x3C9));
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 63}));
  EXPECT_EQ(pc::inb(0x3C7), 3);
  // Index 255 wraps to 0.
  pc::outb(0x3C8, 255);
  // Six components fill entry 255 and then entry 0.
  for (int i = 0; i < 6; ++i) pc::outb(0x3C9, 33);
  EXPECT_EQ(m.vga().palette()[0], (platform::Rgb6{33, 33, 33}));
}

TEST_F(MachineTest, ModeSetClearsTheFrameAndLoadsDefaultColours) {
  pc::video_frame()[123] = 7;
  // Changes a colour that the mode set must put back, just as the pixel above must be cleared.
  pc::outb(0x3C8, 15);
  for (int i = 0; i < 3; ++i) pc::outb(0x3C9, 1);
  pc::bios_set_video_mode(0x13);
  EXPECT_EQ(pc::bios_video_mode(), 0x13);
  EXPECT_EQ(pc::video_frame()[123], 0);
  const auto& p = m.vga().palette();
  EXPECT_EQ(p[0], (platform::Rgb6{0, 0, 0}));
  EXPECT_EQ(p[15], (platform::Rgb6{63, 63, 63}));
  EXPECT_EQ(p[31], (platform::Rgb6{63, 63, 63}));
  EXPECT_EQ(p[32], (platform::Rgb6{0, 0, 63}));
  EXPECT_EQ(p[255], (platform::Rgb6{0, 0, 0}));
}

// What the handler may call works there; what it may not stops the program with its name.
using HandlerCall = void (*)();
HandlerCall g_in_handler = nullptr;
void calling_handler() {
  g_in_handler();
  pc::outb(platform::kPortPicCommand, platform::kPicEndOfInterrupt);
}

// Runs the call once, inside an interrupt at the standard rate: the first is due at 54.9 ms and
// the second at 109.9 ms, so a wait of 60 ms meets just one.
void run_in_handler(HandlerCall call) {
  g_in_handler = call;
  pc::set_timer_vector(&calling_handler);
  pc::pause_ms(60);
}

TEST_F(MachineTest, HandlerMayUsePortsMaskingAndTheTrace) {
  // Static, because a lambda that captures a local cannot become the plain function pointer the
  // handler needs. Set to 0 again in case the test is repeated in the same process.
  static int calls = 0;
  calls = 0;
  run_in_handler([] {
    pc::cli();
    pc::outb(0x3C8, 1);
    pc::sti();
    pc::trace("row", {{"row", std::int64_t{1}}});
    ++calls;
  });
  EXPECT_EQ(calls, 1);  // 60 ms at 18.2 a second
}

TEST_F(MachineTest, HandlerEventsCarryTheInterruptsInstant) {
  fixtures::ScratchDir dir;
  ASSERT_TRUE(m.trace().open(dir / "t.jsonl"));
  run_in_handler([] { pc::trace("row"); });
  // Closed before it is read, so that the whole line is in the file.
  m.trace().close();
  // The first interrupt at the standard rate: 65536 / 1,193,182 s, while the foreground
  // waited from 0 to 60 ms.
  const fixtures::Bytes bytes = fixtures::read_file(dir / "t.jsonl");
  const std::string line(bytes.begin(), bytes.end());
  EXPECT_EQ(line, "{\"ms\":54.925,\"event\":\"row\"}\n");
}

TEST_F(MachineTest, ForegroundOperationsStopTheProgramInsideTheHandler) {
  const struct {
    const char* name;
    HandlerCall call;
  } cases[] = {
      {"pause_ms", [] { pc::pause_ms(1); }},
      {"file_open", [] { (void)pc::file_open("x", pc::OpenMode::Read); }},
      {"mem_alloc", [] { (void)pc::mem_alloc(1); }},
      {"console_write", [] { pc::console_write("x"); }},
      {"get_env", [] { (void)pc::get_env("ULTRASND"); }},
      {"bios_set_video_mode", [] { pc::bios_set_video_mode(pc::kModeGraphics320x200); }},
      {"exit_program", [] { pc::exit_program(3); }},
  };
  for (const auto& c : cases) {
    // The call runs in a child process, so the stop ends that process and the loop goes on to the
    // next case.
    EXPECT_DEATH(run_in_handler(c.call), std::string("pc::") + c.name + " called inside the timer interrupt handler")
        << c.name;
  }
}

// Stands for a signal that comes while the program waits: asks for the break at a retrace.
class BreakAtRetrace final : public platform::VideoSink {
 public:
  BreakAtRetrace(Machine& m, std::int64_t at) : m_(m), at_(at) {}
  void on_retrace(Nanos, const platform::Frame&, const platform::Palette&) override {
    // Retraces are counted from 0, and the break is asked for once, from within the machine's own
    // wait.
    if (seen_++ == at_) m_.request_break();
  }

 private:
  Machine& m_;
  std::int64_t at_;
  std::int64_t seen_ = 0;
};

TEST_F(MachineTest, ABreakEndsALongWaitAtTheNextRetrace) {
  struct Case {
    std::int64_t wait_ms;
    std::int64_t break_at;  // the retrace during which the break comes
  };
  for (const Case c : {Case{10'000, 0}, Case{10'000, 150}, Case{2'300, 40}, Case{60'000, 3000}}) {
    SCOPED_TRACE(testing::Message() << c.wait_ms << " ms, break at retrace " << c.break_at);
    // A machine of its own for each case, so that time starts at 0 and an earlier break has no
    // influence.
    Machine offline;
    MachineScope here(offline);
    BreakAtRetrace sink(offline, c.break_at);
    offline.add_video_sink(&sink);
    // Stays 0 if the wait ends normally, which then fails the check for 255.
    int code = 0;
    try {
      offline.wait_until(platform::ms_to_nanos(c.wait_ms));
    } catch (const platform::ProgramExit& e) {
      code = e.code;
    }
    EXPECT_EQ(code, 255);
    // Stopped at the retrace the break came in, not at the wait's end.
    EXPECT_EQ(offline.now(), platform::event_time(c.break_at, platform::kVgaFramePeriod));
  }
}

TEST(ColourExpansion, SixToEightBitsForAllValues) {
  for (int c = 0; c < 64; ++c) {
    const int expected = static_cast<int>(c * 255.0 / 63.0 + 0.5);
    EXPECT_NEAR(platform::expand6(static_cast<std::uint8_t>(c)), expected, 1) << c;
    // Repeating the top two bits below the value reaches both 0 and 255, but may differ by one
    // from exact scaling: 11 gives 44, where scaling rounds to 45. Hence the tolerance above.
    EXPECT_EQ(platform::expand6(static_cast<std::uint8_t>(c)), (c << 2) | (c >> 4));
  }
  EXPECT_EQ(platform::expand6(63), 255);
}

TEST(Clock, EventCountingIsExactOverHours) {
  const platform::Period p = platform::pit_period(1193);
  const Nanos hour = 3600LL * 1'000'000'000LL;
  const auto n = platform::events_before(hour, p);
  // Events strictly before the hour are counted, so the last one counted lies before it and the
  // next one at or after it.
  EXPECT_LT(platform::event_time(n - 1, p), hour);
  EXPECT_GE(platform::event_time(n, p), hour);
  // The division gives 3,600,549 and a remainder, and event 0 adds one.
  EXPECT_EQ(n, 3'600'550);  // events 0 .. floor(1193182 * 3600 / 1193)
}

}  // namespace
