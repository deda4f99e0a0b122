// vostrel play FILE... --render OUT [--stems DIR] [--roll OUT.png]: the whole player and
// card driven by the machine's own timer interrupt, offline, each song to its end (or for
// --seconds), --sfx adding a sound through the bank.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "host/host.h"
#include "host/record/gain.h"
#include "host/record/recorder.h"
#include "platform/audio_rates.h"
#include "platform/console.h"
#include "platform/devices/gf1_card.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/pc.h"
#include "platform/stop_signals.h"
#include "player/control/player.h"
#include "player/engine/row_sequence.h"
#include "tools/play/play_module.h"
#include "tools/play/play_roll.h"
#include "tools/play/play_sfx.h"
#include "tools/play/play_walk.h"
#include "tools/play/song_walk.h"
#include "tools/tools.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNameField = "{name}";

// OUT with {name} replaced by the module's name, in one pass over OUT: the name put in is
// never searched again, though it may hold "{name}" itself.
std::string output_for(const std::string& pattern, const std::string& file) {
  const std::string name = song_name(file);
  std::string out;
  std::size_t from = 0;
  for (auto at = pattern.find(kNameField); at != std::string::npos; at = pattern.find(kNameField, from)) {
    out.append(pattern, from, at - from);
    out += name;
    from = at + kNameField.size();
  }
  out.append(pattern, from);
  return out;
}

// Several modules written to one name would overwrite each other.
bool names_each(const std::string& option, const std::string& pattern, std::size_t files) {
  if (pattern.empty() || files < 2 || pattern.find(kNameField) != std::string::npos) return true;
  platform::console::error(option + " " + pattern + " would take all " + std::to_string(files) +
                           " modules; put {name} in it for each module's name");
  return false;
}

// Off where several files are made at once: their lines would be drawn over each other.
bool progress_shown = true;

// One line on a terminal, redrawn as the song goes.
class Progress {
 public:
  Progress(std::string what, const std::string& file, unsigned orders)
      : what_(std::move(what)), name_(fs::path(file).filename().string()), orders_(orders) {}
  ~Progress() {
    if (drawn_) platform::console::end_progress();
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void at(const SongPlace& place) {
    if (!progress_shown) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    const double s = static_cast<double>(place.at) / 1e9;
    char text[64];
    std::snprintf(text, sizeof text, ": order %u/%u  %d:%04.1f", place.order + 1, orders_, static_cast<int>(s / 60),
                  std::fmod(s, 60.0));
    platform::console::progress(what_ + " " + name_ + text);
  }

 private:
  bool drawn_ = false;
  std::string what_, name_;
  unsigned orders_;  // the song's length in order positions
  std::chrono::steady_clock::time_point last_{};
};

struct RenderJob {
  std::string file, out;
  std::uint32_t rate_hz;
  WalkRule rule;
  const SfxSound* sfx = nullptr;  // played over the song at sfx_at_ms
  std::vector<std::uint32_t> sfx_at_ms;
  std::uint32_t heard = 0xFFFF'FFFF;  // the voices in the file
  double gain_db = 0;
  platform::Nanos start = 0;  // the sound before it is played and not written
};

// Passes the sound on from a time into it: what comes before is played and dropped, so
// that the song sounds from there exactly as it does when played through.
class SkipSink final : public platform::AudioSink {
 public:
  SkipSink(platform::AudioSink& next, platform::Nanos skip) : next_(next), skip_(skip) {}
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override {
    // The card's rate is the module's from its first frame on.
    if (!counted_) skip_frames_ = static_cast<std::uint64_t>(std::llround(static_cast<double>(skip_) * rate_hz / 1e9));
    counted_ = true;
    const std::size_t frames = stereo.size() / 2;
    const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(frames, skip_frames_ - dropped_));
    dropped_ += drop;
    if (drop < frames) next_.on_audio(stereo.subspan(drop * 2), rate_hz);
  }

 private:
  platform::AudioSink& next_;
  platform::Nanos skip_;
  bool counted_ = false;
  std::uint64_t skip_frames_ = 0;
  std::uint64_t dropped_ = 0;
};

