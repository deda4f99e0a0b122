// vostrel play FILE...: each module live through the sound device to its end, then the
// next. On a terminal a status line and keys: space pause, left/right order, +/- volume,
// n next file, q quit.

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/console.h"
#include "platform/devices/gf1_card.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "player/control/player.h"
#include "player/engine/isr.h"
#include "player/engine/player_state.h"
#include "player/engine/row_sequence.h"
#include "tools/play/play_effects.h"
#include "tools/play/play_module.h"
#include "tools/play/play_sfx.h"
#include "tools/play/play_walk.h"
#include "tools/tools.h"

namespace tools {
namespace {

constexpr int kBreakExitCode = 255;
constexpr int kInterruptedExitCode = 130;  // as a shell reports a program ended by Ctrl-C
constexpr std::uint32_t kStepMs = 20;
constexpr std::uint32_t kStatusEveryMs = 100;
constexpr std::uint16_t kVolumeStep = 4;

// Keys one at a time, without echo, for as long as it lives; Ctrl-C still interrupts.
class RawKeys {
 public:
  RawKeys() {
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    on_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawKeys() {
    if (on_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawKeys(const RawKeys&) = delete;
  RawKeys& operator=(const RawKeys&) = delete;

  bool on() const { return on_; }
  // The bytes typed since the last call.
  std::string take() {
    std::string keys;
    if (!on_) return keys;
    char buf[64];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0;) keys.append(buf, static_cast<std::size_t>(n));
    return keys;
  }

 private:
  termios saved_{};
  bool on_ = false;
};

enum class Key : std::uint8_t { Pause, Previous, Next, Louder, Softer, NextFile, Quit };

std::vector<Key> parse_keys(const std::string& bytes) {
  std::vector<Key> keys;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\033' && i + 2 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
      if (bytes[i + 2] == 'C') keys.push_back(Key::Next);
      if (bytes[i + 2] == 'D') keys.push_back(Key::Previous);
      i += 2;
      continue;
    }
    switch (c) {
      case ' ':
        keys.push_back(Key::Pause);
        break;
      case '+':
      case '=':
        keys.push_back(Key::Louder);
        break;
      case '-':
      case '_':
        keys.push_back(Key::Softer);
        break;
      case 'n':
      case 'N':
        keys.push_back(Key::NextFile);
        break;
      case 'q':
      case 'Q':
        keys.push_back(Key::Quit);
        break;
      default:
        break;
    }
  }
  return keys;
}

std::string clock_text(double s) {
  char buf[24];
  const int whole = static_cast<int>(s);
  std::snprintf(buf, sizeof buf, "%d:%02d", whole / 60, whole % 60);
  return buf;
}

// The channel's volume as the player hands it to the card, in eighths.
const char* meter(const player::ChannelState& ch) {
  static constexpr const char* kBars[] = {" ",      "\u2581", "\u2582", "\u2583", "\u2584",
                                          "\u2585", "\u2586", "\u2587", "\u2588"};
  const int level = ch.period == 0 ? 0 : (ch.volume * 8 + 62) / 63;
  return kBars[std::clamp(level, 0, 8)];
}

struct Status {
  unsigned order = 0, pattern = 0, row = 0, speed = 0;
  std::uint32_t increment = 0;
  std::uint16_t volume = 0;
  std::string meters;
};

Status read_status(const SongPlace& place) {
  const auto& p = player::player;
  const pc::InterruptsOff off;
  Status s{place.order, place.pattern, place.row, p.speed, p.tick_increment, p.master_volume, {}};
  for (int c = 0; c < p.channel_count; ++c) s.meters += meter(p.channels[static_cast<std::size_t>(c)]);
  return s;
}

void draw_status(const std::string& name, const Status& s, double elapsed, double total, bool paused) {
  const auto& p = player::player;
  // The tempo is not kept: it is what gives this many ticks a second.
  const double ticks_per_second = static_cast<double>(s.increment) * 1000.0 / 4294967296.0;
  std::fprintf(stderr, "\r\033[K%s  %u/%u  pat %u  row %2u  spd %u  bpm %3.0f  %s/%s  vol %u  [%s]%s", name.c_str(),
               s.order + 1, static_cast<unsigned>(p.song_length), s.pattern, s.row, s.speed, ticks_per_second * 2.5,
               clock_text(elapsed).c_str(), clock_text(total).c_str(), s.volume, s.meters.c_str(),
               paused ? "  paused" : "");
  std::fflush(stderr);
}

// How a song's playing ended.
enum class Ending : std::uint8_t { Finished, NextFile, Quit };

struct Song {
  std::string file;
  std::string problem;        // why it cannot be played; empty when it can
  platform::Nanos total = 0;  // its length, as the offline walk found it
  std::string note;           // the effects it uses that are left out; empty for none
};

// The lengths come from offline walks before the live machine starts: the player is one.
std::vector<Song> survey(const PlayOptions& o) {
  std::vector<Song> songs;
  for (const std::string& file : o.files) {
    platform::Machine machine;
    const platform::MachineScope scope(machine);
    Song s{file, load_for_playing(file), 0, {}};
    if (s.problem.empty()) {
      machine.card().set_paused(true);
      WalkRule rule{o.loops, static_cast<platform::Nanos>(std::llround(o.seconds * 1e9))};
      rule.effects = o.effects;
      s.note = left_out_note(file, effects_left_out(), o.effects == player::EffectSet::all);
      s.total = walk_song(machine, rule, nullptr).length;
    }
    songs.push_back(std::move(s));
  }
  return songs;
}

// Follows the rows for as long as it lives, however the playing ends. The handler calls
// the observer with the machine's lock held, so it is set and cleared under it.
class RowWatch {
 public:
  RowWatch(platform::Machine& machine, const std::function<void(const SongPlace&)>& on_row) : machine_(machine) {
    const pc::InterruptsOff off;
    watch_rows(machine, on_row);
  }
  ~RowWatch() {
    const pc::InterruptsOff off;
    machine_.trace().set_observer(nullptr);
  }
  RowWatch(const RowWatch&) = delete;
  RowWatch& operator=(const RowWatch&) = delete;

