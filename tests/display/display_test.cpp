#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <vector>

#include "display/display.h"
#include "host/live/live_driver.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "support/fixtures.h"

namespace {

using fixtures::Bytes;
using Frame = std::array<std::uint8_t, 64000>;

Bytes grey_palette() {
  return fixtures::palette_of([](int i) { return std::tuple{i, i, i}; });
}

// Decodes into a frame that starts filled with 0xEE, so untouched bytes show.
Frame decode(const Bytes& block) {
  Frame f;
  f.fill(0xEE);
  display::decode_pcx(block, 0, 0, f);
  return f;
}

TEST(PcxDecoder, OddWidthDrawsTheEvenRowLength) {
  // Width 3 rounds to 4 bytes a row, and the fourth byte is drawn.
  const Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
  const Frame f = decode(fixtures::pcx(0, 0, 2, 1, data, grey_palette()));
  EXPECT_EQ((Bytes{f[0], f[1], f[2], f[3], f[4]}), (Bytes{1, 2, 3, 4, 0xEE}));
  EXPECT_EQ((Bytes{f[320], f[321], f[322], f[323], f[324]}), (Bytes{5, 6, 7, 8, 0xEE}));
  EXPECT_EQ(f[640], 0xEE);
}

TEST(PcxDecoder, RunsCrossingTheRowEndAreWrittenWhole) {
  // Row length 4: a run of 6 writes two bytes after the row; the next row starts with
  // the next data byte, nothing carried over.
  const Bytes data{0xC6, 9, 1, 2, 3, 4};
  const Frame f = decode(fixtures::pcx(0, 0, 3, 1, data, grey_palette()));
  EXPECT_EQ((Bytes{f[0], f[3], f[4], f[5], f[6]}), (Bytes{9, 9, 9, 9, 0xEE}));
  EXPECT_EQ((Bytes{f[320], f[321], f[322], f[323]}), (Bytes{1, 2, 3, 4}));
}

TEST(PcxDecoder, CountZeroRunsConsumeTwoBytes) {
  const Bytes data{0xC0, 5, 0xC1, 0xC7, 8};
  const Frame f = decode(fixtures::pcx(0, 0, 1, 0, data, grey_palette()));
  EXPECT_EQ((Bytes{f[0], f[1], f[2]}), (Bytes{0xC7, 8, 0xEE}));
}

TEST(PcxDecoder, HeightZeroOrNegativeDrawsNothing) {
  for (auto [ymin, ymax] : {std::pair{5, 4}, std::pair{10, 0}, std::pair{0, 0xFFFF}}) {
    const Frame f = decode(fixtures::pcx(0, static_cast<std::uint16_t>(ymin), 1, static_cast<std::uint16_t>(ymax),
                                         {1, 2}, grey_palette()));
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](auto b) { return b == 0xEE; })) << ymin << ".." << ymax;
  }
}