// One module played through the card, its sound to the sink made for it on the machine
// (nullptr when it cannot be made: the message is written); false with the message written.
bool play_into(const RenderJob& job, const char* what,
               const std::function<platform::AudioSink*(platform::Machine&)>& make_sink) {
  platform::Machine machine;
  const platform::MachineScope scope(machine);
  platform::report_missing_card(machine);
  player::Player music;
  if (std::string why = load_for_playing(music, job.file, job.sfx); !why.empty()) {
    platform::console::error(why);
    return false;
  }
  machine.card().set_heard_voices(job.heard);
  SfxCues cues = job.sfx != nullptr ? SfxCues(music, job.sfx_at_ms, 0, job.sfx->rate_hz) : SfxCues();
  WalkRule rule = job.rule;
  // Without a sound to play, the walk need not look for one at every interrupt.
  rule.cues = job.sfx != nullptr ? &cues : nullptr;
  platform::AudioSink* sink = make_sink(machine);
  if (sink == nullptr) return false;
  std::optional<SkipSink> skip;
  if (job.start > 0) sink = &skip.emplace(*sink, job.start);
  machine.add_audio_sink(sink);
  Progress progress(what, job.file, music.state().song_length);
  walk_song(machine, music, rule, [&](const SongPlace& place) { progress.at(place); });
  return true;
}

// One module played through the card into one sound file; false with the message written.
bool render_file(const RenderJob& job, const char* what) {
  // The recorder writes under a temporary name of its own and puts the file in place when
  // it is finished.
  std::string error;
  std::unique_ptr<platform::Recorder> sound;
  platform::GainControl told;
  const bool played = play_into(job, what, [&](platform::Machine&) -> platform::AudioSink* {
    platform::SoundFileOptions options;
    options.gain_db = job.gain_db;
    options.told = &told;
    sound = platform::open_sound_recorder(job.out, job.rate_hz, &error, options);
    if (!sound) platform::console::error(error);
    return sound.get();
  });
  if (!played) return false;
  if (platform::caught_signal() != 0) return false;  // the recorder, dropped, takes its file with it
  if (!sound->finish(&error)) {
    // A signal caught while the file was being finished is told once, by the command.
    if (platform::caught_signal() == 0) platform::console::error(error);
    return false;
  }
  // Held samples are said, with the gain that would have kept them.
  if (const platform::GainControl::Effect effect = told.take(); effect.held > 0) {
    char text[160];
    std::snprintf(text, sizeof text, ": %llu samples clipped at --gain %s; --gain %.1f would not clip",
                  static_cast<unsigned long long>(effect.held), number_text(job.gain_db).c_str(),
                  platform::gain_without_clipping_db(effect.peak));
    const bool stem = job.heard != 0xFFFF'FFFF;
    platform::console::note(fs::path(job.file).filename().string() +
                            (stem ? " (" + fs::path(job.out).filename().string() + ")" : std::string()) + text);
  }
  return true;
}

// The gain that puts the loudest sample of the whole mix at -1 dBFS, from a first pass
// through the song written nowhere; nullopt with the message written.
std::optional<double> normalizing_gain(const RenderJob& job) {
  constexpr double kPeakDbfs = -1;
  platform::SoundMeter meter(job.rate_hz);
  if (!play_into(job, "measuring", [&](platform::Machine&) { return &meter; })) return std::nullopt;
  const std::uint32_t peak = meter.peak();
  const double gain_db = platform::gain_to_peak_db(peak, kPeakDbfs);
  if (peak == 0) {
    platform::console::note(fs::path(job.file).filename().string() + " is silent: rendered as it is");
  } else {
    char text[96];
    std::snprintf(text, sizeof text, ": loudest sample at %.1f dBFS, rendered %+.1f dB to %.0f dBFS",
                  kPeakDbfs - gain_db, gain_db, kPeakDbfs);
    platform::console::note(fs::path(job.file).filename().string() + text);
  }
  return gain_db;
}

bool render_stems(RenderJob job, int channels, const std::string& dir, const std::string& ext) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    platform::console::error("cannot make the folder " + dir + ": " + ec.message());
    return false;
  }
  const auto name = [&ext](int c) { return "channel-" + std::to_string(c + 1) + ext; };
  for (int c = 0; c < channels; ++c) {
    job.out = (fs::path(dir) / name(c)).string();
    job.heard = 1u << c;
    const std::string what = "rendering channel " + std::to_string(c + 1) + " of";
    const bool ok = render_file(job, what.c_str());
    if (platform::caught_signal() != 0) {
      // A cut set: which of its files can be used.
      std::string done = c == 0   ? "none complete"
                         : c == 1 ? name(0) + " complete"
                                  : name(0) + " to " + name(c - 1) + " complete";
      std::string rest = name(c) + " removed unfinished";
      if (c + 1 < channels)
        rest += c + 2 == channels ? ", " + name(c + 1) + " not begun"
                                  : ", " + name(c + 1) + " to " + name(channels - 1) + " not begun";
      std::string line = "--stems " + dir;
      line.append(": ").append(done).append("; ").append(rest);
      platform::console::note(line);
      return false;
    }
    if (!ok) return false;
  }
  return true;
}

