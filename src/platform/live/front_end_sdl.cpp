#include "platform/live/front_end_sdl.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/live/screen_fit.h"

namespace platform {
namespace {

bool has_display_env() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

class SdlWindow final : public FrontEnd {
 public:
  SdlWindow() = default;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  ~SdlWindow() override {
    if (upscaled_ != nullptr) SDL_DestroyTexture(upscaled_);
    if (frame_tex_ != nullptr) SDL_DestroyTexture(frame_tex_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (video_up_) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      // The last one out shuts SDL down entirely, with the helpers it started.
      if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
  }

  bool open(const WindowOptions& options, std::string* why) {
    // The host owns Ctrl-C; SDL must not turn it into a quit event of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(why);
    video_up_ = true;

    const int scale = std::max(1, options.scale);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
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
    if (window_ == nullptr) return fail(why);
    SDL_SetWindowMinimumSize(window_, kDisplayBaseWidth / 2, kDisplayBaseHeight / 2);
    // No vsync: the machine paces the retraces itself.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
    if (renderer_ == nullptr) return fail(why);
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
      max_texture_w_ = info.max_texture_width > 0 ? info.max_texture_width : max_texture_w_;
      max_texture_h_ = info.max_texture_height > 0 ? info.max_texture_height : max_texture_h_;
    }
    frame_tex_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kFrameWidth, kFrameHeight);
    if (frame_tex_ == nullptr) return fail(why);
    SDL_SetTextureScaleMode(frame_tex_, SDL_ScaleModeNearest);
    return true;
  }

  void present(const Frame& frame, const Palette& palette) override {
    // Most retraces show what the last one did; drawing it again would only cost time.
    if (!dirty_ && frame == shown_frame_ && palette == shown_palette_) return;
    dirty_ = false;
    shown_frame_ = frame;
    shown_palette_ = palette;
    upload(frame, palette);
    int out_w = 0;
    int out_h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0) return;
    const ScreenRect picture = letterbox(out_w, out_h);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (picture.w > 0 && ensure_upscaled(picture)) {
      // Whole pixels first, with no filtering; then one linear shrink to the picture.
      SDL_SetRenderTarget(renderer_, upscaled_);
      SDL_RenderCopy(renderer_, frame_tex_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      const SDL_Rect dst{picture.x, picture.y, picture.w, picture.h};
      SDL_RenderCopy(renderer_, upscaled_, nullptr, &dst);
    } else if (picture.w > 0) {
      const SDL_Rect dst{picture.x, picture.y, picture.w, picture.h};
      SDL_RenderCopy(renderer_, frame_tex_, nullptr, &dst);
    }
    SDL_RenderPresent(renderer_);
  }

  bool poll_quit() override {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
      if (e.type == SDL_QUIT) quit_ = true;
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) quit_ = true;
      // Uncovered, resized or moved: the next retrace draws the picture anew.
      if (e.type == SDL_WINDOWEVENT) dirty_ = true;
      // Some renderers lose their render targets; the blow-up is simply made again.
      if (e.type == SDL_RENDER_TARGETS_RESET && upscaled_ != nullptr) {
        SDL_DestroyTexture(upscaled_);
        upscaled_ = nullptr;
        dirty_ = true;
      }
    }
    return quit_;
  }

 private:
  bool fail(std::string* why) const {
    if (why != nullptr) *why = SDL_GetError();
    return false;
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
  bool ensure_upscaled(const ScreenRect& picture) {
    UpscaleFactors f = upscale_for(picture);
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

  bool dirty_ = true;
  Frame shown_frame_{};
  Palette shown_palette_{};
  bool video_up_ = false;
  bool quit_ = false;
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