TEST(PcxDecoder, NeverWritesOutsideTheFrame) {
  // 400 wide: columns 320.. are dropped rather than wrapped onto the next row.
  Bytes wide;
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 400; ++x) wide.push_back(static_cast<std::uint8_t>(x < 320 ? 1 + row : 0xAA));
  Frame f = decode(fixtures::pcx(0, 0, 399, 1, fixtures::rle(wide, 400), grey_palette()));
  EXPECT_EQ(f[319], 1);
  EXPECT_EQ(f[320], 2);
  EXPECT_EQ(f[639], 2);
  EXPECT_EQ(std::count(f.begin(), f.end(), 0xAA), 0);

  // 250 rows of 320: the last 50 rows fall off the frame; a run on the last frame row
  // that crosses its end is cut at the frame's end.
  Bytes tall;
  for (int row = 0; row < 250; ++row)
    for (int x = 0; x < 320; ++x) tall.push_back(static_cast<std::uint8_t>(row < 200 ? 3 : 4));
  Bytes enc = fixtures::rle(tall, 320);
  f = decode(fixtures::pcx(0, 0, 319, 249, enc, grey_palette()));
  EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](auto b) { return b == 3; }));

  Bytes overflow;
  for (int row = 0; row < 199; ++row) {
    for (int i = 0; i < 5; ++i) overflow.insert(overflow.end(), {0xFF, 1});  // 5 x 63 = 315
    overflow.insert(overflow.end(), {0xC5, 1});
  }
  for (int i = 0; i < 5; ++i) overflow.insert(overflow.end(), {0xFF, 2});
  overflow.insert(overflow.end(), {0xFF, 2});  // 63 past the last row's 315: cut
  f = decode(fixtures::pcx(0, 0, 319, 199, overflow, grey_palette()));
  EXPECT_EQ(f[63'999], 2);
}

// The decoding rules pixel by pixel: what the decoder's fills and copies must equal.
void reference_decode(const Bytes& block, std::uint16_t x, std::uint16_t y, Frame& frame) {
  if (block.size() < 128) return;
  auto le16 = [&](std::size_t at) { return static_cast<std::uint16_t>(block[at] | block[at + 1] << 8); };
  const auto height = static_cast<std::int16_t>(static_cast<std::uint16_t>(le16(10) - le16(6) + 1));
  std::uint32_t row_length = static_cast<std::uint16_t>(le16(8) - le16(4) + 1);
  if (row_length & 1) row_length = static_cast<std::uint16_t>(row_length + 1);
  const std::size_t end = block.size() >= 128 + 768 ? block.size() - 768 : block.size();
  std::size_t src = 128;
  std::uint32_t row_start = 320u * y + x;
  auto put = [&](std::uint32_t offset, std::uint8_t v) {
    const std::uint32_t pos = row_start + offset;
    if (pos >= frame.size()) return;
    if (offset < row_length ? x + offset >= 320 : x + row_length > 320) return;
    frame[pos] = v;
  };
  for (int row = 0; row < height; ++row) {
    std::uint32_t offset = 0;
    while (offset < row_length) {
      if (src >= end) return;
      const std::uint8_t b = block[src++];
      if (b >= 0xC0) {
        if (src >= end) return;
        const std::uint8_t v = block[src++];
        for (std::uint32_t i = 0; i < (b & 0x3Fu); ++i) put(offset + i, v);
        offset += b & 0x3Fu;
      } else {
        put(offset++, b);
      }
    }
    row_start += 320;
  }
}

TEST(PcxDecoder, EveryPlacementAndShapeDecodesAsPixelByPixel) {
  // Random image data of random bounds at random places: wide rows, rows past the right
  // edge and the bottom, runs across row ends, literal stretches of every length, and
  // data that ends early, with or without room for a palette.
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1'103'515'245u + 12'345u;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 400; ++round) {
    const auto width = static_cast<std::uint16_t>(1 + next(round % 4 == 0 ? 700 : 330));
    const auto height = static_cast<std::uint16_t>(1 + next(round % 5 == 0 ? 400 : 210));
    Bytes image;
    const std::size_t bytes = next(4) == 0 ? next(4000) : static_cast<std::size_t>(width) * height;
    while (image.size() < bytes) {
      if (next(3) == 0) {
        image.push_back(static_cast<std::uint8_t>(0xC0 | next(64)));
        image.push_back(static_cast<std::uint8_t>(next(256)));
      } else {
        for (std::uint32_t k = next(40); k > 0; --k) image.push_back(static_cast<std::uint8_t>(next(0xC0)));
      }
    }
    const std::uint16_t xmin = static_cast<std::uint16_t>(next(50));
    const std::uint16_t ymin = static_cast<std::uint16_t>(next(50));
    Bytes block = fixtures::pcx(xmin, ymin, static_cast<std::uint16_t>(xmin + width - 1),
                                static_cast<std::uint16_t>(ymin + height - 1), image, grey_palette());
    if (round % 7 == 0) block.resize(128 + next(static_cast<std::uint32_t>(block.size() - 128)));
    const auto x = static_cast<std::uint16_t>(next(round % 6 == 0 ? 400 : 320));
    const auto y = static_cast<std::uint16_t>(next(round % 6 == 0 ? 260 : 200));
    Frame expected;
    expected.fill(0xEE);
    reference_decode(block, x, y, expected);
    Frame got;
    got.fill(0xEE);
    display::decode_pcx(block, x, y, got);
    ASSERT_EQ(got, expected) << "round " << round << ": " << width << "x" << height << " at " << x << "," << y;
  }
}

