// Display code that opens a window of its own.
#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include "display/display.h"

int main() {
  display::set_graphics_mode();
  return SDL_Init(SDL_INIT_VIDEO);
}
