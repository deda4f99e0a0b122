/*
 * Lets a tool's work end early when a termination signal arrives. The handler only stores the
 * signal's number in one process-wide atomic, which the work polls through caught_signal. The
 * guard clears that number before it installs the handlers, and puts the old handlers back before
 * it clears it again.
 */
#include "platform/stop_signals.h"

#include <array>
#include <atomic>
#include <csignal>
#include <string>

#include "platform/console.h"

namespace platform {
namespace {

// Runs parallel to kStopSignals: signal_name uses one index for both, so their order must match.
constexpr std::array<const char*, kStopSignals.size()> kNames{"SIGINT", "SIGTERM", "SIGHUP"};

// Storing a lock-free atomic is all a signal handler may safely do.
std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_signal(int signal) { g_caught.store(signal); }

// What is caught is counted from the guard's start.
void (*armed_handler())(int) {
  g_caught.store(0);
  return &on_signal;
}

std::string signal_name(int signal) {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i)
    if (kStopSignals[i] == signal) return kNames[i];
  return "signal " + std::to_string(signal);
}

}  // namespace

StopSignalHandlers::StopSignalHandlers(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (std::size_t i = 0; i < kStopSignals.size(); ++i)
    installed_[i] = sigaction(kStopSignals[i], &sa, &previous_[i]) == 0;
}

void StopSignalHandlers::restore() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i)
    if (installed_[i]) sigaction(kStopSignals[i], &previous_[i], nullptr);
  // Clearing the flags makes a second call do nothing, as when the destructor follows an explicit
  // restore.
  installed_ = {};
}

StopOnSignals::StopOnSignals() : handlers_(armed_handler()) {}

StopOnSignals::~StopOnSignals() {
  handlers_.restore();
  g_caught.store(0);  // what is written afterwards is no part of the stopped work
}

int caught_signal() { return g_caught.load(); }

// SIGTERM is 15, so it gives 143.
int signal_exit_code(int signal) { return 128 + signal; }

int stopped_by_signal(int signal, const std::string& outcome) {
  console::error("stopped by " + signal_name(signal) + (outcome.empty() ? "" : "; " + outcome));
  return signal_exit_code(signal);
}

int run_stopping_on_signals(const std::function<int()>& work) {
  const StopOnSignals signals;
  const int code = work();
  // Read while the guard still lives, since its destructor sets the number back to 0.
  if (caught_signal() != 0) return stopped_by_signal(caught_signal());
  return code;
}

}  // namespace platform
