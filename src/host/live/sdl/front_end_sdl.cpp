#include "host/live/front_end_sdl.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "host/live/gl_software.h"
#include "host/live/screen_fit.h"

namespace platform {
namespace {

constexpr const char* kGlProbeName = "vostrel-gl-probe";

using Clock = std::chrono::steady_clock;

// The window thread sleeps on its events; this long at most when nothing is due.
constexpr int kLongestSleepMs = 1000;
// Once the user has asked to quit, the window is about to close: it looks more often.
constexpr int kClosingSleepMs = 20;
// A still pointer over the window disappears after this long.
constexpr auto kPointerHideAfter = std::chrono::seconds(1);

bool has_display_env() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// A window destroyed by another client makes every later request on it fail; Xlib's own
// handler would end the process there. The show takes it as the window being closed.
std::atomic<bool> g_x_error{false};
XErrorHandler g_previous_x_handler = nullptr;
int g_x_handler_users = 0;

extern "C" int on_x_error(Display*, XErrorEvent*) {
  g_x_error.store(true);
  return 0;
}

// What the window thread takes from the foreground: the newest frame and colours.
struct Picture {
  Frame frame{};
  Palette palette{};
};

class SdlWindow final : public FrontEnd {
 public:
  SdlWindow() = default;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  ~SdlWindow() override {
    {
      const std::lock_guard g(mutex_);
      stop_ = true;
    }
    if (wake_fd_ >= 0) wake();
    if (thread_.joinable()) thread_.join();
    if (wake_fd_ >= 0) close(wake_fd_);
  }

  // Everything SDL does for the window happens on its own thread, so that drawing never
  // holds up the program; opening waits until the window is there or has failed.
  bool open(const WindowOptions& options, std::string* why) {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
      if (why != nullptr) *why = "no event descriptor for the window thread";
      return false;
    }
    std::promise<std::string> opened;
    auto result = opened.get_future();
    thread_ = std::thread([this, options, &opened] { run(options, opened); });
    const std::string error = result.get();
    if (error.empty()) return true;
    thread_.join();
    if (why != nullptr) *why = error;
    return false;
  }

  // Hands the picture over and returns: the window thread draws it when it can, and a
  // newer picture replaces one not yet drawn.
  void present(const Frame& frame, const Palette& palette) override {
    bool was_pending = false;
    {
      const std::lock_guard g(mutex_);
      pending_.frame = frame;
      pending_.palette = palette;
      was_pending = has_pending_;
      has_pending_ = true;
    }
    // One wake-up per picture not yet taken.
    if (!was_pending) wake();
  }

  bool poll_quit() override { return quit_.load(); }

  void set_quit_handler(std::function<void()> on_quit) override {
    const std::lock_guard g(mutex_);
    on_quit_ = std::move(on_quit);
  }

 private:
  // Sleeps on the display's connection until an event comes, a picture is handed over
  // (which writes to wake_fd_) or the pointer is due to be hidden.
  void run(const WindowOptions& options, std::promise<std::string>& opened) {
    pthread_setname_np(pthread_self(), "vostrel-window");
    if (!setup(options)) {
      const std::string error = SDL_GetError();
      teardown();
      opened.set_value(error.empty() ? "the window could not be made" : error);
      return;
    }
    opened.set_value("");
    Picture picture;
    while (true) {
      sleep_for_work();
      pump_events();
      bool fresh = false;
      {
        const std::lock_guard lock(mutex_);
        if (stop_) break;
        if (has_pending_) {
          picture = pending_;
          has_pending_ = false;
          fresh = true;
        }
      }
      update_pointer();
      if (fresh || dirty_) draw(picture, fresh);
      if (g_x_error.load()) ask_quit();
    }
    teardown();
  }

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }

