#include "host/host.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "host/live/audio_pulse.h"
#include "host/live/audio_sdl.h"
#include "host/live/front_end_sdl.h"
#include "host/live/live_driver.h"
#include "host/live/thread_priority.h"
#include "host/record/gain.h"
#include "host/record/png.h"
#include "host/recording.h"
#include "platform/audio_rates.h"
#include "platform/console.h"
#include "platform/devices/gf1_card.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/program_exit.h"
#include "platform/stop_signals.h"

namespace platform {

std::optional<SnapshotRequest> parse_snapshot(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return std::nullopt;
  std::int64_t ms = 0;
  const char* first = text.data();
  const char* last = text.data() + colon;
  auto [p, ec] = std::from_chars(first, last, ms);
  if (ec != std::errc{} || p != last || ms < 0 || ms > kLatestSnapshotMs) return std::nullopt;
  return SnapshotRequest{ms, text.substr(colon + 1)};
}

namespace {

// Ctrl-C asks the running machine for a break; storing an atomic flag is all a signal
// handler may safely do.
std::atomic<Machine*> g_break_target{nullptr};
static_assert(std::atomic<Machine*>::is_always_lock_free);

std::atomic<int> g_break_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_sigint(int signal) {
  g_break_signal.store(signal);
  if (Machine* m = g_break_target.load()) m->request_break();
}

// Routes SIGINT (and SIGTERM and SIGHUP, so that a killed show or a closed terminal still
// leaves the machine tidy) to the machine for as long as it lives, and puts the old
// handlers back.
class BreakOnSigint {
 public:
  explicit BreakOnSigint(Machine& m) : handlers_(arm(m)) {}
  ~BreakOnSigint() {
    handlers_.restore();
    g_break_target.store(nullptr);
  }
  BreakOnSigint(const BreakOnSigint&) = delete;
  BreakOnSigint& operator=(const BreakOnSigint&) = delete;

 private:
  // The break is this machine's, and what was caught is counted from now.
  static void (*arm(Machine& m))(int) {
    g_break_signal.store(0);
    g_break_target.store(&m);
    return &on_sigint;
  }
  StopSignalHandlers handlers_;
};

}  // namespace

namespace {

// Live with a window when there is a display, live without one when none is wanted, and
// offline otherwise (or when asked).
RunMode open_window(const HostOptions& options, std::unique_ptr<FrontEnd>& window) {
  if (options.headless || !options.record.empty()) return RunMode::Offline;
  std::string why;
  if (options.window) window = open_sdl_window(WindowOptions{options.scale, options.fullscreen, options.title}, &why);
  if (window || !options.window) return RunMode::Live;
  console::note("no display (" + why + "); running offline");
  return RunMode::Offline;
}

// Without a sound device the live machine still keeps time; its sound goes nowhere.
// With no picture to keep the sound close to, the device takes larger buffers: fewer
// wake-ups for the same sound; and where a sound server answers, the sound goes to it
// directly, with neither SDL nor its thread (SDL stays the way where none does).
std::unique_ptr<LiveSpeaker> open_speaker(RunMode mode, bool needed, bool sound_only, bool& missing) {
  missing = false;
  if (mode != RunMode::Live) return nullptr;
  std::string why;
  if (sound_only && sound_server_wanted()) {
    if (auto speaker = open_pulse_audio(kShowCardRateHz, &why, kSoundOnlyBufferFrames)) return speaker;
  }
  auto speaker = open_sdl_audio(kShowCardRateHz, &why, sound_only ? kSoundOnlyBufferFrames : kDeviceBufferFrames);
  if (speaker) return speaker;
  missing = needed;
  if (needed) {
    console::error("no sound device (" + why + "); there is nothing to play it on");
  } else {
    console::note("no sound device (" + why + "); playing silently");
  }
  return nullptr;
}

constexpr int kExitOutputFailure = 1;

// Real-time priorities of the live machine's timing threads, where the system allows
// them: modest, below the sound server's own.
constexpr int kPacerPriority = 10;
constexpr int kForegroundPriority = 9;

// How long before the device's next take the pacing thread makes the sound: what it may be
// late by with the take still finding it in the ring (the ring's cushion holds a take and
// a little more, not two). Each millisecond of it is one more of latency.
constexpr std::chrono::milliseconds kFillAhead{25};

// How long the clocks wait at most for the sound device to start taking sound.
constexpr std::chrono::milliseconds kSpeakerStartLimit{3000};

// The speaker hears the card; the clocks start only once it plays, so that it plays the
// card's first frames; each dropout goes in the trace. With no picture to keep in step,
// the machine keeps the sound device's time, so the two never drift apart.
void wire_speaker(Machine& machine, LiveDriver& driver, LiveSpeaker& speaker, AudioSink& sound_in,
                  bool on_device_clock) {
  machine.add_audio_sink(&sound_in);
  if (on_device_clock) driver.set_wall_clock_source([&speaker] { return speaker.clock_ns(); }, speaker.cushion_ns());
  driver.set_clock_start_gate([&speaker] { speaker.wait_playing(kSpeakerStartLimit); });
  // The sound is made just before the device takes it: one wake-up a take.
  driver.set_pacer_schedule(
      [&speaker](std::chrono::steady_clock::time_point now) { return speaker.next_take(now, kFillAhead); });
  // Told while the pacing thread hands the sound over, under the machine's lock, as the
  // trace is written live.
  speaker.set_event_handler([&machine](std::string_view what, double ms) {
    machine.trace().event(nanos_to_ms(machine.interrupt_time()), "audio", {{"what", what}, {"length_ms", ms}});
  });
}

// The live machine's timing threads ask for real-time priority; the foreground is put back
// as it was (saved in before) when the machine stops.
void ask_for_priority(LiveDriver& driver, ThreadScheduling& before) {
  driver.set_thread_priority(
      [&before](LiveThread thread) {
        // The pacing thread above the foreground: the foreground waits for it, not the other way.
        return thread == LiveThread::Pacer ? raise_thread_priority(kPacerPriority, nullptr)
                                           : raise_thread_priority(kForegroundPriority, &before);
      },
      [&before] { restore_thread_priority(before); });
}

// The first output failure of a run, reported once; a failure ends the run at the next
// wait, for everything after it would be wasted.
class OutputFailure {
 public:
  void note(Machine& machine, const std::string& error) {
    const std::lock_guard g(lock_);
    if (!error_.empty()) return;
    error_ = error;
    machine.request_break();
  }
  std::string error() const {
    const std::lock_guard g(lock_);
    return error_;
  }

