// vostrel play FILE...: each module live through the sound device to its end, then the
// next. On a terminal a status line and keys (play_keys.h lists them): pause, orders,
// seeking by time, volume, the next or previous file, quit.

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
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
#include "player/engine/row_sequence.h"
#include "player/state/instance.h"
#include "tools/play/play_control.h"
#include "tools/play/play_effects.h"
#include "tools/play/play_keys.h"
#include "tools/play/play_module.h"
#include "tools/play/play_sfx.h"
#include "tools/play/play_walk.h"
#include "tools/play/status_line.h"
#include "tools/tools.h"

namespace tools {
namespace {

constexpr int kInterruptedExitCode = 130;  // as a shell reports a program ended by Ctrl-C
// The foreground looks at the keys and the cues this often; the sound goes on meanwhile.
constexpr std::uint32_t kStepMs = 50;
constexpr std::uint32_t kStatusEveryMs = 100;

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

const char* meter(const player::ChannelState& ch) {
  static constexpr const char* kBars[] = {" ",      "\u2581", "\u2582", "\u2583", "\u2584",
                                          "\u2585", "\u2586", "\u2587", "\u2588"};
  return kBars[meter_level(ch)];
}

// The player's side of the status line, read with the handler held off.
void read_player(StatusFields& s) {
  const auto& p = player::player;
  const pc::InterruptsOff off;
  s.orders = p.song_length;
  s.speed = p.speed;
  s.bpm = tempo_bpm(p.tick_increment);
  s.volume = p.master_volume;
  s.meters.clear();
  for (int c = 0; c < p.channel_count; ++c) s.meters += meter(p.channels[static_cast<std::size_t>(c)]);
}

// How a song's playing ended.
enum class Ending : std::uint8_t { Finished, NextFile, PreviousFile, Quit };

// A row as the song plays it once through, and how fast it went there.
struct RowTime {
  platform::Nanos at = 0;  // since the song's start
  unsigned order = 0, row = 0;
  std::uint16_t speed = 0;
  std::uint32_t increment = 0;
};

struct Song {
  std::string file;
  std::string title;
  std::string problem;        // why it cannot be played; empty when it can
  platform::Nanos total = 0;  // its length, as --info counts it
  std::vector<RowTime> rows;  // once through, in the order played
  std::string note;           // the effects it uses that are left out; empty for none

  // The row at order position and row, if the song plays it.
  const RowTime* find(unsigned order, unsigned row) const {
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const RowTime& r) { return r.order == order && r.row == row; });
    return it == rows.end() ? nullptr : &*it;
  }
  // The same, at or after time from when the song plays it more than once (a pattern loop
  // plays rows again); its first time otherwise.
  const RowTime* find(unsigned order, unsigned row, platform::Nanos from) const {
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const RowTime& r) { return r.order == order && r.row == row && r.at >= from; });
    return it == rows.end() ? find(order, row) : &*it;
  }
  // The row playing at time at of the song: the last to start at or before it.
  const RowTime* at(platform::Nanos t) const {
    if (rows.empty()) return nullptr;
    const auto it =
        std::upper_bound(rows.begin(), rows.end(), t, [](platform::Nanos v, const RowTime& r) { return v < r.at; });
    return it == rows.begin() ? &rows.front() : &*(it - 1);
  }
};

