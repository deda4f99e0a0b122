// vostrel play FILE...: each module live through the sound device to its end, then the
// next. On a terminal a status line and keys (play_keys.h lists them): pause, orders,
// seeking by time, volume, the next or previous file, quit.

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/record/gain.h"
#include "platform/console.h"
#include "platform/devices/gf1_card.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/stop_signals.h"
#include "player/control/player.h"
#include "player/engine/row_sequence.h"
#include "tools/play/play_control.h"
#include "tools/play/play_keys.h"
#include "tools/play/play_module.h"
#include "tools/play/play_session.h"
#include "tools/play/play_sfx.h"
#include "tools/play/play_walk.h"
#include "tools/play/status_line.h"
#include "tools/tools.h"

namespace tools {
namespace {

// The foreground looks at the keys and the cues this often; the sound goes on meanwhile.
constexpr std::uint32_t kStepMs = 50;
// With no keys to read (input not a terminal, so no status line either) it only looks for
// the cues, the song's end and the time limit, and wakes a fifth as often: cues, the limit
// and the song's foreseen end are met exactly all the same, Ctrl-C cuts the wait short.
constexpr std::uint32_t kUnattendedStepMs = 250;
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

// The channels' meters, read with the handler held off; a muted channel's is a dot.
void read_meters(StatusFields& s, const player::Player& music, std::uint32_t heard) {
  const auto& p = music.state();
  const pc::InterruptsOff off;
  s.meters.clear();
  for (int c = 0; c < p.channel_count; ++c) {
    const bool muted = (heard >> static_cast<unsigned>(c) & 1U) == 0;
    s.meters += muted ? "\u00B7" : meter(p.channels[static_cast<std::size_t>(c)]);
  }
}

// The files judged before the live machine starts; their lengths and rows' times are
// walked meanwhile (time_song), so that the first one sounds at once.
std::vector<Song> judge_songs(const PlayOptions& o) {
  std::vector<Song> songs;
  for (const std::string& file : o.files) songs.push_back(judge_song(file, o.effects));
  return songs;
}

// Why the song cannot start where --start or --start-order ask; empty when it can.
std::string start_problem(const Song& song, const PlayOptions& options) {
  if (options.start_order == 0 && options.start_s == 0) return {};
  song.walked->wait();
  if (options.start_order > 0) {
    const auto order = static_cast<unsigned>(options.start_order - 1);
    const bool plays =
        std::any_of(song.rows.begin(), song.rows.end(), [&](const RowTime& r) { return r.order == order; });
    if (!plays)
      return song.file + ": --start-order " + std::to_string(options.start_order) +
             ": the song does not play that order position";
  }
  if (static_cast<double>(song.total) / 1e9 <= options.start_s)
    return song.file + ": --start " + number_text(options.start_s) + " s is past the song's end, at " +
           number_text(std::round(static_cast<double>(song.total) / 1e6) / 1e3) + " s";
  return {};
}

// The sounds' times held to every song's length, each known once its walk is done.
bool sfx_times_within_songs(const PlayOptions& o, const std::vector<Song>& songs) {
  for (const Song& song : songs) {
    song.walked->wait();
    if (song.problem.empty() && !sfx_times_within(o.sfx.at_ms, song.total, song.file)) return false;
  }
  return true;
}

class LivePlayer {
 public:
  LivePlayer(platform::Machine& machine, const PlayOptions& o, const SfxSound* sfx, RawKeys& keys,
             platform::GainControl& gain)
      : machine_(machine),
        options_(o),
        sfx_(sfx),
        keys_(keys),
        gain_(gain),
        draw_(keys.on() && isatty(STDERR_FILENO) != 0 && !platform::console::quiet()) {
    session_.use_gain(&gain_, o.gain_db);
  }

  Ending play(const Song& song) {
    if (std::string why = start_problem(song, options_); !why.empty()) {
      platform::console::error(why);
      failed_ = true;
      return Ending::Finished;
    }
    // Each song on a player as it starts out.
    music_.reset();
    if (std::string why = load_for_playing(music_, song.file, sfx_); !why.empty()) {
      platform::console::error(why);
      failed_ = true;
      return Ending::Finished;
    }
    if (!song.note.empty()) platform::console::note(song.note);
    status_ = StatusFields{};
    status_.file = platform::console::printable(std::filesystem::path(song.file).filename().string());
    status_.title = song.title;
    session_.begin(machine_, music_, song, options_.loops);
    gain_.take();
    Ending ending = Ending::Finished;
    try {
      ending = run(song);
    } catch (...) {
      // Ctrl-C: the line stays as it stood.
      finish_line();
      session_.end();
      stop_playing(music_);
      throw;
    }
    finish_line();
    session_.end();
    stop_playing(music_);
    tell_clipping(song);
    return ending;
  }

  bool failed() const { return failed_; }

