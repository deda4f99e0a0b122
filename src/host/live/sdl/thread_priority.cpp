// The thread priorities as the live module asks for them: the desktop's way through SDL
// (which lowers the nice value itself or asks RealtimeKit over D-Bus) where real time is
// not allowed.

#include <SDL.h>

#include "host/live/thread_priority.h"

namespace platform {

std::string raise_thread_priority(int rt_priority, ThreadScheduling* before) {
  return raise_thread_priority_by(rt_priority, before, [] { SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH); });
}

}  // namespace platform
