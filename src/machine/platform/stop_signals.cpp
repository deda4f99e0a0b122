#include "tools/play/play_signals.h"

#include <array>
#include <atomic>
#include <csignal>

namespace tools {
namespace {

constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP};

// Storing a lock-free atomic is all a signal handler may safely do.
std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

std::array<struct sigaction, kSignals.size()> g_previous{};
std::array<bool, kSignals.size()> g_installed{};

extern "C" void on_signal(int signal) { g_caught.store(signal); }

}  // namespace

StopOnSignals::StopOnSignals() {
  g_caught.store(0);
  struct sigaction sa {};
  sa.sa_handler = &on_signal;
  sigemptyset(&sa.sa_mask);
  for (std::size_t i = 0; i < kSignals.size(); ++i) g_installed[i] = sigaction(kSignals[i], &sa, &g_previous[i]) == 0;
}

StopOnSignals::~StopOnSignals() {
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    if (g_installed[i]) sigaction(kSignals[i], &g_previous[i], nullptr);
}

int caught_signal() { return g_caught.load(); }

int signal_exit_code(int signal) { return 128 + signal; }

}  // namespace tools