// The lengths and the rows' times come from offline walks before the live machine starts
// (the player is one), each as --info plays it.
std::vector<Song> survey(const PlayOptions& o) {
  std::vector<Song> songs;
  for (const std::string& file : o.files) {
    Song s{file, {}, check_module(file), 0, {}, {}};
    if (s.problem.empty()) {
      platform::Machine machine;
      const platform::MachineScope scope(machine);
      s.problem = load_for_playing(file);
      if (s.problem.empty()) {
        s.title = module_title();
        machine.card().set_paused(true);
        WalkRule rule;
        rule.effects = o.effects;
        s.note = left_out_note(file, effects_left_out(), o.effects == player::EffectSet::all);
        s.total = walk_song(machine, rule, [&s](const SongPlace& place) {
                    if (!place.row_started) return;
                    const auto& p = player::player;
                    s.rows.push_back(RowTime{place.at, place.order, place.row, p.speed, p.tick_increment});
                  }).length;
      }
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
    if (std::string why = load_for_playing(song.file, sfx_); !why.empty()) {
      platform::console::error(why);
      failed_ = true;
      return Ending::Finished;
    }
    if (!song.note.empty()) platform::console::note(song.note);
    song_ = &song;
    status_ = StatusFields{};
    status_.file = std::filesystem::path(song.file).filename().string();
    status_.title = song.title;
    if (volume_) player::player.master_volume = *volume_;
    SongEnd end(options_.loops);
    ended_.store(false);
    place_ = SongPlace{};
    row_at_ = -1;
    position_ = 0;
    pending_.reset();
    const RowWatch watch(machine_, [this, &end](const SongPlace& row) { on_row(row, end); });
    Ending ending = Ending::Finished;
    try {
      ending = run(end);
    } catch (...) {
      // Ctrl-C: the line stays as it stood.
      finish_line();
      throw;
    }
    finish_line();
    if (paused_) set_paused(false);
    stop_playing();
    return ending;
  }

  bool failed() const { return failed_; }

 private:
  // A target asked for by a key that the player has not reached yet.
  struct Target {
    unsigned order, row;
    platform::Nanos at;
  };

  // In the timer handler, with the lock held.
  void on_row(const SongPlace& row, SongEnd& end) {
    place_ = row;
    const platform::Nanos from = pending_ ? pending_->at : position_;
    pending_.reset();
    if (const RowTime* known = song_->find(row.order, row.row, from)) {
      position_ = known->at;
    } else if (row_at_ >= 0) {
      position_ += row.at - row_at_;  // a row the song does not reach by itself: the time goes on
    }
    row_at_ = row.at;
    if (end.on_row(row.order, row.row)) ended_.store(true);
  }

  // The time of the song position, as the song's length counts it. Under the lock.
  platform::Nanos position(platform::Nanos now) const {
    if (pending_) return pending_->at;
    if (row_at_ < 0) return 0;
    return position_ + std::max<platform::Nanos>((paused_ ? paused_at_ : now) - row_at_, 0);
  }

  Ending run(SongEnd& end) {
    SfxCues cues = sfx_ != nullptr ? SfxCues(options_.sfx.at_ms, 0, sfx_->rate_hz) : SfxCues();
    const platform::Nanos limit = static_cast<platform::Nanos>(std::llround(options_.seconds * 1e9));
    platform::Nanos played = 0;
    paused_ = false;
    player::player_select_effects(player::effect_mode, options_.effects);
    player::player_start();
    platform::Nanos last = machine_.now();
    drawn_at_ = -1;
    while (!ended_.load() && (limit == 0 || played < limit)) {
      // A sound falls due in playing time, which stands still while paused.
      platform::Nanos step = platform::ms_to_nanos(kStepMs);
      if (const auto cue = cues.next(); cue && !paused_) step = std::clamp<platform::Nanos>(*cue - played, 0, step);
      machine_.wait_until(machine_.now() + step);
      const platform::Nanos now = machine_.now();
      if (!paused_) played += now - last;
      last = now;
      if (!paused_) cues.play_due(played);
      for (const Key k : reader_.feed(keys_.take())) {
        if (const auto ending = act(k, end)) return *ending;
      }
      if (draw_ && (drawn_at_ < 0 || now - drawn_at_ >= platform::ms_to_nanos(kStatusEveryMs))) draw(now);
    }
    return Ending::Finished;
  }

  // What a key does; the ending when it ends the song.
  std::optional<Ending> act(Key k, SongEnd& end) {
    constexpr platform::Nanos kLongSeek = platform::ms_to_nanos(10'000);
    constexpr platform::Nanos kShortSeek = platform::ms_to_nanos(1'000);
    switch (k) {
      case Key::Quit:
        return Ending::Quit;
      case Key::NextFile:
        return Ending::NextFile;
      case Key::PreviousFile:
        return Ending::PreviousFile;
      case Key::Pause:
        set_paused(!paused_);
        break;
      case Key::Louder:
      case Key::Softer:
        change_volume(k == Key::Louder);
        break;
      case Key::NextOrder:
      case Key::PreviousOrder:
        seek_order(k == Key::NextOrder ? 1 : -1, end);
        break;
      case Key::Back10s:
      case Key::On10s:
        seek_time(k == Key::On10s ? kLongSeek : -kLongSeek, end);
        break;
      case Key::Back1s:
      case Key::On1s:
        seek_time(k == Key::On1s ? kShortSeek : -kShortSeek, end);
        break;
      case Key::Help:
        show_keys();
        break;
    }
    // Redrawn at the next step, at most ten times a second.
    return std::nullopt;
  }

  void draw(platform::Nanos now) {
    drawn_at_ = now;
    {
      const pc::InterruptsOff off;
      // Where a key asked to go, until the player is there.
      status_.order = pending_ ? pending_->order : place_.order;
      status_.pattern = pending_ ? player::player.orders[pending_->order % player::kOrderEntries] : place_.pattern;
      status_.row = pending_ ? pending_->row : place_.row;
      status_.position_s = static_cast<double>(position(now)) / 1e9;
    }
    read_player(status_);
    status_.total_s = static_cast<double>(song_->total) / 1e9;
    status_.paused = paused_;
    std::fprintf(stderr, "\r\033[K%s", status_line(status_, terminal_columns(STDERR_FILENO)).c_str());
    std::fflush(stderr);
  }

  // The line as it stands stays on the screen, ended.
  void finish_line() {
    if (!draw_) return;
    draw(machine_.now());
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }

  void show_keys() {
    if (!draw_) return;
    const auto width = static_cast<std::size_t>(std::max(terminal_columns(STDERR_FILENO) - 1, 0));
    std::fputs("\r\033[K", stderr);
    for (const std::string& line : key_help()) std::fprintf(stderr, "%s\n", cut_to_columns(line, width).c_str());
    drawn_at_ = -1;
  }

  // The song's position stands still and the card with it; the system's own timer handler
  // keeps the clock meanwhile.
  void set_paused(bool paused) {
    const pc::InterruptsOff off;
    if (paused) {
      paused_at_ = machine_.now();
    } else if (row_at_ >= 0) {
      row_at_ += machine_.now() - paused_at_;  // the pause is no part of the song
    }
    paused_ = paused;
    set_song_paused(machine_, paused);
  }

  void change_volume(bool louder) {
    const pc::InterruptsOff off;
    step_volume(louder);
    volume_ = player::player.master_volume;  // and so for the files after this one
  }

  // The next row is `row` of order position `order`, at the speed and tempo the song has
  // there when it plays through. Under the lock.
  void jump(unsigned order, unsigned row, platform::Nanos at, SongEnd& end) {
    auto& p = player::player;
    p.order_pos = static_cast<std::uint16_t>(order);
    p.row = player::kRowsInPattern;
    p.break_row = static_cast<std::uint16_t>(row);
    p.tick_countdown = 1;
    player::drop_row_repeats(player::effect_mode);
    if (const RowTime* known = song_->find(order, row)) {
      p.speed = known->speed;
      p.tick_increment = known->increment;
    }
    pending_ = Target{order, row, at};
    end.forget();
  }

  // Row 0 of the order position `by` away from the one playing, or from the one a key
  // before this asked for.
  void seek_order(int by, SongEnd& end) {
    const pc::InterruptsOff off;
    const auto& p = player::player;
    const int playing = pending_ ? static_cast<int>(pending_->order) : (p.order_pos > 0 ? p.order_pos - 1 : 0);
    const auto target = static_cast<unsigned>(std::clamp(playing + by, 0, std::max(p.song_length - 1, 0)));
    const RowTime* known = song_->find(target, 0);
    jump(target, 0, known != nullptr ? known->at : position(machine_.now()), end);
  }

  // The row playing `by` from the song position, within the song.
  void seek_time(platform::Nanos by, SongEnd& end) {
    const pc::InterruptsOff off;
    const platform::Nanos from = position(machine_.now());
    const RowTime* target = song_->at(std::clamp<platform::Nanos>(from + by, 0, song_->total));
    if (target == nullptr) return;
    jump(target->order, target->row, target->at, end);
  }

  platform::Machine& machine_;
  const PlayOptions& options_;
  const SfxSound* sfx_;
  RawKeys& keys_;
  KeyReader reader_;
  bool draw_;
  bool failed_ = false;
  std::optional<std::uint16_t> volume_;  // the listener's, once set
  std::atomic<bool> ended_{false};
  const Song* song_ = nullptr;
  StatusFields status_;
  platform::Nanos drawn_at_ = -1;
  bool paused_ = false;
  platform::Nanos paused_at_ = 0;
  // Written by the timer handler, read with it held off.
  SongPlace place_;
  platform::Nanos row_at_ = -1;   // when the row playing started
  platform::Nanos position_ = 0;  // the song's time at that row
  std::optional<Target> pending_;
};

}  // namespace

int play_live(const PlayOptions& o) {
  if (!seconds_in_range(o.seconds)) return 2;
  std::optional<SfxSound> sound;
  if (!read_sfx_request(o.sfx, o.seconds, sound)) return 2;
  const std::vector<Song> songs = survey(o);
  if (sound && o.seconds == 0.0) {
    for (const Song& song : songs)
      if (song.problem.empty() && !sfx_times_within(o.sfx.at_ms, song.total, song.file)) return 2;
  }
  RawKeys keys;
  platform::HostOptions options;
  options.window = false;
  options.needs_sound = true;
  options.gain_db = o.gain_db;
  bool failed = false;
  const int code = platform::run_hosted(options, [&](platform::Machine& machine) {
    LivePlayer live(machine, o, sound ? &*sound : nullptr, keys);
    std::vector<bool> told(songs.size(), false);
    std::size_t i = 0;
    bool back = false;
    while (i < songs.size()) {
      const Song& song = songs[i];
      if (!song.problem.empty()) {
        // Said once; going back passes over it.
        if (!told[i]) platform::console::error(song.problem);
        told[i] = true;
        failed = true;
        if (back && i > 0) {
          --i;
        } else {
          back = false;
          ++i;
        }
        continue;
      }
      const Ending ending = live.play(song);
      if (ending == Ending::Quit) break;
      back = ending == Ending::PreviousFile;
      if (back) {
        if (i > 0) --i;  // the first file again, from its start
      } else {
        ++i;
      }
    }
    failed = failed || live.failed();
  });
  // Another signal than Ctrl-C's ends the player as a shell reports it: 128 + its number.
  if (code == platform::kBreakExitCode && platform::break_signal() != 0 && platform::break_signal() != SIGINT)
    return 128 + platform::break_signal();
  if (code == platform::kBreakExitCode) return kInterruptedExitCode;
  if (code != 0) return code;
  return failed ? 1 : 0;
}

}  // namespace tools