// The time into the song its playing starts at, as --start or --start-order ask, from a
// walk of it; nullopt with the message written when the song does not get there.
std::optional<platform::Nanos> song_start(const PlayOptions& o, const player::Module& module, const std::string& file,
                                          WalkRule rule) {
  if (o.start_s == 0 && o.start_order == 0) return 0;
  rule.limit = 0;
  std::optional<platform::Nanos> at;
  const auto order = static_cast<unsigned>(o.start_order - 1);
  SongWalk walk(module, rule.effects);
  const platform::Nanos length = walk.run(rule,
                                          [&](const SongPlace& place, const player::PlayerState&) {
                                            if (o.start_order > 0 && !at && place.row_started && place.order == order)
                                              at = place.at;
                                          })
                                     .length;
  if (o.start_order > 0) {
    if (!at)
      platform::console::error(file + ": --start-order " + std::to_string(o.start_order) +
                               ": the song does not play that order position");
    return at;
  }
  const auto start = static_cast<platform::Nanos>(std::llround(o.start_s * 1e9));
  if (start >= length) {
    platform::console::error(file + ": --start " + number_text(o.start_s) + " s is past the song's end, at " +
                             number_text(std::round(static_cast<double>(length) / 1e6) / 1e3) + " s");
    return std::nullopt;
  }
  return start;
}

// The file's bytes to standard output (a WAV's samples alone when raw); false with the
// message written.
bool copy_to_stdout(const std::string& file, bool raw) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t from = 0;
  std::size_t size = bytes.size();
  if (raw) {
    // The chunks after RIFF....WAVE, to the data.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
      const auto chunk = static_cast<std::size_t>(
          static_cast<unsigned char>(bytes[at + 4]) | static_cast<unsigned char>(bytes[at + 5]) << 8U |
          static_cast<unsigned char>(bytes[at + 6]) << 16U | static_cast<unsigned char>(bytes[at + 7]) << 24U);
      if (bytes.compare(at, 4, "data") == 0) {
        from = at + 8;
        size = std::min(chunk, bytes.size() - from);
        break;
      }
      at += 8 + chunk + (chunk & 1U);
    }
  }
  if (std::fwrite(bytes.data() + from, 1, size, stdout) != size || std::fflush(stdout) != 0) {
    platform::console::error(std::string("--render -: cannot write to standard output: ") + std::strerror(errno));
    return false;
  }
  return true;
}

// A folder of its own for a render on its way to standard output, gone with it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "vostrel-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The render of one module to standard output: made in a file, so that the bytes are the
// file render's, then copied.
bool render_to_stdout(RenderJob job, bool raw) {
  const ScratchFolder scratch;
  if (scratch.path().empty()) {
    platform::console::error(std::string("--render -: cannot make a temporary folder: ") + std::strerror(errno));
    return false;
  }
  job.out = (fs::path(scratch.path()) / "render.wav").string();
  return render_file(job, "rendering") && copy_to_stdout(job.out, raw);
}

bool roll_file(const std::string& file, const std::string& out_png, const WalkRule& rule) {
  player::Module module;
  if (std::string why = read_module(file, module); !why.empty()) {
    platform::console::error(why);
    return false;
  }
  // Made before the song is followed, so that a path that cannot be written fails at once.
  platform::OutputFile out;
  if (!out.open(out_png)) {
    platform::console::error(out.error());
    return false;
  }
  // The roll needs the player's positions only: a walk of the song, with no card.
  Progress progress("drawing", file, module.song_length);
  const RollImage roll = draw_roll(follow_song(module, rule, [&](const SongPlace& place) { progress.at(place); }));
  if (platform::caught_signal() != 0) return false;
  if (!write_roll(out, roll) || !out.commit()) {
    // A signal caught while it was written is told once, by the command.
    if (platform::caught_signal() == 0) platform::console::error(out.error());
    return false;
  }
  return true;
}

}  // namespace

