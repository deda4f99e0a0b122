#include "host/live/screen_fit.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/live/front_end_sdl.h"
#include "platform/scoped_env.h"
#include "platform/third_party_leaks.h"

namespace platform {
namespace {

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
      ASSERT_LE(std::abs(r.w * 3 - r.h * 4), 4) << w << "x" << h;
      ASSERT_LE(std::abs((w - r.w) - 2 * r.x), 1);
      ASSERT_LE(std::abs((h - r.h) - 2 * r.y), 1);
    }
  }
}

TEST(SdlWindow, OpensPresentsAndStaysOpen) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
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
