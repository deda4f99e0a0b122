// vostrel play FILE: the whole player and card driven by the machine's own timer
// interrupt, live through the sound device with a status line, or offline: --render
// OUT.wav --seconds N, --trace OUT.tsv --ticks N. Live or rendered, --sfx adds a sound
// through the bank.

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/host.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/record/recorder.h"
#include "player/control/player.h"
#include "player/engine/player_state.h"
#include "tools/play/play_module.h"
#include "tools/play/play_sfx.h"
#include "tools/tools.h"

namespace tools {
namespace {

// A file written under a temporary name and put in place only when it is whole.
class WholeFile {
 public:
  // The temporary name keeps the extension, which says what kind of file to write.
  explicit WholeFile(std::string path)
      : path_(std::move(path)), temp_(path_ + ".part" + std::filesystem::path(path_).extension().string()) {}
  ~WholeFile() {
    std::error_code ec;
    if (!kept_) std::filesystem::remove(temp_, ec);
  }
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  const std::string& temp() const { return temp_; }
  bool keep() {
    std::error_code ec;
    std::filesystem::rename(temp_, path_, ec);
    if (ec) {
      std::fprintf(stderr, "vostrel: cannot write %s: %s\n", path_.c_str(), ec.message().c_str());
      return false;
    }
    kept_ = true;
    return true;
  }