TEST(PcxDecoder, ShortBlocksAreSafe) {
  // Too short for a header: nothing drawn.
  EXPECT_EQ(decode(Bytes(100, 0xC5))[0], 0xEE);
  // A header but image data ending early: the picture stops there.
  Bytes block(128, 0);
  block[8] = 63;                               // xmax 63
  block[10] = 199;                             // ymax 199
  block.insert(block.end(), {0xC4, 7, 0xC3});  // the last run lacks its value
  Frame f = decode(block);
  EXPECT_EQ((Bytes{f[0], f[3], f[4]}), (Bytes{7, 7, 0xEE}));
  // Image data running into the palette are not image data.
  const Bytes full = fixtures::pcx(0, 0, 319, 199, {0xC5, 1}, grey_palette());
  f = decode(full);
  EXPECT_EQ(f[4], 1);
  EXPECT_EQ(f[5], 0x0C);  // the marker before the palette is just a data byte
  EXPECT_EQ(f[6], 0xEE);
}

struct ShowTest : ::testing::Test {
  fixtures::ScratchDir dir;
  platform::Machine m;
  platform::MachineScope scope{m};

  void write_archive(const std::vector<fixtures::Entry>& entries) {
    fixtures::write_file("vostrelk.dat", fixtures::archive(entries));
  }
  // The colours written to one DAC index, in order.
  static std::vector<std::array<int, 3>> writes_to(const std::vector<platform::PortEvent>& events, int index) {
    std::vector<std::array<int, 3>> out;
    int write_index = -1, component = 0;
    std::array<int, 3> c{};
    for (const auto& e : events) {
      if (e.access != platform::Access::Write8) continue;
      if (e.port == 0x3C8) write_index = e.value, component = 0;
      if (e.port != 0x3C9) continue;
      c[static_cast<std::size_t>(component)] = e.value;
      if (++component == 3) {
        if (write_index == index) out.push_back(c);
        component = 0;
        write_index = (write_index + 1) & 0xFF;
      }
    }
    return out;
  }
};

TEST_F(ShowTest, ShowPictureLoadsThePaletteThenDraws) {
  write_archive({{"p.pcx", fixtures::pcx(0, 0, 1, 0, {0xC2, 200}, grey_palette())}});
  pc::bios_set_video_mode(0x13);
  display::show_picture("p.pcx");
  EXPECT_EQ(pc::video_frame()[0], 200);
  EXPECT_EQ(m.vga().palette()[200], (platform::Rgb6{50, 50, 50}));  // 200 >> 2
  EXPECT_EQ(m.vga().palette()[255], (platform::Rgb6{63, 63, 63}));
  EXPECT_EQ(m.dos().pool_used(), 0u);
  // Loaded alone, the picture is the caller's until it gives it back.
  archive::PictureBlock picture = display::load_picture("p.pcx");
  ASSERT_NE(picture.data, nullptr);
  EXPECT_NE(m.dos().pool_used(), 0u);
  display::release_picture(picture);
  EXPECT_EQ(picture.data, nullptr);
  EXPECT_EQ(m.dos().pool_used(), 0u);

  // Height 0: the palette is loaded, nothing drawn, the block released.
  write_archive({{"p.pcx", fixtures::pcx(0, 1, 1, 0, {0xC2, 9}, fixtures::palette_of([](int) {
                                           return std::tuple{4, 8, 12};
                                         }))}});
  display::show_picture("p.pcx");
  EXPECT_EQ(pc::video_frame()[0], 200);
  EXPECT_EQ(m.vga().palette()[0], (platform::Rgb6{1, 2, 3}));
  EXPECT_EQ(m.dos().pool_used(), 0u);
}

