// vostrel-gl-probe: makes SDL's default renderer on a hidden window and says by its exit
// status whether it draws in software (0), with a graphics driver (1), or could not tell
// (2). The window's process runs it before it makes its own window: the GL driver, a
// software one with its compiler above all, is loaded here and gone with this process.

#include <SDL.h>

#include <cstdlib>

#include "host/live/gl_software.h"

int main() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  setenv("LP_NUM_THREADS", "0", 0);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return platform::kGlProbeUnknown;
  int status = platform::kGlProbeUnknown;
  SDL_Window* window =
      SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64, SDL_WINDOW_HIDDEN);
  if (window != nullptr) {
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (r == nullptr) r = SDL_CreateRenderer(window, -1, 0);
    if (r != nullptr) {
      status = platform::renderer_draws_in_software(r) ? platform::kGlProbeSoftware : platform::kGlProbeHardware;
      SDL_DestroyRenderer(r);
    }
    SDL_DestroyWindow(window);
  }
  SDL_Quit();
  return status;
}
