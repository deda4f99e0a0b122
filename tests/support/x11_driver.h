#pragma once
// Another client on the test's X display, doing what a user or a window manager would do
// to the program's window: find it, read its title and size, type on it, destroy it.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace fixtures {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

class X11Driver {
 public:
  X11Driver();  // opens $DISPLAY; ok() says whether that worked
  ~X11Driver();
  X11Driver(const X11Driver&) = delete;
  X11Driver& operator=(const X11Driver&) = delete;

  bool ok() const { return display_ != nullptr; }
  WindowSize screen() const;

  // Waits for the top-level window of process pid to be shown; false when it never is.
  bool find_window(pid_t pid, std::chrono::milliseconds limit);
  std::string title() const;
  WindowSize size() const;
  // Waits until the window has the size; false when it does not get there in time.
  bool wait_for_size(WindowSize want, std::chrono::milliseconds limit) const;
  // Presses and releases the key (an X keysym name: "Return", "F11", "c") with the
  // modifiers held, as typed on the keyboard with the window focused.
  void type(const std::string& key, bool alt = false, bool ctrl = false) const;
  void destroy_window() const;
  // The colour (8 bits each of red, green and blue) shown at a point of the window.
  std::optional<std::array<int, 3>> pixel(int x, int y) const;

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace fixtures