TEST_F(ShowTest, FadeToBlackTakes64RetracesAndClears) {
  pc::bios_set_video_mode(0x13);
  pc::video_frame()[5] = 9;
  pc::pause_ms(3);
  const platform::Nanos start = m.now();
  platform::PortRecorder rec(m.bus());
  display::fade_to_black(false);
  // 64 passes, the first at the next retrace.
  const platform::Nanos first = platform::Vga::next_retrace_start(start);
  const platform::Nanos period = platform::event_time(1, platform::kVgaFramePeriod);
  EXPECT_NEAR(static_cast<double>(m.now()), static_cast<double>(first + 63 * period),
              64.0);  // each retrace rounds to its ns
  for (const auto& c : m.vga().palette()) EXPECT_EQ(c, (platform::Rgb6{0, 0, 0}));
  EXPECT_EQ(pc::video_frame()[5], 9);  // clear off: the picture stays

  // White falls one step a pass: 63 → 0 on the 63rd, the 64th changes nothing.
  const auto white = writes_to(rec.events(), 15);
  ASSERT_EQ(white.size(), 64u);
  EXPECT_EQ(white[0], (std::array<int, 3>{62, 62, 62}));
  EXPECT_EQ(white[62], (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(white[63], (std::array<int, 3>{0, 0, 0}));

  // Already black: still 64 paced passes, then the frame is cleared.
  const platform::Nanos again = m.now();
  display::fade_to_black(true);
  EXPECT_NEAR(static_cast<double>(m.now() - again), static_cast<double>(64 * period), 64.0);
  EXPECT_EQ(pc::video_frame()[5], 0);
}

TEST_F(ShowTest, FadeInRampsColourFromOneToWhite) {
  write_archive({{"f.pcx", fixtures::pcx(0, 0, 1, 0, fixtures::rle({255, 1}, 2), grey_palette())}});
  pc::bios_set_video_mode(0x13);
  platform::PortRecorder rec(m.bus());
  const platform::Nanos start = m.now();
  display::show_picture_fade_in("f.pcx", 255);
  const auto writes = writes_to(rec.events(), 255);
  ASSERT_EQ(writes.size(), 1u + 1u + 63u);  // palette load, black, 63 steps
  EXPECT_EQ(writes[1], (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(writes[2], (std::array<int, 3>{1, 1, 1}));
  EXPECT_EQ(writes[64], (std::array<int, 3>{63, 63, 63}));
  EXPECT_EQ(m.now() - start, platform::ms_to_nanos(63 * 25));
  EXPECT_EQ(m.vga().palette()[255], (platform::Rgb6{63, 63, 63}));
}

TEST_F(ShowTest, GlowRampsInItsOwnOrder) {
  write_archive({{"g.pcx", fixtures::pcx(0, 0, 3, 0, fixtures::rle({249, 250, 253, 252}, 4), grey_palette())}});
  pc::bios_set_video_mode(0x13);
  platform::PortRecorder rec(m.bus());
  display::show_picture_glow("g.pcx");
  // The order in which each glow colour's ramp first reaches red 63.
  std::vector<std::pair<std::size_t, int>> peaks;
  for (int c : {249, 250, 252, 253}) {
    const auto w = writes_to(rec.events(), c);
    ASSERT_GE(w.size(), 2u + 64u);
    EXPECT_EQ(w[1], (std::array<int, 3>{0, 0, 0})) << c;
    // Its ramp: (0,5,5) .. (63,5,5), after the picture is drawn black.
    const auto it = std::find(w.begin(), w.end(), std::array<int, 3>{0, 5, 5});
    ASSERT_NE(it, w.end());
    EXPECT_EQ(*(it + 63), (std::array<int, 3>{63, 5, 5}));
  }
  std::vector<int> order;
  for (std::size_t i = 0; i < rec.events().size(); ++i) {
    const auto& e = rec.events()[i];
    if (e.port == 0x3C8 && e.access == platform::Access::Write8 && i + 1 < rec.events().size() &&
        rec.events()[i + 1].value == 0 && i + 3 < rec.events().size() && rec.events()[i + 2].value == 5 &&
        rec.events()[i + 3].value == 5 && (order.empty() || order.back() != e.value))
      order.push_back(e.value);
  }
  EXPECT_EQ(order, (std::vector<int>{249, 250, 253, 252}));
  EXPECT_EQ(pc::video_frame()[0], 249);  // the frame keeps the picture
  EXPECT_EQ(m.vga().palette()[249], (platform::Rgb6{0, 0, 0}));
}

}  // namespace

namespace {

// Live, the retrace lasts 63.5 us, shorter than a sleep's wake-up may take: the fade must
// still see every retrace and finish in 64 frames.
TEST(LiveRetrace, FadeFinishesOnTheWallClock) {
  platform::Machine m(platform::RunMode::Live);
  platform::LiveDriver driver(m);
  driver.start();
  platform::MachineScope scope(m);
  pc::bios_set_video_mode(0x13);
  auto fade = std::async(std::launch::async, [&m] {
    platform::MachineScope inner(m);
    display::fade_to_black(false);
  });
  const auto start = std::chrono::steady_clock::now();
  if (fade.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    m.request_break();  // ends the stuck wait at its next retrace
    fade.wait();
    FAIL() << "the fade never finished";
  }
  EXPECT_NO_THROW(fade.get());
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(ms, 5000.0);  // generous: a loaded machine may wake late and skip a frame
  EXPECT_GT(ms, 63 * 14.2);
}

}  // namespace
