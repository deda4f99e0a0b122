#pragma once
// A song played live as a listener steers it: what the keys do (pause, orders, seeking by
// time, volume, the next or previous file) and where the song stands, shared by the
// terminal's player and the browser's. Seeking lands with the speed and tempo the song has
// at the row it lands on, from a walk of the song made before it plays.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/record/gain.h"
#include "platform/machine.h"
#include "player/state/effect_set.h"
#include "tools/play/play_keys.h"
#include "tools/play/play_module.h"
#include "tools/play/play_walk.h"
#include "tools/play/status_line.h"

namespace tools {

// A row as the song plays it once through, and how fast it went there.
struct RowTime {
  platform::Nanos at = 0;  // since the song's start
  unsigned order = 0, row = 0;
  std::uint16_t speed = 0;
  std::uint32_t increment = 0;
};

// Whether a song's walk is done, for those who wait for it or look in passing.
class WalkDone {
 public:
  bool done() const { return done_.load(std::memory_order_acquire); }
  void wait() const;
  void set();

 private:
  std::atomic<bool> done_{false};
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
};

struct Song {
  std::string file;
  std::string title;
  std::string problem;  // why it cannot be played; empty when it can
  std::string note;     // the effects it uses that are left out; empty for none
  // Filled in by the walk (time_song) and then no more changed; read them once known().
  platform::Nanos total = 0;  // its length, as --info counts it
  std::vector<RowTime> rows;  // once through, in the order played
  std::string over;           // why the walk stopped before the end ("longer than 24 hours"); empty when it did not
  std::shared_ptr<WalkDone> walked = std::make_shared<WalkDone>();
  std::vector<std::string> samples;  // one line a sample: number, name, length, volume
  std::vector<std::string> text;     // the title and the sample names, where authors write

  bool known() const { return walked->done(); }
  // The row at order position and row, if the song plays it (and the walk has found it).
  const RowTime* find(unsigned order, unsigned row) const;
  // The same, at or after time `from` when the song plays it more than once (a pattern
  // loop plays rows again); its first time otherwise.
  const RowTime* find(unsigned order, unsigned row, platform::Nanos from) const;
  // The row playing at time t of the song: the last to start at or before it.
  const RowTime* at(platform::Nanos t) const;
};

// The file judged as the command line judges it, with its title and the note on the
// effects it uses; its times are left to time_song (known at once for a file that does
// not play).
Song judge_song(const std::string& file, player::EffectSet effects);
// The song walked as --info walks it, on a state of its own with no machine: its rows'
// times and its length, then known. Another thread may do it while the song plays.
void time_song(Song& song, player::EffectSet effects);
// Both.
Song survey_song(const std::string& file, player::EffectSet effects);

// How a song's playing ended.
enum class Ending : std::uint8_t { Finished, NextFile, PreviousFile, Quit };

class SongSession {
 public:
  static constexpr std::uint32_t kAllChannels = 0xFFFF'FFFF;

  // The listener's volume goes to the sound through control, on top of gain_db (--gain).
  // Without it the volume keys change nothing.
  void use_gain(platform::GainControl* control, double gain_db);
  platform::GainControl* gain_control() const { return gain_control_; }
  // Follows the song loaded into the player on the machine until end(), from before its
  // start(); the volume the listener chose for an earlier song holds.
  void begin(platform::Machine& machine, player::Player& music, const Song& song, int loops);
  // Lets the song go on if paused and stops following it.
  void end();
  // After the player's start(): the song goes on from the row playing at time t into it, or from
  // the first row of order position `order` (0 being the first) when that is given.
  void start_at(platform::Nanos t, std::optional<unsigned> order);

  // What the key does; the ending when it ends the song (Help, Samples and Message are the
  // host's to show).
  std::optional<Ending> act(Key k);
  // At the song's end, after `loops` more passes.
  bool ended() const { return end_ && ended_.load(); }
  bool paused() const { return paused_; }
  // The channels heard, bit c for channel c.
  std::uint32_t heard() const { return heard_; }

  // The status line's song fields at the machine's time now: the order, row, pattern, the
  // song position and length, speed, tempo, volume and pause (not the file, title or meters).
  void read(StatusFields& s) const;

 private:
  // A target asked for by a key that the player has not reached yet.
  struct Target {
    unsigned order, row;
    platform::Nanos at;
  };

  void on_row(const SongPlace& row);
  platform::Nanos position(platform::Nanos now) const;
  void set_paused(bool paused);
  void jump(unsigned order, unsigned row, platform::Nanos at);
  void seek_order(int by);
  // False when that is past the song's end.
  bool seek_time(platform::Nanos by);
  void hear(std::uint32_t channels);

  platform::Machine* machine_ = nullptr;
  player::Player* music_ = nullptr;
  const Song* song_ = nullptr;
  std::optional<SongEnd> end_;
  void set_volume(double volume_db);

  // The listener's volume, over each module's own level: the same for every file.
  platform::GainControl* gain_control_ = nullptr;
  double gain_db_ = 0;
  double volume_db_ = 0;
  std::atomic<bool> ended_{false};
  std::atomic<bool> looping_{false};  // the listener's: the song goes round, for every file
  std::uint32_t heard_ = kAllChannels;
  bool paused_ = false;
  platform::Nanos paused_at_ = 0;
  // Written by the timer handler, read with it held off.
  SongPlace place_;
  platform::Nanos row_at_ = -1;   // when the row playing started
  platform::Nanos position_ = 0;  // the song's time at that row
  std::optional<Target> pending_;
};

}  // namespace tools