 private:
  mutable std::mutex lock_;
  std::string error_;
};

// Sees every stretch of sound after the recorder has taken it, and ends the run when the
// recorder or the trace could not write. Live, it runs where the trace is written: under
// the machine's lock.
class OutputWatch final : public AudioSink {
 public:
  OutputWatch(Machine& machine, Recorder* recorder, OutputFailure& failure)
      : machine_(machine), recorder_(recorder), failure_(failure) {}
  void on_audio(std::span<const std::int16_t>, std::uint32_t) override {
    if (told_) return;
    if (recorder_ != nullptr && recorder_->failed()) {
      told_ = true;
      std::string error;
      recorder_->finish(&error);
      failure_.note(machine_, error);
    } else if (machine_.trace().failed()) {
      told_ = true;
      failure_.note(machine_, machine_.trace().error());
    }
  }

 private:
  Machine& machine_;
  Recorder* recorder_;
  OutputFailure& failure_;
  bool told_ = false;
};

struct NamedOutput {
  std::string option;
  std::string path;
};

std::vector<NamedOutput> outputs_of(const HostOptions& options) {
  std::vector<NamedOutput> out;
  if (!options.record.empty()) out.push_back({"--record", options.record});
  if (!options.trace.empty()) out.push_back({"--trace", options.trace});
  for (const auto& s : options.snapshots) out.push_back({"--snapshot", s.path});
  return out;
}

// An output that names an input or another output would destroy what the run needs or
// what it made; it is refused before anything is written.
bool outputs_clash(const HostOptions& options) {
  const std::vector<NamedOutput> outputs = outputs_of(options);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (const auto& input : options.inputs) {
      if (!same_file(outputs[i].path, input)) continue;
      console::error(outputs[i].option + " " + outputs[i].path + " would overwrite the input " + input +
                     "; nothing written");
      return true;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (!same_file(outputs[i].path, outputs[j].path)) continue;
      console::error(outputs[j].option + " and " + outputs[i].option + " both name " + outputs[i].path +
                     "; nothing written");
      return true;
    }
  }
  return false;
}

// Every snapshot's file is made before the program starts; each is written and put in
// place when its frame is taken.
bool open_snapshots(const std::vector<SnapshotRequest>& snapshots, std::vector<std::unique_ptr<OutputFile>>& files) {
  for (const auto& s : snapshots) {
    auto file = std::make_unique<OutputFile>();
    if (!file->open(s.path)) {
      console::error("snapshot: " + file->error());
      return false;
    }
    files.push_back(std::move(file));
  }
  return true;
}

void add_snapshots(Machine& machine, const std::vector<SnapshotRequest>& snapshots,
                   std::vector<std::unique_ptr<OutputFile>>& files, OutputFailure& failure) {
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    OutputFile* file = files[i].get();
    machine.add_snapshot(
        Snapshot{ms_to_nanos(snapshots[i].ms), [file, &machine, &failure](const Frame& f, const Palette& p) {
                   // After a failure the run is over: the frames still to come are not the ones asked for.
                   if (!failure.error().empty()) return;
                   if (!write_frame_png(*file, f, p) || !file->commit())
                     failure.note(machine, "snapshot: " + file->error());
                 }});
  }
}

bool writes_nothing(const HostOptions& options) {
  return options.record.empty() && options.snapshots.empty() && options.trace.empty();
}

