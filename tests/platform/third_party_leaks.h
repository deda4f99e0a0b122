#pragma once
// SDL starts helpers (D-Bus, X11 cursors, GL drivers) that keep allocations for the life
// of the process and are partly unloaded again at SDL_Quit, so the leak checker cannot
// even name them. Allocations made while one of these lives are not reported.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform::testing {

class IgnoreThirdPartyLeaks {
 public:
  IgnoreThirdPartyLeaks() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  ~IgnoreThirdPartyLeaks() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
  IgnoreThirdPartyLeaks(const IgnoreThirdPartyLeaks&) = delete;
  IgnoreThirdPartyLeaks& operator=(const IgnoreThirdPartyLeaks&) = delete;
};

}  // namespace platform::testing