 private:
  platform::Machine& machine_;
};

class LivePlayer {
 public:
  LivePlayer(platform::Machine& machine, const PlayOptions& o, const SfxSound* sfx, RawKeys& keys)
      : machine_(machine),
        options_(o),
        sfx_(sfx),
        keys_(keys),
        draw_(keys.on() && isatty(STDERR_FILENO) != 0 && !platform::console::quiet()) {}

  Ending play(const Song& song) {
    const std::string name = std::filesystem::path(song.file).filename().string();
    if (std::string why = load_for_playing(song.file, false, sfx_); !why.empty()) {
      platform::console::error(why);
      failed_ = true;
      return Ending::Finished;
    }
    SfxCues cues = sfx_ != nullptr ? SfxCues(options_.sfx.at_ms, 0, sfx_->rate_hz) : SfxCues();
    if (!song.note.empty()) platform::console::note(song.note);
    SongEnd end(options_.loops);
    ended_.store(false);
    const RowWatch watch(machine_, [this, &end](const SongPlace& row) {
      place_ = row;
      if (end.on_row(row.order, row.row)) ended_.store(true);
    });
    const platform::Nanos limit = static_cast<platform::Nanos>(std::llround(options_.seconds * 1e9));
    platform::Nanos played = 0;
    bool paused = false;
    Ending ending = Ending::Finished;
    player::player_select_effects(options_.effects);
    player::player_start();
    platform::Nanos last = machine_.now();
    platform::Nanos drawn_at = -1;
    while (!ended_.load() && (limit == 0 || played < limit)) {
      // A sound falls due in playing time, which stands still while paused.
      platform::Nanos step = platform::ms_to_nanos(kStepMs);
      if (const auto cue = cues.next(); cue && !paused) step = std::clamp<platform::Nanos>(*cue - played, 0, step);
      machine_.wait_until(machine_.now() + step);
      const platform::Nanos now = machine_.now();
      if (!paused) played += now - last;
      last = now;
      if (!paused) cues.play_due(played);
      bool stop = false;
      for (const Key k : parse_keys(keys_.take())) {
        if (k == Key::Quit || k == Key::NextFile) {
          ending = k == Key::Quit ? Ending::Quit : Ending::NextFile;
          stop = true;
        } else if (k == Key::Pause) {
          paused = !paused;
          set_paused(paused);
        } else if (k == Key::Louder || k == Key::Softer) {
          change_volume(k == Key::Louder);
        } else {
          seek(k == Key::Next ? 1 : -1, end);
        }
      }
      if (stop) break;
      if (draw_ && (drawn_at < 0 || now - drawn_at >= platform::ms_to_nanos(kStatusEveryMs))) {
        drawn_at = now;
        SongPlace place;
        {
          const pc::InterruptsOff off;
          place = place_;
        }
        draw_status(name, read_status(place), static_cast<double>(played) / 1e9, static_cast<double>(song.total) / 1e9,
                    paused);
      }
    }
    if (paused) set_paused(false);
    stop_playing();
    if (draw_) std::fprintf(stderr, "\r\033[K");
    return ending;
  }

