#pragma once
// The offline play tools end on the signals a terminal or a supervisor sends (SIGINT,
// SIGTERM, SIGHUP): the song being walked stops at its next interrupt, what was being
// written is dropped, and the tool exits as a shell reports a program the signal ended.

namespace tools {

// Catches the three signals for its lifetime and puts the old handlers back.
class StopOnSignals {
 public:
  StopOnSignals();
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;
};

// The signal caught since the guard was made; 0 when none.
int caught_signal();

// 128 + the signal: 130 for Ctrl-C, as the live player ends.
int signal_exit_code(int signal);

}  // namespace tools