namespace {

// A module that loads, with what it will be written to.
struct Planned {
  std::string file;
  int channels = 0;
  platform::Nanos start = 0;
};

// Every name a module's outputs take.
void add_outputs(const PlayOptions& o, const Planned& m, const std::string& stem_ext,
                 std::vector<platform::NamedPath>& outputs) {
  if (!o.render.empty() && o.render != "-") outputs.push_back({"--render", output_for(o.render, m.file)});
  if (!o.stems.empty()) {
    const fs::path dir = output_for(o.stems, m.file);
    for (int c = 0; c < m.channels; ++c)
      outputs.push_back({"--stems", (dir / ("channel-" + std::to_string(c + 1) + stem_ext)).string()});
  }
  if (!o.roll.empty()) outputs.push_back({"--roll", output_for(o.roll, m.file)});
}

// Whether the module's outputs are those of an earlier one that is the same file: a module
// named twice is played twice, the second writing the same bytes over the first.
bool repeats(const PlayOptions& o, const Planned& m, const std::vector<Planned>& planned, const std::string& stem_ext) {
  std::vector<platform::NamedPath> own;
  add_outputs(o, m, stem_ext, own);
  return std::any_of(planned.begin(), planned.end(), [&](const Planned& earlier) {
    std::vector<platform::NamedPath> theirs;
    add_outputs(o, earlier, stem_ext, theirs);
    return platform::same_file(earlier.file, m.file) &&
           std::equal(own.begin(), own.end(), theirs.begin(), theirs.end(),
                      [](const auto& a, const auto& b) { return a.what == b.what && a.path == b.path; });
  });
}

// Every module checked, and every output held against every input and every other output,
// before anything is written. The modules that load, in planned (code 1 when one did not);
// the exit code when the run must not go on, -1 otherwise.
int plan_modules(const PlayOptions& o, const SfxSound* sfx, const WalkRule& rule, const std::string& stem_ext,
                 std::vector<Planned>& planned, int& code) {
  std::vector<platform::NamedPath> inputs, outputs;
  if (sfx != nullptr) inputs.push_back({"--sfx", o.sfx.wav});
  for (const std::string& file : o.files) {
    inputs.push_back({"FILE", file});
    // Judged, and a module cut short named, before anything is written for it.
    player::Module module;
    if (std::string why = check_playable(file, &module); !why.empty()) {
      platform::console::error(why);
      code = 1;
      continue;
    }
    Planned m{file, module.channel_count};
    const std::optional<platform::Nanos> start = song_start(o, module, file, rule);
    if (platform::caught_signal() != 0) return platform::stopped_by_signal(platform::caught_signal());
    if (!start) {
      code = 1;
      continue;
    }
    m.start = *start;
    if (o.seconds == 0.0) {
      // Played to its end, the song must have one; the sounds' times are held to its length.
      SongWalk walk(module, rule.effects);
      const SongWalkResult walked = walk.run(rule);
      if (walked.capped()) {
        platform::console::error(file + ": plays " + cap_text(walked) +
                                 ", too long to write to its end; give --seconds for the part to write");
        code = 1;
        continue;
      }
      if (sfx != nullptr && walked.stop != WalkStop::signal && !sfx_times_within(o.sfx.at_ms, walked.length, file))
        return 2;
    }
    if (platform::caught_signal() != 0) return platform::stopped_by_signal(platform::caught_signal());
    if (!repeats(o, m, planned, stem_ext)) add_outputs(o, m, stem_ext, outputs);
    planned.push_back(std::move(m));
  }
  if (const std::string clash = platform::outputs_clash(inputs, outputs); !clash.empty()) {
    platform::console::error(clash);
    return 2;
  }
  return -1;
}

// Every output asked for of one module; false with the message written.
bool make_outputs(const PlayOptions& o, const Planned& m, RenderJob job, const std::string& stem_ext) {
  bool ok = true;
  const WalkRule roll_rule = job.rule;
  job.gain_db = o.gain_db;
  job.start = m.start;
  if (job.rule.limit > 0) job.rule.limit += m.start;  // --seconds from where it starts
  // The stems take the mix's gain, so that they still add up to it.
  if (o.normalize && (!o.render.empty() || !o.stems.empty())) {
    const std::optional<double> gain = normalizing_gain(job);
    ok = gain.has_value() && platform::caught_signal() == 0;
    job.gain_db = gain.value_or(0);
  }
  if (ok && o.render == "-") {
    ok = render_to_stdout(job, o.raw);
  } else if (ok && !o.render.empty()) {
    job.out = output_for(o.render, m.file);
    ok = render_file(job, "rendering");
  }
  if (ok && !o.stems.empty()) ok = render_stems(job, m.channels, output_for(o.stems, m.file), stem_ext);
  if (ok && !o.roll.empty()) ok = roll_file(m.file, output_for(o.roll, m.file), roll_rule);
  return ok;
}

// Each module in a process of its own (the player is one a process), at most jobs at once;
// 1 when any failed. A signal caught here is passed on to them, and when all have gone the
// command ends as it would for one: each removes what it had not finished.
int in_processes(const std::vector<Planned>& planned, std::size_t jobs,
                 const std::function<bool(const Planned&)>& make) {
  constexpr useconds_t kPollMicros = 5000;
  progress_shown = false;
  std::vector<pid_t> running;
  std::size_t next = 0;
  int code = 0;
  bool passed_on = false;
  std::fflush(nullptr);
  while (next < planned.size() || !running.empty()) {
    const int signal = platform::caught_signal();
    if (signal != 0 && !passed_on) {
      for (const pid_t pid : running) kill(pid, signal);
      passed_on = true;
    }
    if (signal == 0 && next < planned.size() && running.size() < jobs) {
      const pid_t pid = fork();
      if (pid == 0) {
        const bool ok = make(planned[next]);
        std::fflush(nullptr);
        _exit(platform::caught_signal() != 0 ? 2 : ok ? 0 : 1);
      }
      if (pid < 0) {
        platform::console::error(std::string("cannot start a process for ") + planned[next].file + ": " +
                                 std::strerror(errno));
        code = 1;
      } else {
        running.push_back(pid);
      }
      ++next;
      continue;
    }
    if (signal != 0) next = planned.size();  // nothing more is begun
    int status = 0;
    const pid_t done = waitpid(-1, &status, WNOHANG);
    if (done <= 0) {
      usleep(kPollMicros);
      continue;
    }
    running.erase(std::remove(running.begin(), running.end(), done), running.end());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) code = 1;
  }
  if (platform::caught_signal() != 0) return platform::stopped_by_signal(platform::caught_signal());
  return code;
}

}  // namespace

