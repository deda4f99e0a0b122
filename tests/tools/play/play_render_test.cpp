// vostrel play FILE --render and --trace: the built program, on modules made here.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/record/png.h"
#include "player/module_builder.h"
#include "player/song_builder.h"
#include "support/tone_level.h"
#include "tools/tool_test_util.h"

namespace {

using tone::kCardRate;
using tone::left_of;
using tone::stereo_of;
using tooltest::run_vostrel;
using tooltest::ScratchDir;

// 1193 counts of a 1,193,182 Hz clock last about 0.99985 ms. Taking a flat millisecond instead
// would drift by about 0.9 ms over 6 seconds, more than the 0.5 ms the start times below may be
// off.
constexpr double kInterruptSeconds = 1193.0 / 1'193'182.0;

// The samples are signed 8-bit values kept in unsigned bytes, so -90 is stored as 166. With 2048
// bytes and a period of 64 the wave holds 32 whole cycles and loops without a seam, which the
// pitch measurements need.
std::vector<std::uint8_t> sine(std::size_t bytes, std::size_t period) {
  std::vector<std::uint8_t> s(bytes);
  for (std::size_t i = 0; i < bytes; ++i)
    s[i] = static_cast<std::uint8_t>(
        std::lround(90 * std::sin(2 * M_PI * static_cast<double>(i % period) / static_cast<double>(period))));
  return s;
}

// Channel 0 sounds a looped sine on even rows and a looped silence on odd rows; the
// period of each even row's note comes from the list.
std::string write_song(const ScratchDir& dir, const std::vector<std::uint16_t>& periods, int channels = 4) {
  // Sample lengths count two-byte words: 1024 stands beside 2048 bytes and 64 beside 128. Both
  // samples loop, so the sine would sound on if the silent one did not take the channel a row
  // later.
  test::TestModule m = test::song(
      channels, 1,
      {{"sine", 1024, 0, 64, 0, 1024, sine(2048, 64)}, {"rest", 64, 0, 64, 0, 64, std::vector<std::uint8_t>(128, 0)}});
  test::Patterns p(1, channels);
  for (int r = 0; r < 64; r += 2) {
    // Row r takes entry r / 2 of the list and wraps at its end: with six periods, row 10 uses
    // entry 5 and row 12 starts again at entry 0. The list must not be empty.
    p.put(0, r, 0, test::Note{1, periods[static_cast<std::size_t>(r / 2) % periods.size()], 0, 0});
    p.put(0, r + 1, 0, test::Note{2, 428, 0, 0});
  }
  m.patterns = p.bytes();
  const std::string path = dir / "song.mod";
  tooltest::write_bytes(path, test::build_module(m));
  return path;
}

struct Burst {
  std::size_t first, last;  // frames
};

// Stretches of sound separated by at least 10 ms of exact silence.
std::vector<Burst> bursts(const std::vector<std::int16_t>& s, double rate) {
  std::vector<Burst> out;
  // That is 308 frames at 30,870 Hz and 480 at 48,000. It must be longer than the zeros where the
  // sine crosses the axis and shorter than a silent row of about 120 ms.
  const auto gap = static_cast<std::size_t>(rate / 100);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == 0) continue;
    // The test for an empty list must come first, as back() needs an element. After that, only a
    // distance above the gap opens a new stretch.
    if (out.empty() || i - out.back().last > gap) out.push_back({i, i});
    out.back().last = i;
  }
  return out;
}

// Frequency from the rising zero crossings inside a stretch, its edges left out.
double frequency(const std::vector<std::int16_t>& s, const Burst& b, double rate) {
  // Dropping 200 frames at each end keeps a note's start and cut out of the count. The test on
  // last stops the unsigned subtraction from wrapping when a stretch ends within the first 200
  // frames.
  return tone::crossing_hz(s, b.first + 200, b.last > 200 ? b.last - 200 : 0, rate);
}

