#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/fixtures.h"
#include "support/live_process.h"
#include "support/x11_driver.h"

namespace {

using namespace std::chrono_literals;
using fixtures::LiveProcess;
using fixtures::WindowSize;
using fixtures::X11Driver;

// The show in a window on the test's virtual display, with the default content, so that
// it runs long enough to be driven.
class LiveWindow : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so no show starts unless
  // the assets command has succeeded.
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0' || !x.ok()) GTEST_SKIP() << "no display";
    ASSERT_EQ(fixtures::run(std::string(VOSTREL_EXE) + " assets . >/dev/null").first, 0);
  }
  fixtures::ScratchDir dir;
  X11Driver x;
};

// Where the only GL draws in software, the window draws with SDL's software renderer, and
// the GL driver (a software one brings its compiler, tens of megabytes) is loaded only by
// the probe that found it out, never by the show.
TEST_F(LiveWindow, NoGlDriverIsLoadedWhereGlDrawsInSoftware) {
  const std::string probe = std::filesystem::path(VOSTREL_EXE).parent_path() / "vostrel-gl-probe";
  const int status = std::system((probe + " >/dev/null 2>&1").c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    GTEST_SKIP() << "GL here draws with a graphics driver, or the probe could not tell: the show uses GL";
  }
  LiveProcess show({"--scale", "2"}, {"SDL_AUDIODRIVER=dummy"});
  ASSERT_TRUE(x.find_window(show.pid(), 10s)) << show.err();
  std::this_thread::sleep_for(500ms);  // a few pictures drawn
  std::ifstream maps("/proc/" + std::to_string(show.pid()) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    for (const char* driver : {"libLLVM", "_dri.so", "libGLX_mesa", "libEGL_mesa"}) {
      EXPECT_EQ(line.find(driver), std::string::npos) << line;
    }
  }
}

TEST_F(LiveWindow, KeysToggleFullscreenAndCtrlCIsTheBreak) {
  LiveProcess show({"--scale", "2"}, {"SDL_AUDIODRIVER=dummy"});
  ASSERT_TRUE(x.find_window(show.pid(), 10s)) << show.err();
  EXPECT_EQ(x.title(), "vostrel \u2014 vostrelk.dat");
  const WindowSize windowed{640, 480};
  const WindowSize full = x.screen();
  ASSERT_TRUE(x.wait_for_size(windowed, 2s));

  struct Press {
    const char* key;
    bool alt;
    WindowSize after;
  };
  // The order matters, as each press acts on the state the one before it left. The second Escape,
  // for instance, comes when the window is already back at 640x480 and must change nothing.
  const Press presses[] = {
      {"Return", true, full},       // Alt+Enter: fullscreen
      {"Escape", false, windowed},  // Esc leaves it
      {"F11", false, full},        {"F11", false, windowed},    {"Return", true, full},
      {"Return", true, windowed},  {"Escape", false, windowed},  // in a window, Esc does nothing
      {"Return", false, windowed},                               // nor do keys the window does not own
      {"q", false, windowed},      {"space", false, windowed},  {"F4", true, windowed},
  };
  for (const Press& p : presses) {
    x.type(p.key, p.alt);
    EXPECT_TRUE(x.wait_for_size(p.after, 2s))
        << (p.alt ? "Alt+" : "") << p.key << ": " << x.size().width << "x" << x.size().height << "\n"
        << show.err();
  }
  // A false result means the show was still running after 300 ms.
  EXPECT_FALSE(show.wait(300ms)) << "a key ended the show";

  // The third argument holds Ctrl. The break ends the show with 255, the same code as losing the
  // window in the next test.
  x.type("c", false, true);
  EXPECT_EQ(show.wait(3s), 255);
  EXPECT_EQ(show.out(), "");
}

TEST_F(LiveWindow, ADestroyedWindowEndsTheShowLikeClosingIt) {
  LiveProcess show({}, {"SDL_AUDIODRIVER=dummy"});
  ASSERT_TRUE(x.find_window(show.pid(), 10s)) << show.err();
  std::this_thread::sleep_for(500ms);
  x.destroy_window();
  EXPECT_EQ(show.wait(3s), 255);
  // Xlib's default handler prints BadWindow when a request names a window that is gone, so its
  // absence shows the program did not end through that error.
  EXPECT_EQ(show.err().find("BadWindow"), std::string::npos) << show.err();
}

}  // namespace