  void sleep_for_work() {
    std::array<pollfd, 2> fds{pollfd{wake_fd_, POLLIN, 0}, pollfd{-1, POLLIN, 0}};
    int timeout = sleep_ms();
    if (x_display_ != nullptr) {
      // Whatever Xlib has already read is handled first.
      if (XPending(x_display_) > 0) return;
      fds[1].fd = ConnectionNumber(x_display_);
    } else {
      timeout = std::min(timeout, kClosingSleepMs);  // no connection to wait on: look now and then
    }
    if (poll(fds.data(), fds.size(), timeout) > 0 && (fds[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
    }
  }

  int sleep_ms() const {
    if (quit_.load()) return kClosingSleepMs;
    if (pointer_hidden_) return kLongestSleepMs;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(last_motion_ + kPointerHideAfter - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 1, kLongestSleepMs));
  }

  void ask_quit() {
    if (quit_.exchange(true)) return;
    std::function<void()> on_quit;
    {
      const std::lock_guard g(mutex_);
      on_quit = on_quit_;
    }
    if (on_quit) on_quit();
  }

  bool setup(const WindowOptions& options) {
    // The host owns Ctrl-C; SDL must not turn it into a quit event of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Drawn in software (Mesa's llvmpipe), a picture this small is quicker on this thread
    // than shared out: every worker thread would wake for every present. A setting the
    // user made stays.
    setenv("LP_NUM_THREADS", "0", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    video_up_ = true;

    const int scale = std::max(1, options.scale);
    // Hidden until it is named.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    int width = kDisplayBaseWidth * scale;
    int height = kDisplayBaseHeight * scale;
    SDL_DisplayMode desktop{};
    // Fullscreen windows start at the desktop's size: without a window manager to grow
    // them, SDL would otherwise draw a desktop-sized picture into a smaller window.
    if (options.fullscreen && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
      width = desktop.w;
      height = desktop.h;
    }
    window_ =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (window_ == nullptr) return false;
    fullscreen_ = options.fullscreen;
    windowed_ = {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kDisplayBaseWidth * scale, kDisplayBaseHeight * scale};
    SDL_SetWindowMinimumSize(window_, kDisplayBaseWidth / 2, kDisplayBaseHeight / 2);
    renderer_ = make_renderer();
    if (renderer_ == nullptr) return false;
    // The window's own pixel format where the renderer takes it: nothing is converted
    // between the frame and the screen.
    const Uint32 format = texture_format();
    tex_format_ = SDL_AllocFormat(format);
    if (tex_format_ == nullptr) return false;
    frame_tex_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, kFrameWidth, kFrameHeight);
    if (frame_tex_ == nullptr) return false;
    SDL_SetTextureScaleMode(frame_tex_, SDL_ScaleModeNearest);
    // After the renderer, which may have made the window anew for its own kind of drawing.
    catch_x_errors();
    name_x_window(options.title);
    SDL_ShowWindow(window_);
    last_motion_ = Clock::now();
    return true;
  }

  // In step with the screen where the driver offers it; the machine paces the retraces,
  // and a present that waits for the screen holds up only this thread. Where the only GL
  // is drawn in software (no graphics driver, as under a virtual display) SDL's software
  // renderer on the window's shared-memory surface scales the same picture for a fraction
  // of the cost; such a GL has no vsync to lose. A renderer the user chose stays.
  SDL_Renderer* make_renderer() {
    const bool chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    // Asked of a process of its own first: where the answer is software, this one never
    // loads the GL driver (a software one brings a compiler of some 50 MB).
    const int probe = chosen ? kGlProbeUnknown : probe_gl();
    if (probe == kGlProbeSoftware) return software_renderer();
    SDL_Renderer* r = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (r == nullptr) r = SDL_CreateRenderer(window_, -1, 0);
    if (r == nullptr || chosen || probe == kGlProbeHardware || !renderer_draws_in_software(r)) return r;
    SDL_DestroyRenderer(r);
    return software_renderer();
  }

  SDL_Renderer* software_renderer() {
    // The surface goes to the display as it is, not through GL again.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    SDL_Renderer* r = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (r == nullptr) r = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    return r;
  }

  // The probe beside the program (the build), or where an install puts it; unknown when
  // there is none or it did not say.
  static int probe_gl() {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec) return kGlProbeUnknown;
    for (const auto& place : {here / kGlProbeName, here / ".." / VOSTREL_VIDEO_LIBDIR / kGlProbeName}) {
      if (access(place.c_str(), X_OK) != 0) continue;
      char* argv[] = {const_cast<char*>(place.c_str()), nullptr};
      pid_t pid = 0;
      if (posix_spawn(&pid, place.c_str(), nullptr, nullptr, argv, environ) != 0) return kGlProbeUnknown;
      int status = 0;
      while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return kGlProbeUnknown;
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : kGlProbeUnknown;
    }
    return kGlProbeUnknown;
  }

