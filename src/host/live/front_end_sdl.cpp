#include "host/live/front_end_sdl.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "host/live/screen_fit.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long the window thread sleeps at most between looks at its events.
constexpr auto kEventPoll = std::chrono::milliseconds(8);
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
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // Everything SDL does for the window happens on its own thread, so that drawing never
  // holds up the program; opening waits until the window is there or has failed.
  bool open(const WindowOptions& options, std::string* why) {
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
    {
      const std::lock_guard g(mutex_);
      pending_.frame = frame;
      pending_.palette = palette;
      has_pending_ = true;
    }
    wake_.notify_one();
  }

  bool poll_quit() override { return quit_.load(); }

 private:
  void run(const WindowOptions& options, std::promise<std::string>& opened) {
    if (!setup(options)) {
      const std::string error = SDL_GetError();
      teardown();
      opened.set_value(error.empty() ? "the window could not be made" : error);
      return;
    }
    opened.set_value("");
    Picture picture;
    while (true) {
      bool fresh = false;
      {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, kEventPoll, [this] { return has_pending_ || stop_; });
        if (stop_) break;
        if (has_pending_) {
          picture = pending_;
          has_pending_ = false;
          fresh = true;
        }
      }
      pump_events();
      update_pointer();
      if (fresh || dirty_) draw(picture);
      if (g_x_error.load()) quit_.store(true);
    }
    teardown();
  }

  bool setup(const WindowOptions& options) {
    // The host owns Ctrl-C; SDL must not turn it into a quit event of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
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
    // No vsync: the machine paces the retraces itself.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
    if (renderer_ == nullptr) return false;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
      max_texture_w_ = info.max_texture_width > 0 ? info.max_texture_width : max_texture_w_;
      max_texture_h_ = info.max_texture_height > 0 ? info.max_texture_height : max_texture_h_;
    }
    frame_tex_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kFrameWidth, kFrameHeight);
    if (frame_tex_ == nullptr) return false;
    SDL_SetTextureScaleMode(frame_tex_, SDL_ScaleModeNearest);
    // After the renderer, which may have made the window anew for its own kind of drawing.
    catch_x_errors();
    name_x_window(options.title);
    SDL_ShowWindow(window_);
    last_motion_ = Clock::now();
    return true;
  }

  void teardown() {
    if (upscaled_ != nullptr) SDL_DestroyTexture(upscaled_);
    if (frame_tex_ != nullptr) SDL_DestroyTexture(frame_tex_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    upscaled_ = frame_tex_ = nullptr;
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
    while (SDL_PollEvent(&e) != 0) {
      switch (e.type) {
        case SDL_QUIT:
          quit_.store(true);
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit_.store(true);
          // Uncovered, resized or moved: the picture is drawn anew.
          dirty_ = true;
          break;
        case SDL_RENDER_TARGETS_RESET:
          // Some renderers lose their render targets; the blow-up is simply made again.
          if (upscaled_ != nullptr) SDL_DestroyTexture(upscaled_);
          upscaled_ = nullptr;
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
  }

  // The show reads no keys; these are the window's own.
  void on_key(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    const Uint16 mod = key.keysym.mod;
    if (sym == SDLK_c && (mod & KMOD_CTRL) != 0) {
      quit_.store(true);  // the break request, as at the console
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

  void draw(const Picture& picture) {
    // Most retraces show what the last one did; drawing it again would only cost time.
    if (!dirty_ && picture.frame == shown_.frame && picture.palette == shown_.palette) return;
    dirty_ = false;
    shown_ = picture;
    upload(picture.frame, picture.palette);
    int out_w = 0;
    int out_h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0) return;
    const ScreenRect area = letterbox(out_w, out_h);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (area.w > 0 && ensure_upscaled(area)) {
      // Whole pixels first, with no filtering; then one linear shrink to the picture.
      SDL_SetRenderTarget(renderer_, upscaled_);
      SDL_RenderCopy(renderer_, frame_tex_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      const SDL_Rect dst{area.x, area.y, area.w, area.h};
      SDL_RenderCopy(renderer_, upscaled_, nullptr, &dst);
    } else if (area.w > 0) {
      const SDL_Rect dst{area.x, area.y, area.w, area.h};
      SDL_RenderCopy(renderer_, frame_tex_, nullptr, &dst);
    }
    SDL_RenderPresent(renderer_);
  }

  void upload(const Frame& frame, const Palette& palette) {
    std::array<Uint32, 256> lut{};
    for (std::size_t i = 0; i < lut.size(); ++i) {
      lut[i] = 0xFF000000u | (Uint32{expand6(palette[i].r)} << 16) | (Uint32{expand6(palette[i].g)} << 8) |
               Uint32{expand6(palette[i].b)};
    }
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

  // The render target for the whole-pixel blow-up, remade when the window's size asks
  // for other factors.
  bool ensure_upscaled(const ScreenRect& area) {
    UpscaleFactors f = upscale_for(area);
    f.x = std::max(1, std::min(f.x, max_texture_w_ / kFrameWidth));
    f.y = std::max(1, std::min(f.y, max_texture_h_ / kFrameHeight));
    if (upscaled_ != nullptr && f == factors_) return true;
    if (upscaled_ != nullptr) SDL_DestroyTexture(upscaled_);
    upscaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kFrameWidth * f.x,
                                  kFrameHeight * f.y);
    if (upscaled_ == nullptr) return false;
    SDL_SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear);
    factors_ = f;
    return true;
  }

  // Shared with the foreground.
  std::mutex mutex_;
  std::condition_variable wake_;
  Picture pending_;
  bool has_pending_ = false;
  bool stop_ = false;
  std::atomic<bool> quit_{false};
  std::thread thread_;

  // The window thread's own.
  bool dirty_ = true;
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
  SDL_Texture* upscaled_ = nullptr;
  UpscaleFactors factors_{};
  int max_texture_w_ = 4096;
  int max_texture_h_ = 4096;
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