 private:
  Ending run(const Song& song) {
    SfxCues cues = sfx_ != nullptr ? SfxCues(music_, options_.sfx.at_ms, 0, sfx_->rate_hz) : SfxCues();
    const platform::Nanos limit = static_cast<platform::Nanos>(std::llround(options_.seconds * 1e9));
    platform::Nanos played = 0;
    music_.select_effects(options_.effects);
    music_.start();
    if (options_.start_s > 0 || options_.start_order > 0) {
      const auto at = static_cast<platform::Nanos>(std::llround(options_.start_s * 1e9));
      session_.start_at(at,
                        options_.start_order > 0 ? std::optional<unsigned>(options_.start_order - 1) : std::nullopt);
    }
    platform::Nanos last = machine_.now();
    drawn_at_ = -1;
    while (!session_.ended() && (limit == 0 || played < limit)) {
      // A sound falls due in playing time, which stands still while paused.
      const bool paused = session_.paused();
      platform::Nanos step = keys_.on() ? platform::ms_to_nanos(kStepMs) : unattended_step();
      if (limit > 0) step = std::min(step, limit - played);
      if (const auto cue = cues.next(); cue && !paused) step = std::clamp<platform::Nanos>(*cue - played, 0, step);
      machine_.wait_until(machine_.now() + step);
      const platform::Nanos now = machine_.now();
      if (!paused) played += now - last;
      last = now;
      if (!paused) cues.play_due(played);
      for (const Key k : reader_.feed(keys_.take())) {
        if (k == Key::Help) show_lines(key_help());
        if (k == Key::Samples) show_lines(song.samples);
        if (k == Key::Message) show_lines(song.text);
        // Redrawn at the next step, at most ten times a second.
        if (const auto ending = session_.act(k)) return *ending;
      }
      if (draw_ && (drawn_at_ < 0 || now - drawn_at_ >= platform::ms_to_nanos(kStatusEveryMs))) draw(now);
    }
    return Ending::Finished;
  }

  // With no keys the foreground wakes at the song's end as its walk foresees it, and in
  // short steps from there until the player gets there, so the next file follows as
  // closely as before.
  platform::Nanos unattended_step() {
    session_.read(unattended_);
    const platform::Nanos step = platform::ms_to_nanos(kUnattendedStepMs);
    if (!unattended_.total_known || unattended_.total_over) return step;
    const double left_s = unattended_.total_s - unattended_.position_s;
    if (left_s <= 0) return platform::ms_to_nanos(kStepMs);
    return std::min(step, static_cast<platform::Nanos>(std::llround(left_s * 1e9)));
  }

  void draw(platform::Nanos now) {
    drawn_at_ = now;
    session_.read(status_);
    read_meters(status_, music_, session_.heard());
    std::fprintf(stderr, "\r\033[K%s", status_line(status_, terminal_columns(STDERR_FILENO)).c_str());
    std::fflush(stderr);
  }

  // Samples held at full scale by the volume and --gain are said once a file, with the
  // level that would have kept them.
  void tell_clipping(const Song& song) {
    const platform::GainControl::Effect effect = gain_.take();
    if (effect.held == 0) return;
    StatusFields now;
    session_.read(now);
    char text[200];
    std::snprintf(text, sizeof text,
                  ": %llu samples clipped at vol %+.0f dB and --gain %s; %+.1f dB in all would not clip",
                  static_cast<unsigned long long>(effect.held), now.volume_db, number_text(options_.gain_db).c_str(),
                  platform::gain_without_clipping_db(effect.peak));
    platform::console::note(std::filesystem::path(song.file).filename().string() + text);
  }

  // The line as it stands stays on the screen, ended.
  void finish_line() {
    if (!draw_) return;
    draw(machine_.now());
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }

  // Lines above the status line, which is drawn again below them.
  void show_lines(const std::vector<std::string>& lines) {
    if (!draw_) return;
    const auto width = static_cast<std::size_t>(std::max(terminal_columns(STDERR_FILENO) - 1, 0));
    std::fputs("\r\033[K", stderr);
    for (const std::string& line : lines) std::fprintf(stderr, "%s\n", cut_to_columns(line, width).c_str());
    drawn_at_ = -1;
  }

  platform::Machine& machine_;
  const PlayOptions& options_;
  const SfxSound* sfx_;
  RawKeys& keys_;
  platform::GainControl& gain_;
  KeyReader reader_;
  bool draw_;
  bool failed_ = false;
  player::Player music_;
  SongSession session_;
  StatusFields status_;
  StatusFields unattended_;  // the song position, read for the foreground's steps
  platform::Nanos drawn_at_ = -1;
};

}  // namespace

int play_live(const PlayOptions& o) {
  if (!seconds_in_range(o.seconds)) return 2;
  std::optional<SfxSound> sound;
  if (!read_sfx_request(o.sfx, o.seconds, sound)) return 2;
  std::vector<Song> songs = judge_songs(o);
  // In the files' order, behind the playing; joined before the songs go.
  const std::jthread walker([&songs, &o] {
    for (Song& song : songs)
      if (!song.known()) time_song(song, o.effects);
  });
  if (sound && o.seconds == 0.0 && !sfx_times_within_songs(o, songs)) return 2;
  RawKeys keys;
  platform::HostOptions options;
  options.window = false;
  options.needs_sound = true;
  platform::GainControl gain(o.gain_db);
  options.gain_control = &gain;
  bool failed = false;
  const int code = platform::run_hosted(options, [&](platform::Machine& machine) {
    LivePlayer live(machine, o, sound ? &*sound : nullptr, keys, gain);
    std::vector<bool> told(songs.size(), false);
    std::size_t i = 0;
    bool back = false;
    // With --repeat the list goes round again, while any file in it plays.
    const bool any_plays = std::any_of(
        songs.begin(), songs.end(), [&o](const Song& s) { return s.problem.empty() && start_problem(s, o).empty(); });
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
      if (i == songs.size() && o.repeat && any_plays) i = 0;
    }
    failed = failed || live.failed();
  });
  // A break ends the player as a shell reports the signal that made it (Ctrl-C's when none).
  if (code == platform::kBreakExitCode)
    return platform::stopped_by_signal(platform::break_signal() != 0 ? platform::break_signal() : SIGINT, "");
  if (code != 0) return code;
  return failed ? 1 : 0;
}

}  // namespace tools
