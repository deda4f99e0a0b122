// The show with its music, offline: what the trace and the recorded sound say.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/devices/timer.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "player/control/player.h"
#include "player/module_builder.h"
#include "player/song_builder.h"
#include "show/program.h"
#include "support/fixtures.h"
#include "support/trace_reader.h"

namespace {

using fixtures::Bytes;
using fixtures::read_trace;
using Event = fixtures::TraceEvent;

const char* const kPictures[] = {
    "gravis.pcx",   "crew.pcx",     "start.pcx",    "pordask0.pcx", "pordask1.pcx", "pordask2.pcx", "pordask3.pcx",
    "pordask4.pcx", "pordask5.pcx", "pordask6.pcx", "brisol03.pcx", "brisol02.pcx", "brisol7.pcx",  "brisol01.pcx",
    "brisol0.pcx",  "brisol4.pcx",  "brisol5.pcx",  "brisol6.pcx",  "brisol1.pcx",  "brisol3.pcx",  "brisol2.pcx",
    "elf1.pcx",     "kerno1.pcx",   "qd1-2.pcx",    "qd1-1.pcx",    "greetz.pcx",   "wy1_01.pcx",   "wy1_02.pcx",
    "wy1_03.pcx",   "wy1_04.pcx",   "wy1_05.pcx",   "wy1_06.pcx",   "wy1_07.pcx",   "wy1_08.pcx"};

constexpr double kInterruptMs = 1193.0 * 1000.0 / 1'193'182.0;

void write_archive(bool with_crew = true) {
  Bytes data;
  for (int row = 0; row < 200; ++row)
    for (int k = 0; k < 8; ++k) data.insert(data.end(), {0xC0 | 40, 7});
  const Bytes pcx = fixtures::pcx(0, 0, 319, 199, data, fixtures::palette_of([](int c) {
                                    return std::tuple{c, 0, 255 - c};
                                  }));
  std::vector<fixtures::Entry> entries;
  for (const char* name : kPictures)
    if (with_crew || std::string(name) != "crew.pcx") entries.push_back({name, pcx});
  fixtures::write_file("vostrelk.dat", fixtures::archive(entries));
}

// Two patterns of a looping sine (whose first byte is 0, so a voice at rest is silent),
// a note on every row of channel 0.
void write_module() {
  std::vector<std::uint8_t> sine(2048);
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<std::uint8_t>(
        static_cast<int>(std::lround(90 * std::sin(2 * M_PI * static_cast<double>(i) / 64.0))));
  test::TestModule m = test::song(4, 2, {{"sine", 1024, 0, 64, 0, 1024, sine}});
  test::Patterns p(2, 4);
  for (int r = 0; r < 64; ++r) {
    p.put(0, r, 0, test::Note{1, r % 2 == 0 ? std::uint16_t{428} : std::uint16_t{214}, 0, 0});
    p.put(1, r, 1, test::Note{1, 320, 0, 0});
  }
  m.patterns = p.bytes();
  m.restart = 0;
  fixtures::write_file("vostrel1.dat", test::build_module(m));
}

const Event* first(const std::vector<Event>& events, const std::string& name) {
  for (const auto& e : events)
    if (e.event == name) return &e;
  return nullptr;
}

struct Sound {
  int rate = 0;
  std::vector<std::int16_t> stereo;
  // Times of the first and last non-zero frames, in ms; -1 when all is silent.
  double first_ms = -1, last_ms = -1;
};

Sound read_wav(const std::string& path) {
  Sound s;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return s;
  s.rate = info.samplerate;
  s.stereo.resize(static_cast<std::size_t>(info.frames) * 2);
  sf_readf_short(f, s.stereo.data(), info.frames);
  sf_close(f);
  for (std::size_t i = 0; i < s.stereo.size(); ++i) {
    if (s.stereo[i] == 0) continue;
    const double ms = static_cast<double>(i / 2) * 1000.0 / s.rate;
    if (s.first_ms < 0) s.first_ms = ms;
    s.last_ms = ms;
  }
  return s;
}

struct ShowMusic : ::testing::Test {
  fixtures::ScratchDir dir;
  int run_show(const std::string& wav = "show.wav") {
    return fixtures::run(std::string(VOSTREL_EXE) + " --record " + wav + " --trace trace.jsonl 2>/dev/null").first;
  }
};

TEST_F(ShowMusic, PlaysFromTheEndOfTheLoadToStopMusic) {
  write_archive();
  write_module();
  ASSERT_EQ(run_show(), 0);
  const auto events = read_trace("trace.jsonl");
  const Event* load = first(events, "music_load");
  const Event* start = first(events, "music_start");
  const Event* row = first(events, "row");
  const Event* stop = first(events, "music_stop");
  ASSERT_TRUE(load && start && row && stop);
  EXPECT_EQ(load->fields.at("error_code"), "0");
  EXPECT_EQ(load->fields.at("loaded"), "1");
  // The music starts on the black screen, before the first step; it stops after the last.
  EXPECT_LE(start->ms, first(events, "step")->ms);
  EXPECT_NEAR(row->ms - start->ms, 21 * kInterruptMs, 0.002);
  EXPECT_EQ(row->fields.at("order"), "0");
  EXPECT_EQ(row->fields.at("row"), "0");
  double last_step = 0;
  int rows = 0;
  for (const auto& e : events) {
    if (e.event == "step") last_step = e.ms;
    rows += e.event == "row";
  }
  EXPECT_GE(stop->ms, last_step);
  // Speed 6 at tempo 125: a row every 120 interrupts, from the first to the stop.
  EXPECT_NEAR(rows, (stop->ms - row->ms) / (120 * kInterruptMs) + 1, 1.0);
  EXPECT_EQ(events.back().fields.at("code"), "0");

  // Sound from the first start pass (5 interrupts after the first row) to the stop.
  const Sound s = read_wav("show.wav");
  ASSERT_EQ(s.rate, 30'870);
  EXPECT_NEAR(s.first_ms, row->ms + 5 * kInterruptMs, 1.0);
  EXPECT_NEAR(s.last_ms, stop->ms, 1.0);
  EXPECT_NEAR(static_cast<double>(s.stereo.size() / 2) * 1000.0 / s.rate, events.back().ms, 1.0);
}

TEST_F(ShowMusic, TheSameRunTwiceSoundsTheSame) {
  write_archive();
  write_module();
  ASSERT_EQ(run_show("a.wav"), 0);
  ASSERT_EQ(run_show("b.wav"), 0);
  const Sound a = read_wav("a.wav"), b = read_wav("b.wav");
  ASSERT_FALSE(a.stereo.empty());
  EXPECT_TRUE(a.stereo == b.stereo);
}

TEST_F(ShowMusic, SoundsTheSameAtEveryJumperSetting) {
  write_archive();
  write_module();
  ASSERT_EQ(fixtures::run("env -u ULTRASND " + std::string(VOSTREL_EXE) + " --record default.wav").first, 0);
  const Sound reference = read_wav("default.wav");
  ASSERT_GT(reference.first_ms, 0);
  for (const std::string value : {"210,1,1,5,5", "240,5,5,11,7", "260,"}) {
    ASSERT_EQ(fixtures::run("ULTRASND=" + value + " " + VOSTREL_EXE + " --record at.wav").first, 0) << value;
    EXPECT_TRUE(read_wav("at.wav").stereo == reference.stereo) << value;
  }
  // Where the player looks for a card that is not there, the show runs silently and says why.
  const auto [code, err] = fixtures::run("ULTRASND=2A0,1 " + std::string(VOSTREL_EXE) + " --record at.wav 2>&1");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(fixtures::no_sound_lines(err),
            std::vector<std::string>{"vostrel: no sound: the program looks for the card at "
                                     "0x310, but it sits at 0x220 (ULTRASND=2A0,1)\n"});
  EXPECT_EQ(read_wav("at.wav").first_ms, -1);
}

TEST_F(ShowMusic, WithoutTheModuleTheShowRunsSilently) {
  write_archive();
  ASSERT_EQ(run_show(), 0);
  const auto events = read_trace("trace.jsonl");
  const Event* load = first(events, "music_load");
  ASSERT_TRUE(load);
  EXPECT_EQ(load->fields.at("error_code"), "1");
  EXPECT_EQ(load->fields.at("loaded"), "0");
  EXPECT_FALSE(first(events, "music_start"));
  EXPECT_FALSE(first(events, "row"));
  EXPECT_FALSE(first(events, "music_stop"));
  const Sound s = read_wav("show.wav");
  EXPECT_FALSE(s.stereo.empty());
  EXPECT_EQ(s.first_ms, -1) << "silence throughout";
}

TEST_F(ShowMusic, FailureExitsStopTheMusicToo) {
  struct Case {
    bool archive;
    int code;
    double end_ms;  // 0: not checked
  };
  for (const Case c : {Case{false, 2, 2300.0}, Case{true, 1, 0}}) {
    std::filesystem::remove("vostrelk.dat");
    if (c.archive) write_archive(/*with_crew=*/false);
    write_module();
    ASSERT_EQ(run_show(), c.code);
    const auto events = read_trace("trace.jsonl");
    const Event* stop = first(events, "music_stop");
    ASSERT_TRUE(stop) << c.code;
    if (c.end_ms > 0) {
      EXPECT_DOUBLE_EQ(stop->ms, c.end_ms);
    }
    EXPECT_EQ(events.back().event, "exit");
    // No mode 3 after the failure: the screen is left as it was.
    EXPECT_NE(events[events.size() - 2].event, "mode") << c.code;
    const Sound s = read_wav("show.wav");
    EXPECT_GT(s.first_ms, 0);
    EXPECT_LE(s.last_ms, stop->ms + 0.1);
  }
}

}  // namespace

namespace {

// The phases, in the program itself: mode 13h before the music, and after the show the
// timer at its standard rate with the system's handler, the module released, the card
// reset and the screen in text mode.
TEST(ShowPhases, TheMusicRunsInsideModeThirteenAndIsTidiedAway) {
  fixtures::ScratchDir dir;
  write_archive();
  write_module();
  platform::Machine m;
  platform::MachineScope scope(m);
  ASSERT_TRUE(m.trace().open("trace.jsonl"));
  const std::uint32_t free_before = m.dos().largest_free_paragraphs();
  show::show_main();
  m.trace().close();
  EXPECT_EQ(m.timer().divisor(), 65536u);
  EXPECT_EQ(pc::get_timer_vector(), platform::Timer::system_handler());
  EXPECT_FALSE(show::music_player().playing());
  EXPECT_FALSE(show::music_player().module_loaded());
  EXPECT_EQ(m.dos().largest_free_paragraphs(), free_before);
  EXPECT_EQ(pc::bios_video_mode(), 3);
  std::vector<std::string> order;
  for (const auto& e : read_trace("trace.jsonl"))
    if (e.event == "mode" || e.event.rfind("music_", 0) == 0)
      order.push_back(e.event + (e.event == "mode" ? e.fields.at("mode") : ""));
  // The two screen resets of the timeline pass through text mode while the music plays.
  EXPECT_EQ(order, (std::vector<std::string>{"mode19", "music_load", "music_start", "mode3", "mode19", "mode3",
                                             "mode19", "music_stop", "mode3"}));
}

}  // namespace