 private:
  std::string path_;
  std::string temp_;
  bool kept_ = false;
};

// The module loaded into a fresh player on the current machine, ready to start, with the
// sound effect (if any) in the bank below it.
bool load_for_playing(const std::string& file, const std::optional<SfxSound>& sfx = std::nullopt) {
  player::reset_player_state();
  std::uint32_t pattern_count = 0;
  if (!check_module(file, pattern_count)) return false;
  player::player_unit_init();
  player::player_init();
  if (sfx) register_sfx(*sfx);
  player::player_load(file);
  if (!player::player_control.module_loaded) {
    std::fprintf(stderr, "vostrel: %s did not load (error %u)\n", file.c_str(),
                 static_cast<unsigned>(player::player.error_code));
    return false;
  }
  return true;
}

// Ends the music the way the show does, so the machine is left silent.
void stop_playing() {
  player::player_stop();
  player::player_init();
}

constexpr double kLongestSeconds = 24.0 * 3600.0;
constexpr std::uint32_t kStatusMs = 100;
constexpr int kBreakExitCode = 255;

bool seconds_in_range(double seconds) {
  if (seconds > 0.0 && seconds <= kLongestSeconds) return true;
  std::fprintf(stderr, "vostrel: --seconds wants a length above 0 and up to a day, not %g\n", seconds);
  return false;
}

// Order, row, speed, tempo and time, read with the handler held off.
void print_status(double seconds) {
  const auto& p = player::player;
  unsigned order = 0, row = 0, speed = 0;
  std::uint32_t increment = 0;
  {
    const pc::InterruptsOff off;
    order = p.order_pos > 0 ? p.order_pos - 1u : 0u;
    row = p.row > 0 ? p.row - 1u : 0u;
    speed = p.speed;
    increment = p.tick_increment;
  }
  // The tempo is not kept: it is what gives this many ticks a second.
  const double ticks_per_second = static_cast<double>(increment) * 1000.0 / 4294967296.0;
  std::fprintf(stderr, "\rorder %3u  row %2u  speed %2u  tempo %3.0f  %7.1f s", order, row, speed,
               ticks_per_second * 2.5, seconds);
  std::fflush(stderr);
}

}  // namespace

int play_live(const std::string& file, double seconds, const SfxRequest& sfx) {
  if (seconds != 0.0 && !seconds_in_range(seconds)) return 2;
  std::optional<SfxSound> sound;
  if (!read_sfx_request(sfx, seconds, sound)) return 2;
  platform::HostOptions options;
  options.window = false;
  bool loaded = false;
  const int code = platform::run_hosted(options, [&](platform::Machine& machine) {
    if (!load_for_playing(file, sound)) return;
    loaded = true;
    SfxCues cues = sound ? SfxCues(sfx.at_ms, 0, sound->rate_hz) : SfxCues();
    const platform::Nanos start = machine.now();
    player::player_start();
    const auto end = static_cast<platform::Nanos>(std::llround(seconds * 1e9));
    while (seconds == 0.0 || machine.now() - start < end) {
      platform::Nanos wake = machine.now() - start + platform::ms_to_nanos(kStatusMs);
      if (const auto cue = cues.next()) wake = std::min(wake, *cue);
      machine.wait_until(start + wake);
      cues.play_due(machine.now() - start);
      print_status(static_cast<double>(machine.now() - start) / 1e9);
    }
    stop_playing();
  });
  if (loaded) std::fprintf(stderr, "\n");
  if (!loaded) return 1;
  // Ctrl-C is how a listener ends it.
  return code == kBreakExitCode ? 0 : code;
}

int play_render(const std::string& file, const std::string& out_wav, double seconds, const SfxRequest& sfx) {
  if (!seconds_in_range(seconds)) return 2;
  std::optional<SfxSound> sound;
  if (!read_sfx_request(sfx, seconds, sound)) return 2;
  platform::Machine machine;
  const platform::MachineScope scope(machine);
  platform::report_missing_card(machine);
  if (!load_for_playing(file, sound)) return 1;

  WholeFile out(out_wav);
  std::string error;
  const std::unique_ptr<platform::Recorder> wav = platform::open_recorder(out.temp(), &error);
  if (!wav) {
    std::fprintf(stderr, "vostrel: %s\n", error.c_str());
    return 1;
  }
  machine.add_audio_sink(wav.get());
  SfxCues cues = sound ? SfxCues(sfx.at_ms, 0, sound->rate_hz) : SfxCues();
  const platform::Nanos start = machine.now();
  player::player_start();
  for (auto cue = cues.next(); cue; cue = cues.next()) {
    machine.wait_until(start + *cue);
    cues.play_due(*cue);
  }
  machine.wait_until(start + static_cast<platform::Nanos>(std::llround(seconds * 1e9)));
  stop_playing();
  if (!wav->finish(&error)) {
    std::fprintf(stderr, "vostrel: %s\n", error.c_str());
    return 1;
  }
  return out.keep() ? 0 : 1;
}

int play_trace(const std::string& file, const std::string& out_tsv, std::uint64_t ticks) {
  if (ticks == 0) {
    std::fprintf(stderr, "vostrel: --ticks wants a count above 0\n");
    return 2;
  }
  platform::Machine machine;
  const platform::MachineScope scope(machine);
  platform::report_missing_card(machine);
  if (!load_for_playing(file)) return 1;

  WholeFile out(out_tsv);
  std::FILE* f = std::fopen(out.temp().c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "vostrel: cannot write %s\n", out_tsv.c_str());
    return 1;
  }
  std::fputs(
      "tick\torder_pos\trow\tchannel\tsample_number\tperiod\tfreq_ctl\tvolume\ttrigger\tsample_offset\teffect\t"
      "effect_param\n",
      f);
  const auto& p = player::player;
  player::player_start();
  // A tick's work is done within its interrupt; the passes follow four and five later.
  for (std::uint64_t tick = 0; tick < ticks;) {
    machine.wait_until(machine.timer().next_interrupt());
    if (p.subtick != 0) continue;
    for (int c = 0; c < p.channel_count; ++c) {
      const auto& ch = p.channels[static_cast<std::size_t>(c)];
      std::fprintf(f, "%" PRIu64 "\t%u\t%u\t%d\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\n", tick, p.order_pos, p.row, c,
                   ch.sample_number, ch.period, ch.freq_ctl, ch.volume, ch.trigger, ch.sample_offset, ch.effect,
                   ch.effect_param);
    }
    ++tick;
  }
  stop_playing();
  const bool written = std::ferror(f) == 0;
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "vostrel: cannot write %s\n", out_tsv.c_str());
    return 1;
  }
  return out.keep() ? 0 : 1;
}

}  // namespace tools
