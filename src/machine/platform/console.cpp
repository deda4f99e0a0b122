/*
 * One mutex orders what this code writes to standard error, and a flag under it remembers whether
 * an unfinished progress line stands there, so that the next note, error or end of progress wipes
 * it first.
 */
#include "platform/console.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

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

void line(const std::string& text) {
  const std::lock_guard g(g_mutex);
  std::fflush(stdout);  // the program's own lines come first
  clear_progress_locked();
  std::fprintf(stderr, "vostrel: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

void set_quiet(bool on) { g_quiet.store(on); }
bool quiet() { return g_quiet.load(); }

void note(const std::string& text) {
  if (!quiet()) line(text);
}

void error(const std::string& text) { line(text); }

void progress(const std::string& text) {
  // With standard error sent to a file, nothing is drawn and no escape codes land in it.
  if (quiet() || isatty(STDERR_FILENO) == 0) return;
  const std::lock_guard g(g_mutex);
  std::fprintf(stderr, "\r\033[Kvostrel: %s", text.c_str());
  std::fflush(stderr);
  g_progress_shown = true;
}

void end_progress() {
  const std::lock_guard g(g_mutex);
  clear_progress_locked();
  std::fflush(stderr);
}

}  // namespace platform::console
