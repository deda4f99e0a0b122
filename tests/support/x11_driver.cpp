/*
 * Finds another process's window over its own X connection, then reads and drives it.
 * find_window() must succeed first, because it sets window_, which the calls for title, size,
 * pixels, keys and destruction all use. Waiting is done by polling against a steady clock, and
 * keys are sent as XTest events, which the server treats like real typing. X errors are swallowed,
 * so a window that has gone shows up as an empty or zero result.
 */
#include "support/x11_driver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <thread>
#include <vector>

namespace fixtures {
namespace {

// The header holds the display as void*, so including it does not need Xlib.
Display* dpy(void* d) { return static_cast<Display*>(d); }

// The window may go away under us (that is one of the tests): errors are not fatal here.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

std::optional<unsigned long> cardinal_property(Display* d, Window w, Atom name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, name, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
    return std::nullopt;
  std::optional<unsigned long> value;
  // Xlib hands over format 32 items as C longs, also where a long is 64 bits, hence the unsigned
  // long.
  if (data != nullptr && count == 1 && format == 32) value = *reinterpret_cast<unsigned long*>(data);
  // Data can be allocated even when the type or count did not fit, so it is freed on every path.
  if (data != nullptr) XFree(data);
  return value;
}

void pause_a_little() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

}  // namespace

X11Driver::X11Driver() {
  display_ = XOpenDisplay(nullptr);
  // The handler holds for the whole process, not just this display; Xlib's default one would end
  // the test program.
  if (display_ != nullptr) XSetErrorHandler(&ignore_x_errors);
}

X11Driver::~X11Driver() {
  if (display_ != nullptr) XCloseDisplay(dpy(display_));
}

WindowSize X11Driver::screen() const {
  Screen* s = DefaultScreenOfDisplay(dpy(display_));
  return {WidthOfScreen(s), HeightOfScreen(s)};
}

bool X11Driver::find_window(pid_t pid, std::chrono::milliseconds limit) {
  Display* d = dpy(display_);
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are looked at, so the window must not have been reparented
    // into a window manager's frame.
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) != 0) {
      for (unsigned int i = 0; i < count && window_ == 0; ++i) {
        XWindowAttributes a{};
        // A window without the property gives nullopt, which equals no pid. IsViewable leaves out
        // windows that are created but not yet shown.
        if (cardinal_property(d, children[i], pid_atom) == static_cast<unsigned long>(pid) &&
            XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable)
          window_ = children[i];
      }
      if (children != nullptr) XFree(children);
    }
    if (window_ != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string X11Driver::title() const {
  Display* d = dpy(display_);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length is counted in 32-bit units, so 256 reads up to 1024 bytes of title.
  if (XGetWindowProperty(d, window_, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return title;
}

std::optional<std::array<int, 3>> X11Driver::pixel(int x, int y) const {
  // The point has to lie inside the window and the window has to be viewable; otherwise the
  // request fails and the result is nullopt.
  XImage* image = XGetImage(dpy(display_), window_, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  const unsigned long p = XGetPixel(image, 0, 0);
  // Each channel from its mask, scaled to 8 bits.
  auto channel = [p](unsigned long mask) {
    // An empty mask has no set bit, and the shift loop below would not find an end.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long top = mask >> shift;
    // With mask 0xF800 the shift is 11 and top is 31, so a channel value of 16 gives 16 * 255 / 31
    // = 131.
    return static_cast<int>(((p & mask) >> shift) * 255 / top);
  };
  const std::array<int, 3> rgb{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
  XDestroyImage(image);
  return rgb;
}

WindowSize X11Driver::size() const {
  XWindowAttributes a{};
  // A window that is gone has size 0 x 0, so wait_for_size() goes on polling until its limit.
  if (XGetWindowAttributes(dpy(display_), window_, &a) == 0) return {};
  return {a.width, a.height};
}

bool X11Driver::wait_for_size(WindowSize want, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (size() == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void X11Driver::type(const std::string& key, bool alt, bool ctrl) const {
  Display* d = dpy(display_);
  std::vector<KeyCode> held;
  if (ctrl) held.push_back(XKeysymToKeycode(d, XK_Control_L));
  if (alt) held.push_back(XKeysymToKeycode(d, XK_Alt_L));
  // Only the key's code is sent, without Shift, so "c" and "C" press the same key.
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(key.c_str()));
  auto focused = [&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus == window_;
  };
  // Other tests' windows on the same display take the focus when they are shown; a press
  // counts only when the focus was ours before and after it, so it went to our window.
  for (int attempt = 0; attempt < 10; ++attempt) {
    // The sync makes the server handle the focus request before the check below asks who has the
    // focus.
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XSync(d, False);
    pause_a_little();
    if (!focused()) continue;
    for (KeyCode k : held) XTestFakeKeyEvent(d, k, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    // Modifiers are released in reverse order, after the key, so none stays down for the next
    // press.
    for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XSync(d, False);
    // If the focus was lost meanwhile, the whole press is repeated. After ten attempts the method
    // returns without a report, so the test must check the key's effect.
    if (focused()) break;
  }
  pause_a_little();
}

void X11Driver::destroy_window() const {
  XDestroyWindow(dpy(display_), window_);
  // Without the sync the request could wait in Xlib's buffer while the test already expects the
  // window to be gone.
  XSync(dpy(display_), False);
}

}  // namespace fixtures
