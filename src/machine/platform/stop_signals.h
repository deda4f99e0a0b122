#pragma once
// The tools end on the signals a terminal or a supervisor sends (SIGINT, SIGTERM, SIGHUP):
// the work stops at its next check, no file being written is put in place (OutputFile
// commits nothing once one is caught, and removes its temporary file), and the tool exits
// as a shell reports a program the signal ended, saying so in one line.

#include <array>
#include <csignal>
#include <functional>
#include <string>

namespace platform {

// What a terminal or a supervisor sends to end a program.
inline constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP};

// Routes the three signals to handler for its lifetime (or until restore()) and puts the old
// handlers back: the bookkeeping under the tools' guard and the live host's break.
class StopSignalHandlers {
 public:
  explicit StopSignalHandlers(void (*handler)(int));
  ~StopSignalHandlers() { restore(); }
  StopSignalHandlers(const StopSignalHandlers&) = delete;
  StopSignalHandlers& operator=(const StopSignalHandlers&) = delete;
  void restore();

 private:
  std::array<struct sigaction, kStopSignals.size()> previous_{};
  std::array<bool, kStopSignals.size()> installed_{};
};

// Catches the three signals for its lifetime and puts the old handlers back.
class StopOnSignals {
 public:
  StopOnSignals();
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  StopSignalHandlers handlers_;
};

// The signal caught since the guard was made; 0 when none and once the guard is gone.
int caught_signal();

// 128 + the signal: 130 for Ctrl-C, as the live player ends.
int signal_exit_code(int signal);

// "stopped by SIGINT; nothing half-written is kept" on stderr (or another outcome, none
// when empty); gives signal_exit_code.
int stopped_by_signal(int signal, const std::string& outcome = "nothing half-written is kept");

// Runs a tool's work under a guard: a signal caught meanwhile ends it as stopped_by_signal
// says, whatever the work returned.
int run_stopping_on_signals(const std::function<int()>& work);

}  // namespace platform