  Uint32 texture_format() const {
    const Uint32 window = SDL_GetWindowPixelFormat(window_);
    SDL_RendererInfo info{};
    if (SDL_BYTESPERPIXEL(window) == 4 && !SDL_ISPIXELFORMAT_INDEXED(window) &&
        SDL_GetRendererInfo(renderer_, &info) == 0)
      for (Uint32 i = 0; i < info.num_texture_formats; ++i)
        if (info.texture_formats[i] == window) return window;
    return SDL_PIXELFORMAT_ARGB8888;
  }

  void teardown() {
    if (tex_format_ != nullptr) SDL_FreeFormat(tex_format_);
    tex_format_ = nullptr;
    if (frame_tex_ != nullptr) SDL_DestroyTexture(frame_tex_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    frame_tex_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (x_display_ != nullptr) {
      // Errors from taking down a window that is already gone are still ours to ignore.
      XSync(x_display_, False);
      if (--g_x_handler_users == 0) XSetErrorHandler(g_previous_x_handler);
      x_display_ = nullptr;
    }
    if (video_up_) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      // The last one out shuts SDL down entirely, with the helpers it started.
      if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
      video_up_ = false;
    }
  }

  void catch_x_errors() {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(window_, &wm) != SDL_TRUE || wm.subsystem != SDL_SYSWM_X11) return;
    x_display_ = wm.info.x11.display;
    x_window_ = wm.info.x11.window;
    if (g_x_handler_users++ == 0) {
      g_x_error.store(false);
      g_previous_x_handler = XSetErrorHandler(&on_x_error);
    }
  }

  // SDL leaves the UTF-8 title to the C library's locale, which the show never sets; the
  // window manager reads it from here.
  void name_x_window(const std::string& title) {
    if (x_display_ == nullptr) return;
    const Atom utf8 = XInternAtom(x_display_, "UTF8_STRING", False);
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    XChangeProperty(x_display_, x_window_, XInternAtom(x_display_, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    bytes, static_cast<int>(title.size()));
    std::string plain;
    for (const char c : title) plain += static_cast<unsigned char>(c) < 0x80 ? c : '-';
    while (plain.find("---") != std::string::npos) plain.replace(plain.find("---"), 3, "-");
    XChangeProperty(x_display_, x_window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    XFlush(x_display_);
  }

  // A window manager makes a window fullscreen; without one (a bare X server) the window
  // covers the screen itself.
  bool has_window_manager() const {
    if (x_display_ == nullptr) return true;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int got = XGetWindowProperty(x_display_, DefaultRootWindow(x_display_),
                                       XInternAtom(x_display_, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                                       XA_WINDOW, &type, &format, &count, &after, &data);
    const bool found = got == Success && data != nullptr && count == 1;
    if (data != nullptr) XFree(data);
    return found;
  }

  void pump_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) on_event(e);
  }

  void on_event(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        ask_quit();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) ask_quit();
        // Uncovered, resized or moved: the picture is drawn anew.
        dirty_ = true;
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        // The renderer lost what it held: the picture goes up again.
        uploaded_ = false;
        dirty_ = true;
        break;
      case SDL_KEYDOWN:
        on_key(e.key);
        break;
      case SDL_MOUSEMOTION:
        last_motion_ = Clock::now();
        break;
      default:
        break;
    }
  }

  // The show reads no keys; these are the window's own.
  void on_key(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    const Uint16 mod = key.keysym.mod;
    if (sym == SDLK_c && (mod & KMOD_CTRL) != 0) {
      ask_quit();  // the break request, as at the console
      return;
    }
    if (key.repeat != 0) return;
    const bool full = fullscreen_;
    if (sym == SDLK_F11 || ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mod & KMOD_ALT) != 0)) {
      set_fullscreen(!full);
    } else if (sym == SDLK_ESCAPE && full) {
      set_fullscreen(false);
    }
  }

  void set_fullscreen(bool on) {
    const bool sdl_fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    if (has_window_manager()) {
      SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    } else if (on) {
      SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
      SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
      SDL_Rect bounds{};
      if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &bounds) != 0) return;
      SDL_SetWindowPosition(window_, bounds.x, bounds.y);
      SDL_SetWindowSize(window_, bounds.w, bounds.h);
    } else {
      // Started fullscreen: SDL's own state goes first.
      if (sdl_fullscreen) SDL_SetWindowFullscreen(window_, 0);
      SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
      SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    }
    fullscreen_ = on;
    dirty_ = true;
  }

  // Hidden over the picture in fullscreen, and in a window once it has stood still.
  void update_pointer() {
    const bool hide = fullscreen_ || Clock::now() - last_motion_ >= kPointerHideAfter;
    if (hide == pointer_hidden_) return;
    SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
    pointer_hidden_ = hide;
  }

  // A new picture is made RGB and uploaded once; an uncovered or resized window only
  // draws the texture it has again.
  void draw(const Picture& picture, bool fresh) {
    if (!uploaded_ || (fresh && (picture.frame != shown_.frame || picture.palette != shown_.palette))) {
      shown_ = picture;
      upload(picture.frame, picture.palette);
      uploaded_ = true;
    } else if (!dirty_) {
      return;
    }
    dirty_ = false;
    int out_w = 0;
    int out_h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0) return;
    const ScreenRect area = letterbox(out_w, out_h);
    // Bars only where the picture leaves some: a clear costs as much as the copy.
    if (area.x > 0 || area.y > 0 || area.w < out_w || area.h < out_h) {
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
    }
    // The renderer scales the frame to the picture, nearest pixel: one copy.
    if (area.w > 0) {
      const SDL_Rect dst{area.x, area.y, area.w, area.h};
      SDL_RenderCopy(renderer_, frame_tex_, nullptr, &dst);
    }
    SDL_RenderPresent(renderer_);
  }

  void upload(const Frame& frame, const Palette& palette) {
    std::array<Uint32, 256> lut{};
    for (std::size_t i = 0; i < lut.size(); ++i)
      lut[i] = SDL_MapRGB(tex_format_, expand6(palette[i].r), expand6(palette[i].g), expand6(palette[i].b));
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(frame_tex_, nullptr, &pixels, &pitch) != 0) return;
    auto* base = static_cast<std::uint8_t*>(pixels);
    for (int y = 0; y < kFrameHeight; ++y) {
      auto* row = reinterpret_cast<Uint32*>(base + static_cast<std::ptrdiff_t>(y) * pitch);
      const std::uint8_t* src = frame.data() + static_cast<std::size_t>(y) * kFrameWidth;
      for (int x = 0; x < kFrameWidth; ++x) row[x] = lut[src[x]];
    }
    SDL_UnlockTexture(frame_tex_);
  }

  // Shared with the foreground.
  std::mutex mutex_;
  int wake_fd_ = -1;
  std::function<void()> on_quit_;
  Picture pending_;
  bool has_pending_ = false;
  bool stop_ = false;
  std::atomic<bool> quit_{false};
  std::thread thread_;

  // The window thread's own.
  bool dirty_ = true;
  bool uploaded_ = false;
  Picture shown_;
  bool video_up_ = false;
  bool pointer_hidden_ = false;
  Clock::time_point last_motion_{};
  Display* x_display_ = nullptr;
  Window x_window_ = 0;
  bool fullscreen_ = false;
  SDL_Rect windowed_{};  // where the window goes back to from fullscreen
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_tex_ = nullptr;
  SDL_PixelFormat* tex_format_ = nullptr;  // the texture's, for the colour table
};

}  // namespace

std::unique_ptr<FrontEnd> open_sdl_window(const WindowOptions& options, std::string* why) {
  if (!has_display_env()) {
    if (why != nullptr) *why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return nullptr;
  }
  auto window = std::make_unique<SdlWindow>();
  if (!window->open(options, why)) return nullptr;
  return window;
}

}  // namespace platform