// What the recording holds; a break (Ctrl-C, a signal, the window closed) cuts it short,
// and the line says so and where.
std::string recorded_line(const Machine& machine, const std::string& path, const Recorder& recorder, int code) {
  if (code != kBreakExitCode || !machine.break_requested()) return "wrote " + path + " (" + recorder.summary() + ")";
  char at[32];
  std::snprintf(at, sizeof at, "%.1f s", recorder.seconds());
  return std::string("recording cut at ") + at + " by the break: " + path + " holds " + recorder.summary();
}

// Takes the machine down after the program, whichever way it ended; gives the exit code.
// Outputs are finished and put in place only when none failed; otherwise what is left of
// them is dropped.
int finish(Machine& machine, LiveDriver& driver, LiveSpeaker* speaker, std::unique_ptr<Recorder>& recorder,
           const std::string& record_path, OutputFailure& failure, int code) {
  tidy_after_program(machine);
  driver.stop();
  machine.flush_snapshots();
  console::end_progress();
  machine.trace().event(nanos_to_ms(machine.foreground_event_time()), "exit",
                        {{"code", static_cast<std::int64_t>(code)}});
  // The program has ended; what the sound device still holds plays out.
  if (speaker != nullptr) {
    speaker->finish();
    for (const std::string& line : dropout_summary(speaker->report())) console::note(line);
  }
  const bool ended_by_failure = !failure.error().empty();
  if (recorder != nullptr && failure.error().empty()) {
    std::string error;
    if (!recorder->finish(&error)) failure.note(machine, error);
  }
  if (failure.error().empty() && !machine.trace().close()) failure.note(machine, machine.trace().error());
  const std::string error = failure.error();
  if (error.empty()) {
    if (recorder != nullptr) console::note(recorded_line(machine, record_path, *recorder, code));
    return code;
  }
  recorder.reset();
  machine.trace().discard();
  console::error(error);
  // The show's own failure keeps its code; the break this run asked for is no failure of the show's.
  return code == 0 || ended_by_failure ? kExitOutputFailure : code;
}

// The speaker's level, when it is not the card's own: the one that changes as it plays, or
// the one asked for.
std::unique_ptr<GainSink> gain_for(const HostOptions& options, AudioSink& speaker) {
  if (options.gain_control != nullptr) return std::make_unique<GainSink>(speaker, *options.gain_control);
  if (options.gain_db != 0) return std::make_unique<GainSink>(speaker, options.gain_db);
  return nullptr;
}

}  // namespace

int break_signal() { return g_break_signal.load(); }

int run_hosted(const HostOptions& options, const std::function<void(Machine&)>& program) {
  if (outputs_clash(options)) return kExitOutputFailure;
  std::unique_ptr<Recorder> recorder;
  if (!options.record.empty()) {
    std::string error;
    recorder = open_recorder(options.record, &error, options.video_size);
    if (!recorder) {
      console::error(error);
      return kExitOutputFailure;
    }
  }
  std::vector<std::unique_ptr<OutputFile>> snapshot_files;
  if (!open_snapshots(options.snapshots, snapshot_files)) return kExitOutputFailure;

  std::unique_ptr<FrontEnd> window;
  const RunMode mode = open_window(options, window);
  bool no_speaker = false;
  const std::unique_ptr<LiveSpeaker> speaker = open_speaker(mode, options.needs_sound, !window, no_speaker);
  if (no_speaker) return 1;
  const std::unique_ptr<GainSink> louder = speaker ? gain_for(options, *speaker) : nullptr;
  if (mode == RunMode::Offline && writes_nothing(options)) {
    console::note("running offline with nothing to keep: add --record FILE.mp4 or --snapshot MS:FILE.png");
  }

  // How the foreground was scheduled before it ran live, for the machine to put back.
  ThreadScheduling foreground{};
  // Declared after the window and the speaker, so it stops before they close.
  Machine machine(mode);
  LiveDriver driver(machine);
  MachineScope scope(machine);
  BreakOnSigint sigint(machine);
  if (!options.trace.empty() && !machine.trace().open(options.trace)) {
    console::error(machine.trace().error());
    return kExitOutputFailure;
  }
  OutputFailure failure;
  OutputWatch watch(machine, recorder.get(), failure);
  add_snapshots(machine, options.snapshots, snapshot_files, failure);
  report_missing_card(machine);
  if (recorder) {
    machine.add_video_sink(recorder.get());
    machine.add_audio_sink(recorder.get());
  }
  machine.add_audio_sink(&watch);
  // The gain, when asked for, sits between the card and the speaker.
  if (speaker) {
    wire_speaker(machine, driver, *speaker, louder ? static_cast<AudioSink&>(*louder) : *speaker, window == nullptr);
  }
  machine.set_front_end(window.get());
  machine.set_progress(mode == RunMode::Offline);
  if (mode == RunMode::Live) ask_for_priority(driver, foreground);
  driver.start();

  int code = 0;
  try {
    program(machine);
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  return finish(machine, driver, speaker.get(), recorder, options.record, failure, code);
}

}  // namespace platform
