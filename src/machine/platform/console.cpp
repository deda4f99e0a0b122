#include "platform/console.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace platform::console {
namespace {

std::atomic<bool> g_quiet{false};
// Notes may come from the pacing thread as well as the foreground.
std::mutex g_mutex;
bool g_progress_shown = false;

// The caller must already hold g_mutex; taking it again here would lock a std::mutex twice on one
// thread.
void clear_progress_locked() {
  if (!g_progress_shown) return;
  std::fputs("\r\033[K", stderr);
  g_progress_shown = false;
}

// The length of the UTF-8 character of a code point from U+00A0 up at text[at], or 0.
std::size_t printable_character(std::string_view text, std::size_t at) {
  const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(at + k) & 0x3Fu);
  }
  // Too long a form, a surrogate, past the last code point, or a C1 control.
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code < 0xA0) return 0;
  return length;
}

void line(const std::string& text) {
  const std::lock_guard g(g_mutex);
  std::fflush(stdout);  // the program's own lines come first
  clear_progress_locked();
  std::fprintf(stderr, "vostrel: %s\n", printable(text).c_str());
  std::fflush(stderr);
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F) {
      out += text[at++];
    } else if (const std::size_t n = printable_character(text, at); n != 0) {
      out.append(text.substr(at, n));
      at += n;
    } else {
      out += '.';
      ++at;
    }
  }
  return out;
}

void set_quiet(bool on) { g_quiet.store(on); }
bool quiet() { return g_quiet.load(); }

void note(const std::string& text) {
  if (!quiet()) line(text);
}

void error(const std::string& text) { line(text); }

void progress(const std::string& text) {
  if (quiet() || isatty(STDERR_FILENO) == 0) return;
  const std::lock_guard g(g_mutex);
  std::fprintf(stderr, "\r\033[Kvostrel: %s", printable(text).c_str());
  std::fflush(stderr);
  g_progress_shown = true;
}

void end_progress() {
  const std::lock_guard g(g_mutex);
  clear_progress_locked();
  std::fflush(stderr);
}

}  // namespace platform::console
