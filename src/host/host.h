#pragma once
// Runs a program on a machine set up from the command line's platform options: live or
// offline, with its window, recorders, snapshots and trace, and takes everything down
// again however the program ends.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/record/gain.h"
#include "host/record/recorder.h"
#include "platform/clock.h"

namespace platform {

class Machine;

struct SnapshotRequest {
  std::int64_t ms;
  std::string path;
};

struct HostOptions {
  // The files the program reads: no output may name one of them.
  std::vector<std::string> inputs;
  bool headless = false;
  std::string record;  // .wav, .mp4 or .mkv; empty for none
  std::vector<SnapshotRequest> snapshots;
  std::string trace;
  bool fullscreen = false;
  bool window = true;  // live without a window: sound only
  int scale = 3;
  std::string title = "vostrel";        // the window's
  bool needs_sound = false;             // live: without a sound device there is nothing to do
  VideoSize video_size;                 // of an .mp4
  double gain_db = 0;                   // live: the speaker's level
  GainControl* gain_control = nullptr;  // live: the speaker's level as it changes, instead of gain_db
};

// The latest snapshot time taken: a day.
constexpr std::int64_t kLatestSnapshotMs = 24LL * 3600 * 1000;

// Parses "MS:FILE.png" with MS from 0 to a day.
std::optional<SnapshotRequest> parse_snapshot(const std::string& text);

// A program that resets the sound card where none sits plays silence, as the real machine
// would; this says so in one line on stderr, naming where it looked and where the card is.
void report_missing_card(Machine& machine);

// Runs program on a new machine; returns the exit code. The program ends by returning
// (code 0) or by throwing ProgramExit. Every output is made before the program starts; one
// that names an input or another output, or cannot be made or written, is reported in one
// line and the run ends with 1, leaving nothing under the names of unfinished outputs. A
// recording ended by a break request is finished and kept.
int run_hosted(const HostOptions& options, const std::function<void(Machine&)>& program);

// The signal (SIGINT, SIGTERM or SIGHUP) that asked the last run for its break; 0 when none
// did (a key, a closed window).
int break_signal();

}  // namespace platform
