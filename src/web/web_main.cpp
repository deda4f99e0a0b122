// vostrel in a browser page: "show" runs the show, "player" the module player. The page
// talks to the program through the functions below and the shared block.

#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/web/web_host.h"
#include "web/web_player.h"
#include "web/web_show.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE void* vostrel_shared() { return &web::shared(); }

// Where each part of the shared block sits, in bytes from its start, in the order
// frame_seq, frame_ms, rgb, ring_write, ring_read, ring_dropped, ring_frames, ring, picture,
// speaker, ring_dry, speaker_fill, speaker_clock, dry_frames, dry_ended, steer_ppm.
EMSCRIPTEN_KEEPALIVE const std::int32_t* vostrel_layout() {
  using web::Shared;
  static const std::int32_t layout[] = {
      offsetof(Shared, frame_seq),     offsetof(Shared, frame_ms),   offsetof(Shared, rgb),
      offsetof(Shared, ring_write),    offsetof(Shared, ring_read),  offsetof(Shared, ring_dropped),
      offsetof(Shared, ring_frames),   offsetof(Shared, ring),       offsetof(Shared, picture),
      offsetof(Shared, speaker),       offsetof(Shared, ring_dry),   offsetof(Shared, speaker_fill),
      offsetof(Shared, speaker_clock), offsetof(Shared, dry_frames), offsetof(Shared, dry_ended),
      offsetof(Shared, steer_ppm),
  };
  return layout;
}

// The trace's text from byte offset `from` on, in memory the page frees.
EMSCRIPTEN_KEEPALIVE char* vostrel_trace_since(int from) {
  const std::string text = web::trace_log().since(static_cast<std::size_t>(from < 0 ? 0 : from));
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

EMSCRIPTEN_KEEPALIVE void vostrel_play_again() { web::play_again(); }

namespace {
char* copy_out(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}
}  // namespace

EMSCRIPTEN_KEEPALIVE void vostrel_player_add(const char* path) { web::player_add(path); }
EMSCRIPTEN_KEEPALIVE void vostrel_player_choose(int index) {
  web::player_choose(static_cast<std::size_t>(index < 0 ? 0 : index));
}
EMSCRIPTEN_KEEPALIVE void vostrel_player_key(int key) { web::player_key(static_cast<char>(key)); }
EMSCRIPTEN_KEEPALIVE char* vostrel_player_status() { return copy_out(web::player_status()); }
EMSCRIPTEN_KEEPALIVE void vostrel_player_columns(int columns) { web::player_columns(columns); }
EMSCRIPTEN_KEEPALIVE char* vostrel_player_key_help() { return copy_out(web::player_key_help()); }
EMSCRIPTEN_KEEPALIVE void vostrel_player_render(const char* file, const char* out) { web::player_render(file, out); }
EMSCRIPTEN_KEEPALIVE void vostrel_player_trace(const char* file, const char* out, int ticks) {
  web::player_trace(file, out, static_cast<unsigned>(ticks < 0 ? 0 : ticks));
}

}  // extern "C"

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "show";
  if (mode == "show") web::run_show_page();
  if (mode == "player") web::run_player_page();
  return 2;
}