TEST(PlayRender, NotesAtTheirPitchAndRowsAtTheSongsPace) {
  ScratchDir dir;
  // 907 / 2 is integer division and gives 453. Six seconds stay inside the single 7.68 s pattern,
  // so burst k belongs to row 2k.
  const std::vector<std::uint16_t> periods = {428, 214, 320, 907 / 2, 113, 856};
  const std::string song = write_song(dir, periods);
  const auto r = run_vostrel({"play", song, "--render", dir / "out.wav", "--seconds", "6"}, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int rate = 0;
  const auto left = left_of(dir / "out.wav", rate);
  ASSERT_EQ(rate, 30'870);
  EXPECT_EQ(left.size(), 6u * 30'870u);
  const auto b = bursts(left, rate);
  ASSERT_GE(b.size(), 20u);
  for (std::size_t k = 0; k < b.size(); ++k) {
    // Row 2k's start pass: 21 interrupts to the first row, 120 a row at speed 6 and tempo
    // 125, 5 more to the start pass.
    const double start = (21 + 240.0 * static_cast<double>(k) + 5) * kInterruptSeconds;
    // The tolerance is half an interrupt, so a row starting one interrupt early or late fails.
    // Burst 1 is due after 21 + 240 + 5 = 266 interrupts, at about 0.26596 s.
    EXPECT_NEAR(static_cast<double>(b[k].first) / rate, start, 0.0005) << "burst " << k;
    // A burst still sounding at the last frame was cut by --seconds: its start has been checked,
    // but its pitch is not measured.
    if (b[k].last + 1 >= left.size()) break;
    // The table's frequency control for period p is round(3579364 / p / 30.3); the card
    // moves (fc >> 1) / 512 samples a frame.
    const std::uint16_t p = periods[k % periods.size()];
    // The division is cut to a whole number before the rounding. For period 428, 3579364 / 428 is
    // 8363, times 100 / 3030 is 276.007, so fc is 276; the shift leaves 138, and 138 / 512 is
    // 0.2695 samples a frame, or one 64-sample cycle in about 237 frames.
    const auto fc = static_cast<unsigned>(std::floor(std::floor(3'579'364.0 / p) * 100 / 3030 + 0.5));
    const double expected = (fc >> 1) / 512.0 * kCardRate / 64;
    EXPECT_NEAR(frequency(left, b[k], rate) / expected, 1.0, 0.002) << "period " << p;
  }
}

TEST(PlayRender, StemsAddUpToTheFullMix) {
  ScratchDir dir;
  // Four channels, each with its own notes and pan, overlapping, kept clear of clipping.
  test::TestModule m = test::song(4, 1,
                                  {{"sine", 1024, 0, 40, 0, 1024, sine(2048, 64)},
                                   {"saw", 800, 0, 30, 0, 0, {}},
                                   {"sine2", 1024, 0, 50, 0, 1024, sine(2048, 50)}});
  test::Patterns p(1, 4);
  for (int r = 0; r < 32; r += 3) {
    p.put(0, r, 0, test::Note{1, 428, 0, 0});
    p.put(0, r + 1, 1, test::Note{2, 320, 0, 0});
    p.put(0, r, 2, test::Note{3, 214, 0xA, 0x01});
    p.put(0, r + 2, 3, test::Note{1, 570, 0x4, 0x46});
  }
  m.patterns = p.bytes();
  const std::string song = dir.write("four.mod", test::build_module(m));
  const auto r = run_vostrel({"play", song, "--render", dir / "full.wav", "--stems", dir / "stems"}, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int rate = 0;
  const auto full = stereo_of(dir / "full.wav", rate);
  ASSERT_FALSE(full.empty());
  std::vector<std::int32_t> sum(full.size(), 0);
  for (int c = 1; c <= 4; ++c) {
    int stem_rate = 0;
    const auto stem = stereo_of(dir / ("stems/channel-" + std::to_string(c) + ".wav"), stem_rate);
    ASSERT_EQ(stem.size(), full.size()) << c;
    EXPECT_EQ(stem_rate, rate);
    // A channel missing from both its stem and the mix would not show in the sum, so each stem
    // must hold some sound.
    EXPECT_NE(std::count(stem.begin(), stem.end(), 0), static_cast<std::ptrdiff_t>(stem.size())) << "channel " << c;
    for (std::size_t i = 0; i < stem.size(); ++i) sum[i] += stem[i];
  }
  // The card sums its voices before it rounds once: every stem is off by half a step at most.
  int worst = 0;
  // Four stems off by 0.5 and the mix's own rounding of 0.5 make 2.5 at worst; both sides are
  // whole numbers, so the difference stays within 2.
  for (std::size_t i = 0; i < full.size(); ++i) worst = std::max(worst, std::abs(sum[i] - full[i]));
  EXPECT_LE(worst, 2);
}

TEST(PlayRender, OtherRatesKeepLengthAndPitchAndFlacHoldsTheSame) {
  ScratchDir dir;
  const std::string song = write_song(dir, {428});
  // 48,000 must come last: each pass overwrites out.wav, and the FLAC file further down is
  // compared with the one left behind.
  for (const int rate : {44'100, 48'000}) {
    const auto r =
        run_vostrel({"play", song, "--render", dir / "out.wav", "--seconds", "3", "--rate", std::to_string(rate)}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int got = 0;
    const auto left = left_of(dir / "out.wav", got);
    EXPECT_EQ(got, rate);
    EXPECT_EQ(left.size(), 3u * static_cast<unsigned>(rate));
    const auto b = bursts(left, rate);
    ASSERT_GE(b.size(), 5u);
    const auto fc = static_cast<unsigned>(std::floor(std::floor(3'579'364.0 / 428) * 100 / 3030 + 0.5));
    // The pitch in hertz follows from the card's rate, not the file's, so the expected value is
    // the same on both passes.
    const double expected = (fc >> 1) / 512.0 * kCardRate / 64;
    EXPECT_NEAR(frequency(left, b[1], rate) / expected, 1.0, 0.002) << rate;
  }
  // The same sound, losslessly.
  ASSERT_EQ(
      run_vostrel({"play", song, "--render", dir / "out.flac", "--seconds", "3", "--rate", "48000"}, dir).exit_code, 0);
  int wav_rate = 0, flac_rate = 0;
  EXPECT_EQ(stereo_of(dir / "out.flac", flac_rate), stereo_of(dir / "out.wav", wav_rate));
  EXPECT_EQ(flac_rate, 48'000);
}

int peak_of(const std::vector<std::int16_t>& s) {
  int peak = 0;
  for (const std::int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
  return peak;
}

TEST(PlayRender, GainAndNormalizeSetTheLevelOfEverySample) {
  ScratchDir dir;
  const std::string song = write_song(dir, {428, 320, 254});
  ASSERT_EQ(run_vostrel({"play", song, "--render", dir / "plain.wav", "--seconds", "2"}, dir).exit_code, 0);
  int rate = 0;
  const auto plain = stereo_of(dir / "plain.wav", rate);
  ASSERT_GT(peak_of(plain), 1000);
  const double plain_dbfs = 20 * std::log10(peak_of(plain) / 32768.0);
  struct Case {
    std::vector<std::string> args;
    double factor;     // each sample against the plain render's
    double peak_dbfs;  // of the file; NAN: as the factor makes it
  };
  // A gain of g dB multiplies by 10 to the power g / 20, so 12 dB is about 3.98. Normalizing aims
  // the peak at -1 dBFS: a plain peak of -10 dBFS would need 9 dB, a factor of about 2.82.
  const std::vector<Case> cases = {
      {{"--gain", "-6.0206"}, 0.5, NAN},
      {{"--gain", "12"}, std::pow(10.0, 12 / 20.0), NAN},
      {{"--normalize"}, std::pow(10.0, (-1 - plain_dbfs) / 20.0), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args = {"play", song, "--render", dir / "out.wav", "--seconds", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_vostrel(args, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto out = stereo_of(dir / "out.wav", rate);
    ASSERT_EQ(out.size(), plain.size());
    int wrong = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Loud samples must stop at the 16-bit limits and not wrap: 10000 at 12 dB would be 39811
      // and is expected as 32767.
      const double want = std::clamp(std::nearbyint(plain[i] * c.factor), -32768.0, 32767.0);
      wrong += std::abs(out[i] - want) > 1 ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
    if (!std::isnan(c.peak_dbfs)) {
      EXPECT_NEAR(20 * std::log10(peak_of(out) / 32768.0), c.peak_dbfs, 0.01);
      EXPECT_NE(r.err.find("loudest sample at"), std::string::npos) << r.err;
    }
  }
  // Refused before anything plays: a level out of range, a normalize with nothing rendered,
  // or both ways of setting the level at once.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--gain", "41", "--render", dir / "x.wav"},
                                               {"--gain", "loud", "--render", dir / "x.wav"},
                                               {"--normalize"},
                                               {"--normalize", "--gain", "3", "--render", dir / "x.wav"}}) {
    std::vector<std::string> all = {"play", song};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = run_vostrel(all, dir);
    EXPECT_EQ(r.exit_code, 2) << args.front() << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
  }
}

TEST(PlayRender, NormalizedResampledAndStemsTakeTheMixsGain) {
  ScratchDir dir;
  const std::string song = write_song(dir, {428, 214});
  const auto r = run_vostrel({"play", song, "--render", dir / "mix.flac", "--stems", dir / "stems", "--rate", "48000",
                              "--normalize", "--seconds", "2"},
                             dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int rate = 0;
  const auto mix = stereo_of(dir / "mix.flac", rate);
  EXPECT_EQ(rate, 48'000);
  // The peak measured on the sound as written, after the resampler.
  EXPECT_NEAR(20 * std::log10(peak_of(mix) / 32768.0), -1, 0.01);
  std::vector<std::int32_t> sum(mix.size(), 0);
  for (int c = 1; c <= 4; ++c) {
    const auto stem = stereo_of(dir / ("stems/channel-" + std::to_string(c) + ".flac"), rate);
    ASSERT_EQ(stem.size(), mix.size());
    for (std::size_t i = 0; i < stem.size(); ++i) sum[i] += stem[i];
  }
  int worst = 0;
  // The limit is wider than the 2 allowed for the plain stems because these files are also
  // resampled and scaled by a gain.
  for (std::size_t i = 0; i < mix.size(); ++i) worst = std::max(worst, std::abs(sum[i] - mix[i]));
  EXPECT_LE(worst, 8);
}

TEST(PlayRoll, NotesInTheirLanesAndOrdersMarked) {
  ScratchDir dir;
  // Channel 1 plays on the first order, channel 3 on the second; channels 2 and 4 stay silent.
  test::TestModule m = test::song(4, 2, {{"sine", 1024, 0, 64, 0, 1024, sine(2048, 64)}});
  // Pattern 1 plays first and pattern 0 second, so a roll laid out by pattern number would put the
  // notes in the wrong halves.
  m.orders[0] = 1;
  m.orders[1] = 0;
  test::Patterns p(2, 4);
  for (int r = 0; r < 64; r += 8) p.put(1, r, 0, test::Note{1, 428, 0, 0});
  // Without this volume of 0 the loop would run on into the second order and colour channel 1's
  // lane, where the test expects nothing.
  p.put(1, 60, 0, test::Note{0, 0, 0xC, 0});  // the looped note falls silent
  for (int r = 0; r < 64; r += 8) p.put(0, r, 2, test::Note{1, static_cast<std::uint16_t>(r < 32 ? 428 : 214), 0, 0});
  m.patterns = p.bytes();
  const std::string song = dir.write("roll.mod", test::build_module(m));
  const auto r = run_vostrel({"play", song, "--roll", dir / "roll.png"}, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  platform::PngImage png;
  ASSERT_TRUE(platform::read_png_rgb(dir / "roll.png", png));
  ASSERT_GT(png.width, 1000);
  ASSERT_GT(png.height, 100);
  // Coloured pixels (bright and not grey) per horizontal band and per half of the song.
  const auto coloured = [&](int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::uint8_t* px = &png.rgb[(static_cast<std::size_t>(y) * png.width + x) * 3];
        const int hi = std::max({px[0], px[1], px[2]}), lo = std::min({px[0], px[1], px[2]});
        // Colour is told by the spread between the strongest and weakest component: (200, 120, 60)
        // spreads 140 and counts, while a grey of (180, 180, 180) spreads 0 and does not.
        if (hi > 150 && hi - lo > 60) ++n;
      }
    return n;
  };
  const int top = 16, bottom = png.height - 4, lane = (bottom - top) / 4;
  // Both orders have 64 rows at the same speed, so the second starts halfway across. The
  // half-width checks that expect nothing keep 4 pixels clear of that point.
  const int mid = png.width / 2;
  EXPECT_GT(coloured(0, mid, top, top + lane), 100) << "channel 1, first order";
  EXPECT_EQ(coloured(mid + 4, png.width, top, top + lane), 0) << "channel 1, second order";
  EXPECT_GT(coloured(mid + 4, png.width, top + 2 * lane, top + 3 * lane), 100) << "channel 3, second order";
  EXPECT_EQ(coloured(0, mid - 4, top + 2 * lane, top + 3 * lane), 0) << "channel 3, first order";
  EXPECT_EQ(coloured(0, png.width, top + lane, top + 2 * lane), 0) << "channel 2 is silent";
  // The line at the second order's start runs down through every lane.
  int marks = 0;
  // The scan crosses the middle of channel 2's lane, where no note can cover the line. A bluish
  // grey such as (90, 90, 110) counts, and exactly one column may match, so a missing line or one
  // two pixels wide fails.
  for (int x = mid - 20; x <= mid + 20; ++x) {
    const std::uint8_t* px = &png.rgb[(static_cast<std::size_t>(top + lane + lane / 2) * png.width + x) * 3];
    if (px[0] > 80 && px[0] == px[1] && px[2] > px[0]) ++marks;
  }
  EXPECT_EQ(marks, 1);
}

// A song of hours is drawn no wider than a viewer or a browser's canvas takes: at the
// usual 8 pixels a second this one would be 160,000 pixels wide and a third of a gigabyte.
TEST(PlayRoll, ASongOfHoursStaysWithinAViewersWidth) {
  ScratchDir dir;
  test::TestModule m = test::song(4, 128, {{"sine", 1024, 0, 64, 0, 1024, sine(2048, 64)}});
  for (auto& order : m.orders) order = 0;
  test::Patterns p(1, 4);
  // The slowest speed and tempo: 5 h 30 min over the 128 orders.
  p.put(0, 0, 0, test::Note{1, 428, 0xF, 0x1F});
  p.put(0, 0, 1, test::Note{0, 0, 0xF, 0x20});
  m.patterns = p.bytes();
  const std::string song = dir.write("long.mod", test::build_module(m));
  const auto r = run_vostrel({"play", song, "--roll", dir / "roll.png"}, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  platform::PngImage png;
  ASSERT_TRUE(platform::read_png_rgb(dir / "roll.png", png));
  EXPECT_GT(png.width, 30000);
  EXPECT_LE(png.width, 32100);
}

TEST(PlayRender, SixAndEightChannelModulesRender) {
  for (const int channels : {6, 8}) {
    ScratchDir dir;
    const std::string song = write_song(dir, {428}, channels);
    const auto r = run_vostrel({"play", song, "--render", dir / "out.wav", "--seconds", "1"}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int rate = 0;
    const auto left = left_of(dir / "out.wav", rate);
    EXPECT_EQ(left.size(), 30'870u);
    // Only the first channel has notes, so sound here shows they are still found when a row holds
    // six or eight channels.
    EXPECT_FALSE(bursts(left, rate).empty()) << channels;
  }
}

// The trace's lines as numbers, after checking its header.
std::vector<std::vector<int>> trace_rows(const std::string& tsv) {
  std::istringstream in(tooltest::read_text(tsv));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line,
            "tick\torder_pos\trow\tchannel\tsample_number\tsounding_sample\tperiod\tfreq_ctl\tvolume\ttrigger\t"
            "sample_offset\teffect\teffect_param\tplayed_order\tplayed_row");
  std::vector<std::vector<int>> rows;
  while (std::getline(in, line)) {
    std::istringstream cols(line);
    std::vector<int> v;
    for (int x; cols >> x;) v.push_back(x);
    EXPECT_EQ(v.size(), 15u) << line;
    rows.push_back(v);
  }
  return rows;
}

TEST(PlayTrace, OneLinePerChannelAfterEveryTick) {
  ScratchDir dir;
  const std::string song = write_song(dir, {428, 214});
  const auto r = run_vostrel({"play", song, "--trace", dir / "out.tsv", "--ticks", "13"}, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::vector<int>> rows = trace_rows(dir / "out.tsv");
  ASSERT_EQ(rows.size(), 13u * 4u);
  // Tick 0 starts row 0 (the next row is 1); tick 6 starts row 1 with the silent sample.
  EXPECT_EQ(rows[0], (std::vector<int>{0, 1, 1, 0, 1, 1, 428, 276, 63, 2, 0, 0, 0, 0, 0}));
  EXPECT_EQ(rows[4], (std::vector<int>{1, 1, 1, 0, 1, 1, 428, 276, 63, 0, 0, 0, 0, 0, 0}))
      << "the start pass cleared it";
  EXPECT_EQ(rows[6 * 4], (std::vector<int>{6, 1, 2, 0, 2, 2, 428, 276, 63, 2, 0, 0, 0, 0, 1}));
  EXPECT_EQ(rows[12 * 4][6], 214);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][3], static_cast<int>(i % 4));
}

// Without --ticks the trace ends where the song does: one pattern of 64 rows at six ticks,
// under either effect set; the wrap back to row 0 is not traced.
TEST(PlayTrace, WithoutACountToTheSongsEnd) {
  ScratchDir dir;
  const std::string song = write_song(dir, {428, 214});
  for (const char* set : {"show", "all"}) {
    const auto r = run_vostrel({"play", song, "--effects", set, "--trace", dir / "out.tsv"}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::vector<int>> rows = trace_rows(dir / "out.tsv");
    ASSERT_EQ(rows.size(), 64u * 6u * 4u) << set;
    EXPECT_EQ(rows.back()[0], 64 * 6 - 1);
    EXPECT_EQ(rows.back()[13], 0);
    EXPECT_EQ(rows.back()[14], 63);
  }
}

TEST(PlayRenderAndTrace, RefuseWhatIsNotAModuleAndLeaveNoFile) {
  ScratchDir dir;
  tooltest::write_bytes(dir / "short.mod", std::vector<std::uint8_t>(500, 1));  // no whole head
  for (const std::string file : {"short.mod", "missing.mod"}) {
    for (const auto& args : {std::vector<std::string>{"--render", dir / "out.wav", "--seconds", "1"},
                             std::vector<std::string>{"--trace", dir / "out.tsv", "--ticks", "5"}}) {
      std::vector<std::string> all = {"play", dir / file};
      all.insert(all.end(), args.begin(), args.end());
      const auto r = run_vostrel(all, dir);
      EXPECT_NE(r.exit_code, 0) << file << " " << args[0];
      EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
      // With position 0, rfind matches only at the start of a name, so a leftover such as
      // out.wav.tmp is caught as well as the finished file.
      for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind("out", 0), std::string::npos) << entry.path();
    }
  }
  // Options without their counts, or with a count that is not one, are refused too.
  const std::string song = write_song(dir, {428});
  EXPECT_NE(run_vostrel({"play", song, "--render", dir / "out.wav", "--seconds", "0"}, dir).exit_code, 0);
  EXPECT_NE(run_vostrel({"play", song, "--trace", dir / "out.tsv", "--ticks", "0"}, dir).exit_code, 0);
  EXPECT_NE(run_vostrel({"play", song, "--render", dir / "nope/out.wav", "--seconds", "1"}, dir).exit_code, 0);
}

}  // namespace

namespace {

TEST(PlayLive, PlaysOnTheWallClockAndDrawsNothingWithoutATerminal) {
  ScratchDir dir;
  const std::string song = write_song(dir, {428});
  tooltest::write_bytes(dir / "short.mod", std::vector<std::uint8_t>(500, 1));  // no whole head
  const auto play = [&](const std::string& file) {
    // Standard error goes to a file, so it is not a terminal, and SDL's dummy driver needs no
    // sound device. The single quotes keep spaces in the paths from splitting the command.
    const std::string cmd = "SDL_AUDIODRIVER=dummy '" + std::string(VOSTREL_EXE) + "' play '" + file +
                            "' --seconds 0.5 2>'" + (dir / "err.txt") + "'";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(play(song), 0);
  // Nothing is rendered to a file, so half a second of song must take at least that long in real
  // time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // This has to be read before the next play, whose redirection overwrites err.txt.
  const std::string err = tooltest::read_text(dir / "err.txt");
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
  EXPECT_EQ(play(dir / "short.mod"), 1);
  EXPECT_NE(tooltest::read_text(dir / "err.txt").find("short.mod: not a module"), std::string::npos);
}

}  // namespace
