/*
 * Checks how the picture is fitted into a window and what the window then shows. The fitting is
 * plain arithmetic and is tested without a display, first on chosen sizes and then over a grid of
 * them. The window tests open real SDL windows, present a frame of colour indices with its colour
 * table, and skip where the display they need is missing. The colour test reads pixels back
 * through X11, so it checks the screen and not just the calls.
 */
#include "host/live/screen_fit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/live/front_end_sdl.h"
#include "platform/scoped_env.h"
#include "platform/third_party_leaks.h"
#include "support/x11_driver.h"

namespace platform {
namespace {

// The tighter direction sets the size and the rest is split evenly. For 1920x1080 the width is
// 1080 * 4 / 3 = 1440, leaving 480, so x is 240; for 800x1000 the height is 800 * 3 / 4 = 600,
// leaving 400, so y is 200. A 1x1 window still gets one pixel, and a width of zero gives an empty
// rectangle.
TEST(ScreenFit, LetterboxesAt4To3) {
  struct Case {
    int w, h;
    ScreenRect want;
  };
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}},        // the window at --scale 3
      {1920, 1080, {240, 0, 1440, 1080}},  // bars left and right
      {800, 1000, {0, 200, 800, 600}},     // bars above and below
      {1, 1, {0, 0, 1, 1}},
      {0, 500, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(letterbox(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(ScreenFit, EverySizeGetsACentredPicture) {
  for (int w = 1; w <= 2000; w += 7) {
    for (int h = 1; h <= 1500; h += 11) {
      const ScreenRect r = letterbox(w, h);
      ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h) << w << "x" << h;
      ASSERT_TRUE(r.w == w || r.h == h) << w << "x" << h;  // fills one direction
      // Whole pixels cannot always meet 4:3. One pixel of height shifts this difference by 4 and
      // one of width by 3, so the bound allows about one pixel of rounding.
      ASSERT_LE(std::abs(r.w * 3 - r.h * 4), 4) << w << "x" << h;
      // An odd remainder cannot be halved: 5 spare columns put 2 on one side and 3 on the other.
      ASSERT_LE(std::abs((w - r.w) - 2 * r.x), 1);
      ASSERT_LE(std::abs((h - r.h) - 2 * r.y), 1);
    }
  }
}

TEST(SdlWindow, OpensPresentsAndStaysOpen) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Either display system will do, and a variable set to nothing counts as missing.
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0'))
    GTEST_SKIP() << "no display";
  testing::IgnoreThirdPartyLeaks sdl_helpers;
  std::string why;
  auto window = open_sdl_window(WindowOptions{1, false, "vostrel test"}, &why);
  ASSERT_NE(window, nullptr) << why;
  Frame frame{};
  Palette palette{};
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i % 256);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = {static_cast<std::uint8_t>(i % 64), 0, 63};
  for (int i = 0; i < 3; ++i) {
    window->present(frame, palette);
    EXPECT_FALSE(window->poll_quit());
  }
}

// What the window shows is the frame in its colours, scaled to the window: a colour
// table with its channels in the wrong order or a texture in another pixel format than
// the one it is filled in shows here, on whichever renderer the display gets.
TEST(SdlWindow, ShowsTheFrameInItsColoursAndANewColourTable) {
  const char* display = std::getenv("DISPLAY");
  // A Wayland display is not enough here, since the pixels are read through X11.
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
  fixtures::X11Driver x;
  if (!x.ok()) GTEST_SKIP() << "no X display";
  testing::IgnoreThirdPartyLeaks sdl_helpers;
  std::string why;
  auto window = open_sdl_window(WindowOptions{2, false, "vostrel test"}, &why);
  ASSERT_NE(window, nullptr) << why;
  ASSERT_TRUE(x.find_window(getpid(), std::chrono::seconds(5)));
  // The sample points below are positions in a 640x480 window, so the size has to be reached
  // first.
  ASSERT_TRUE(x.wait_for_size({640, 480}, std::chrono::seconds(2)));
  // Four quarters, colours 1 to 4.
  Frame frame{};
  // The right half adds 1 and the lower half 2: top left is 1, top right 2, bottom left 3, bottom
  // right 4.
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x0 = 0; x0 < kFrameWidth; ++x0)
      frame[static_cast<std::size_t>(y * kFrameWidth + x0)] =
          static_cast<std::uint8_t>(1 + (x0 >= kFrameWidth / 2 ? 1 : 0) + (y >= kFrameHeight / 2 ? 2 : 0));
  Palette first{};
  first[1] = {63, 0, 0};
  first[2] = {0, 63, 0};
  first[3] = {0, 0, 63};
  // Table entries run from 0 to 63 and the screen from 0 to 255, so 21, 42, 63 is seen as 85, 170,
  // 255, and the 32 below as 130. Three different values also show up swapped channels.
  first[4] = {21, 42, 63};
  // The frame stays the same and only colours 1 and 4 change, so the second present proves that a
  // new table alone redraws the picture, while 2 and 3 must stay.
  Palette second = first;
  second[1] = {0, 0, 0};
  second[4] = {63, 63, 32};
  struct Case {
    int x, y;  // in the 640x480 window
    std::array<int, 3> first, second;
  };
  // clang-format off
  const Case cases[] = {
      {160, 120, {255, 0, 0},    {0, 0, 0}},
      {480, 120, {0, 255, 0},    {0, 255, 0}},
      {160, 360, {0, 0, 255},    {0, 0, 255}},
      {480, 360, {85, 170, 255}, {255, 255, 130}},
      {0, 0,     {255, 0, 0},    {0, 0, 0}},          // the corners: the picture fills the window
      {639, 479, {85, 170, 255}, {255, 255, 130}},
  };
  // clang-format on
  const auto shows = [&](bool second_table) {
    // A presented frame may reach the screen a little later, so the points are read again until
    // they match or 3 seconds pass. The result is empty on a match; otherwise it lists the wrong
    // points of the last round, which the failed comparison prints.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::string seen;
    while (std::chrono::steady_clock::now() < end) {
      seen.clear();
      for (const Case& c : cases) {
        const auto got = x.pixel(c.x, c.y);
        const auto& want = second_table ? c.second : c.first;
        if (!got || *got != want)
          seen += " (" + std::to_string(c.x) + "," + std::to_string(c.y) + ")=" +
                  (got ? std::to_string((*got)[0]) + "/" + std::to_string((*got)[1]) + "/" + std::to_string((*got)[2])
                       : "none");
      }
      if (seen.empty()) return seen;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return seen;
  };
  window->present(frame, first);
  EXPECT_EQ(shows(false), "");
  window->present(frame, second);
  EXPECT_EQ(shows(true), "");
}

// Both display systems are ruled out, as either one could still provide a window. The caller gets
// null and a reason in why.
TEST(SdlWindow, NoDisplayIsAReasonNotACrash) {
  testing::ScopedEnv x11("DISPLAY", nullptr);
  testing::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  std::string why;
  auto window = open_sdl_window(WindowOptions{}, &why);
  EXPECT_EQ(window, nullptr);
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace platform