int play_offline(const PlayOptions& o) {
  const platform::StopOnSignals signals;
  if (!seconds_in_range(o.seconds)) return 2;
  const bool to_stdout = o.render == "-";
  if (to_stdout && isatty(STDOUT_FILENO) != 0) {
    platform::console::error("--render -: standard output is a terminal; send it to a file or a program");
    return 2;
  }
  // WAV files one after another are no WAV file; samples one after another are samples.
  if (to_stdout && !o.raw && o.files.size() > 1) {
    platform::console::error("--render - writes one module as WAV; with --raw, the modules' samples one after another");
    return 2;
  }
  if (!names_each("--render", to_stdout ? std::string() : o.render, o.files.size()) ||
      !names_each("--stems", o.stems, o.files.size()) || !names_each("--roll", o.roll, o.files.size()))
    return 2;
  if (!o.render.empty() && !to_stdout && !platform::is_sound_file_name(o.render)) {
    platform::console::error("--render " + o.render + ": the name must end in .wav or .flac");
    return 2;
  }
  std::optional<SfxSound> sound;
  if (!read_sfx_request(o.sfx, o.seconds, sound)) return 2;
  const SfxSound* sfx = sound ? &*sound : nullptr;
  WalkRule rule;
  rule.loops = o.loops;
  rule.limit = static_cast<platform::Nanos>(std::llround(o.seconds * 1e9));
  rule.effects = o.effects;
  const std::uint32_t rate = o.rate_hz != 0 ? o.rate_hz : platform::kShowCardRateHz;
  const std::string stem_ext = o.render.empty() ? ".wav" : fs::path(o.render).extension().string();

  int code = 0;
  std::vector<Planned> planned;
  if (const int refused = plan_modules(o, sfx, rule, stem_ext, planned, code); refused >= 0) return refused;

  const auto make = [&](const Planned& m) {
    return make_outputs(o, m, RenderJob{m.file, {}, rate, rule, sfx, o.sfx.at_ms}, stem_ext);
  };
  const std::size_t jobs = to_stdout ? 1 : std::min<std::size_t>(jobs_for(o), planned.size());
  if (jobs > 1) return std::max(code, in_processes(planned, jobs, make));
  for (const Planned& m : planned) {
    const bool ok = make(m);
    if (platform::caught_signal() != 0) return platform::stopped_by_signal(platform::caught_signal());
    if (!ok) code = 1;
  }
  return code;
}

}  // namespace tools
