#include "platform/stop_signals.h"

#include <array>
#include <atomic>
#include <csignal>
#include <string>

#include "platform/console.h"

namespace platform {
namespace {

constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP};
constexpr std::array<const char*, kSignals.size()> kNames{"SIGINT", "SIGTERM", "SIGHUP"};

// Storing a lock-free atomic is all a signal handler may safely do.
std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

std::array<struct sigaction, kSignals.size()> g_previous{};
std::array<bool, kSignals.size()> g_installed{};

extern "C" void on_signal(int signal) { g_caught.store(signal); }

std::string signal_name(int signal) {
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    if (kSignals[i] == signal) return kNames[i];
  return "signal " + std::to_string(signal);
}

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
  g_caught.store(0);  // what is written afterwards is no part of the stopped work
}

int caught_signal() { return g_caught.load(); }

int signal_exit_code(int signal) { return 128 + signal; }

int stopped_by_signal(int signal, const std::string& outcome) {
  console::error("stopped by " + signal_name(signal) + (outcome.empty() ? "" : "; " + outcome));
  return signal_exit_code(signal);
}

int run_stopping_on_signals(const std::function<int()>& work) {
  const StopOnSignals signals;
  const int code = work();
  if (caught_signal() != 0) return stopped_by_signal(caught_signal());
  return code;
}

}  // namespace platform