  bool failed() const { return failed_; }

 private:
  // The song's position stands still and the card with it; the system's own timer handler
  // keeps the clock meanwhile.
  void set_paused(bool paused) {
    const pc::InterruptsOff off;
    machine_.timer().set_vector(paused ? player::player.old_timer_vector : &player::player_isr);
    machine_.card().set_paused(paused);
  }

  void change_volume(bool louder) {
    const pc::InterruptsOff off;
    auto& v = player::player.master_volume;
    v = louder ? static_cast<std::uint16_t>(std::min<int>(v + kVolumeStep, player::kFullScale))
               : static_cast<std::uint16_t>(std::max<int>(v - kVolumeStep, 0));
  }

  // The next row is row 0 of the order position `by` away from the one playing.
  void seek(int by, SongEnd& end) {
    const pc::InterruptsOff off;
    auto& p = player::player;
    const int playing = p.order_pos > 0 ? p.order_pos - 1 : 0;
    const int target = std::clamp(playing + by, 0, std::max(p.song_length - 1, 0));
    p.order_pos = static_cast<std::uint16_t>(target);
    p.row = player::kRowsInPattern;
    p.break_row = 0;
    p.tick_countdown = 1;
    player::drop_row_repeats();
    end.forget();
  }

  platform::Machine& machine_;
  const PlayOptions& options_;
  const SfxSound* sfx_;
  RawKeys& keys_;
  bool draw_;
  bool failed_ = false;
  std::atomic<bool> ended_{false};
  SongPlace place_;  // written by the timer handler, read with it held off
};

}  // namespace

int play_live(const PlayOptions& o) {
  if (!seconds_in_range(o.seconds)) return 2;
  std::optional<SfxSound> sound;
  if (!read_sfx_request(o.sfx, o.seconds, sound)) return 2;
  const std::vector<Song> songs = survey(o);
  RawKeys keys;
  platform::HostOptions options;
  options.window = false;
  options.needs_sound = true;
  bool failed = false;
  const int code = platform::run_hosted(options, [&](platform::Machine& machine) {
    LivePlayer live(machine, o, sound ? &*sound : nullptr, keys);
    for (const Song& song : songs) {
      if (!song.problem.empty()) {
        platform::console::error(song.problem);
        failed = true;
        continue;
      }
      if (live.play(song) == Ending::Quit) break;
    }
    failed = failed || live.failed();
  });
  if (code == kBreakExitCode) return kInterruptedExitCode;
  if (code != 0) return code;
  return failed ? 1 : 0;
}

}  // namespace tools
