/*
 * Runs the built program headless as a child process and judges the show from its exit code,
 * standard output, trace and PNG snapshots. The fixture gives each test a scratch directory, where
 * write_archive stores one-colour pictures and run_show leaves trace.jsonl. The archive has to be
 * in place before the run, and runs within a test share the trace's file name. Times can be
 * compared exactly because the offline show follows a modelled clock. The failure tests omit, thin
 * out or shorten the archive and expect a particular exit code.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "host/record/png.h"
#include "platform/clock.h"
#include "platform/devices/vga.h"
#include "support/fixtures.h"
#include "support/trace_reader.h"

namespace {

using fixtures::Bytes;

const std::vector<std::string>& kPictures = fixtures::kTimelinePictures;

// Picture i fills the screen with colour i + 1, and colour i + 1 is (i, 2i, 63 - i).
Bytes picture(int i) {
  Bytes data;
  // A run byte holds its length in the low six bits, at most 63, so a 320-pixel row is written as
  // eight runs of 40.
  for (int row = 0; row < 200; ++row)
    for (int k = 0; k < 8; ++k) data.insert(data.end(), {0xC0 | 40, static_cast<std::uint8_t>(i + 1)});
  const Bytes pal = fixtures::palette_of([i](int c) {
    // Palette bytes are four times the 6-bit colour values: picture 0 gets (0, 0, 252), which is
    // (0, 0, 63) on the card. Colour 255 is full red, so a test can tell whether it has risen.
    if (c == i + 1) return std::tuple{4 * i, 8 * i, 4 * (63 - i)};
    return std::tuple{c == 255 ? 252 : 0, 0, 0};
  });
  return fixtures::pcx(0, 0, 319, 199, data, pal);
}

using Event = fixtures::TraceEvent;
using fixtures::read_trace;

struct ShowRun : ::testing::Test {
  fixtures::ScratchDir dir;
  std::pair<int, std::string> run_show(const std::string& options = "") {
    // Only standard output comes back with the exit code; standard error is dropped, so the tests
    // can compare the output exactly.
    return fixtures::run(std::string(VOSTREL_EXE) + " --headless --trace trace.jsonl " + options + " 2>/dev/null");
  }
  void write_archive(const std::vector<std::string>& names) {
    std::vector<fixtures::Entry> entries;
    // The position in names picks the colour, so leaving out a name shifts the colours of the
    // pictures after it.
    for (std::size_t i = 0; i < names.size(); ++i) entries.push_back({names[i], picture(static_cast<int>(i))});
    fixtures::write_file("vostrelk.dat", fixtures::archive(entries));
  }
};

TEST_F(ShowRun, FullShowReadsEveryPictureAndKeepsTime) {
  write_archive(kPictures);
  // The first snapshot is 1 ms into step 2. Step 3 starts at 2300 + 1575 + 6500 = 10375 ms, so
  // 10800 falls about 425 ms into its fade of roughly 913 ms. The last one is less than a
  // millisecond before the exit.
  const auto [code, out] = run_show("--snapshot 2301:gravis.png --snapshot 10800:fading.png --snapshot 104285:end.png");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "");
  const auto events = read_trace("trace.jsonl");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event, "exit");
  EXPECT_EQ(events.back().fields.at("code"), "0");
  // The command line refuses snapshots past this end.
  EXPECT_EQ(events.back().fields.at("ms"), "104285.712");

  std::map<std::string, int> reads;
  std::vector<Event> steps;
  // The trace gives mode numbers in decimal, so mode 13h appears as "19".
  std::vector<std::string> modes;
  for (const auto& e : events) {
    if (e.event == "archive_read") ++reads[e.fields.at("name")];
    if (e.event == "step") steps.push_back(e);
    if (e.event == "mode") modes.push_back(e.fields.at("mode"));
  }
  int total = 0;
  for (auto& [n, c] : reads) total += c;
  EXPECT_EQ(total, 130);
  // These fifteen names account for 111 reads; the other 19 of the 130 come from pictures read
  // once.
  const std::map<std::string, int> expected_counts{
      {"pordask0.pcx", 11}, {"pordask1.pcx", 10}, {"brisol1.pcx", 17}, {"brisol3.pcx", 34}, {"brisol2.pcx", 17},
      {"brisol03.pcx", 3},  {"brisol02.pcx", 2},  {"brisol7.pcx", 2},  {"brisol01.pcx", 2}, {"brisol0.pcx", 2},
      {"brisol4.pcx", 2},   {"brisol5.pcx", 2},   {"brisol6.pcx", 2},  {"qd1-2.pcx", 3},    {"qd1-1.pcx", 2}};
  for (const auto& name : kPictures) {
    const auto it = expected_counts.find(name);
    EXPECT_EQ(reads[name], it == expected_counts.end() ? 1 : it->second) << name;
  }
  EXPECT_EQ(steps.size(), 147u);
  // Mode 13h, two screen resets, text mode at the end.
  EXPECT_EQ(modes, (std::vector<std::string>{"19", "3", "19", "3", "19", "3"}));

  // Step starts: the pauses, 63 fade-in steps of 25 ms, fades of 64 retraces.
  auto start_of = [&](int step) {
    // A step number can occur many times, as 24 does, and this returns its first start. A missing
    // step gives -1, which the time checks reject.
    for (const auto& e : steps)
      if (e.fields.at("step") == std::to_string(step)) return e.ms;
    return -1.0;
  };
  // A VGA frame is 800 pixel clocks by 449 lines; dividing by the 25,175 kHz clock gives about
  // 14.27 ms.
  const double retrace_ms = 800.0 * 449 / 25'175.0;
  EXPECT_DOUBLE_EQ(start_of(1), 0.0);
  EXPECT_DOUBLE_EQ(start_of(2), 2300.0);
  EXPECT_DOUBLE_EQ(start_of(3), 2300.0 + 63 * 25 + 6500);
  // Step 3 also contains a 1000 ms pause, taken off here. The fade may begin anywhere between two
  // retraces, so its first wait can be short: 64 waits last more than 63 periods and at most 64.
  const double fade = start_of(4) - 1000 - start_of(3);
  EXPECT_GT(fade, 63 * retrace_ms);
  EXPECT_LE(fade, 64 * retrace_ms + 0.001);
  // The glow: four ramps of 64 x 25 ms, four holds of 1700 ms, four fades, then 500 ms.
  const double glow = start_of(5) - start_of(4) - 500;
  // The same retrace margin applies to each of the four fades, which puts the glow between about
  // 16,796 and 16,853 ms.
  EXPECT_GT(glow, 4 * (64 * 25 + 1700 + 63 * retrace_ms));
  EXPECT_LE(glow, 4 * (64 * 25 + 1700 + 64 * retrace_ms) + 0.01);
  // Step 24 speeds up: the four pauses of pass k are 170 - 10k.
  std::vector<double> loop;
  for (const auto& e : steps)
    if (e.fields.at("step") == "24") loop.push_back(e.ms);
  // 68 starts are 17 passes of four. Integer division of i by 4 gives the pass, so the pauses fall
  // from 170 ms in pass 0 to 10 ms in pass 16; the last pause ends at step 25 and is checked
  // separately.
  ASSERT_EQ(loop.size(), 68u);
  for (std::size_t i = 0; i + 1 < loop.size(); ++i)
    EXPECT_DOUBLE_EQ(loop[i + 1] - loop[i], 170.0 - 10.0 * static_cast<double>(i / 4)) << i;
  EXPECT_DOUBLE_EQ(start_of(25) - loop.back(), 10.0);
  // The end: step 58's fade, then the exit.
  EXPECT_GT(events.back().ms - start_of(58), 63 * retrace_ms);

  // Snapshots: the first picture, its colour 255 not yet risen; a fade in progress.
  platform::PngImage img;
  ASSERT_TRUE(platform::read_png_rgb("gravis.png", img));
  ASSERT_EQ(img.width, 320);
  ASSERT_EQ(img.height, 200);
  // Picture 0 is pure blue, and the 6-bit 63 comes out as 255 in the PNG.
  EXPECT_EQ((std::array<int, 3>{img.rgb[0], img.rgb[1], img.rgb[2]}), (std::array<int, 3>{0, 0, 255}));
  ASSERT_TRUE(platform::read_png_rgb("fading.png", img));
  EXPECT_LT(img.rgb[2], 255);
  EXPECT_GT(img.rgb[2], 0);
  ASSERT_TRUE(platform::read_png_rgb("end.png", img));
  EXPECT_TRUE(std::all_of(img.rgb.begin(), img.rgb.end(), [](auto b) { return b == 0; }));
}

TEST_F(ShowRun, DefaultContentRunsTheWholeShow) {
  ASSERT_EQ(fixtures::run(std::string(VOSTREL_EXE) + " assets . >/dev/null").first, 0);
  // By 14000 ms step 4, the glow, has been running for about 1.7 seconds.
  const auto [code, out] = run_show("--snapshot 2400:gravis.png --snapshot 14000:crew.png");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "");
  const auto events = read_trace("trace.jsonl");
  int reads = 0, steps = 0;
  for (const auto& e : events) {
    reads += e.event == "archive_read";
    steps += e.event == "step";
  }
  EXPECT_EQ(reads, 130);
  EXPECT_EQ(steps, 147);
  EXPECT_EQ(events.back().fields.at("code"), "0");
  // The title picture is there before colour 255 rises; the glow shows red on black.
  platform::PngImage img;
  ASSERT_TRUE(platform::read_png_rgb("gravis.png", img));
  // This counts channel bytes, not pixels: 10,000 out of 320 * 200 * 3 = 192,000.
  EXPECT_GT(std::count_if(img.rgb.begin(), img.rgb.end(), [](auto b) { return b != 0; }), 10'000);
  ASSERT_TRUE(platform::read_png_rgb("crew.png", img));
  bool red = false;
  for (std::size_t i = 0; i + 2 < img.rgb.size(); i += 3) red |= img.rgb[i] > 100 && img.rgb[i + 1] < 40;
  EXPECT_TRUE(red);
}

TEST_F(ShowRun, AfterAFadeToBlackTheFrameIsColourZero) {
  write_archive(kPictures);
  // Step 7, the fade after start.pcx, ends before step 8 begins.
  ASSERT_EQ(run_show().first, 0);
  double step8 = 0;
  for (const auto& e : read_trace("trace.jsonl"))
    if (e.event == "step" && e.fields.at("step") == "8") step8 = e.ms;
  // Dropping the fraction puts the snapshot at or just before the start of step 8, when the fade
  // is over. The first run supplies the time, which relies on the second run keeping the same
  // times.
  const auto at = static_cast<long long>(step8);
  ASSERT_EQ(run_show("--snapshot " + std::to_string(at) + ":black.png").first, 0);
  platform::PngImage img;
  ASSERT_TRUE(platform::read_png_rgb("black.png", img));
  EXPECT_TRUE(std::all_of(img.rgb.begin(), img.rgb.end(), [](auto b) { return b == 0; }));
}

TEST_F(ShowRun, MissingArchiveIsRuntimeError2AfterTheFirstPause) {
  const auto [code, out] = run_show();
  EXPECT_EQ(code, 2);
  // The address is matched by shape alone, but regex_match must cover the whole output, so any
  // extra text fails.
  EXPECT_TRUE(std::regex_match(out, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n"))) << out;
  const auto events = read_trace("trace.jsonl");
  EXPECT_DOUBLE_EQ(events.back().ms, 2300.0);
  EXPECT_EQ(events.back().fields.at("code"), "2");
}

TEST_F(ShowRun, MissingPictureIsFatal) {
  std::vector<std::string> names = kPictures;
  // The archive still opens and the first picture is found, so the failure comes at the second
  // one, with a message and code 1 instead of a runtime error.
  names.erase(names.begin() + 1);  // crew.pcx
  write_archive(names);
  const auto [code, out] = run_show();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out, "Fatal error, crew.pcx is missing!\n");
}

TEST_F(ShowRun, DamagedArchiveKeepsItsCode) {
  write_archive(kPictures);
  // Cutting five bytes off the end leaves a file that opens but comes up short. The exit code is
  // then the runtime error's own 100, not the 2 of a missing archive or the 1 of a missing
  // picture.
  std::filesystem::resize_file("vostrelk.dat", std::filesystem::file_size("vostrelk.dat") - 5);
  const auto [code, out] = run_show();
  EXPECT_EQ(code, 100);
  EXPECT_TRUE(std::regex_match(out, std::regex("Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n"))) << out;
}

TEST_F(ShowRun, BadOptionsAreRefused) {
  EXPECT_NE(run_show("--snapshot nonsense").first, 0);
  EXPECT_NE(run_show("--scale 0").first, 0);
}

}  // namespace
