#include "tools/play/play_session.h"

#include <algorithm>
#include <limits>

#include "platform/devices/gf1_card.h"
#include "platform/pc.h"
#include "player/control/player.h"
#include "player/engine/row_sequence.h"
#include "tools/play/play_control.h"
#include "tools/play/play_effects.h"
#include "tools/play/song_walk.h"

namespace tools {
namespace {

// The listener's volume, in decibels over the module's own level: 2 dB a key, from 40 dB
// below it (and silence below that) to 12 dB above it.
constexpr double kVolumeStepDb = 2;
constexpr double kQuietestDb = -40;
constexpr double kLoudestDb = 12;
constexpr double kSilentDb = -1000;

}  // namespace

void WalkDone::wait() const {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return done(); });
}

void WalkDone::set() {
  const std::lock_guard<std::mutex> hold(lock_);
  done_.store(true, std::memory_order_release);
  changed_.notify_all();
}

const RowTime* Song::find(unsigned order, unsigned row) const {
  if (!known()) return nullptr;
  const auto it =
      std::find_if(rows.begin(), rows.end(), [&](const RowTime& r) { return r.order == order && r.row == row; });
  return it == rows.end() ? nullptr : &*it;
}

const RowTime* Song::find(unsigned order, unsigned row, platform::Nanos from) const {
  if (!known()) return nullptr;
  const auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const RowTime& r) { return r.order == order && r.row == row && r.at >= from; });
  return it == rows.end() ? find(order, row) : &*it;
}

const RowTime* Song::at(platform::Nanos t) const {
  if (!known() || rows.empty()) return nullptr;
  const auto it =
      std::upper_bound(rows.begin(), rows.end(), t, [](platform::Nanos v, const RowTime& r) { return v < r.at; });
  return it == rows.begin() ? &rows.front() : &*(it - 1);
}

Song judge_song(const std::string& file, player::EffectSet effects) {
  player::Module module;
  Song s;
  s.file = file;
  s.problem = check_playable(file, &module);
  if (!s.problem.empty()) {
    s.walked->set();
    return s;
  }
  module_texts(module, s.samples, s.text);
  s.title = module_title(module.head);
  s.note = left_out_note(file, effects_left_out(module), effects == player::EffectSet::all);
  return s;
}

void time_song(Song& s, player::EffectSet effects) {
  player::Module module;
  // Judged again rather than kept: a long list would hold every module's samples.
  if (read_module(s.file, module).empty()) {
    SongWalk walk(module, effects);
    WalkRule rule;
    rule.effects = effects;
    const SongWalkResult walked = walk.run(
        rule,
        [&s](const SongPlace& place, const player::PlayerState& p) {
          if (!place.row_started) return;
          s.rows.push_back(RowTime{place.at, place.order, place.row, p.speed, p.tick_increment});
        },
        sizeof(RowTime));
    s.total = walked.length;
    s.over = cap_text(walked);
  }
  s.walked->set();
}

Song survey_song(const std::string& file, player::EffectSet effects) {
  Song s = judge_song(file, effects);
  if (!s.known()) time_song(s, effects);
  return s;
}

void SongSession::begin(platform::Machine& machine, player::Player& music, const Song& song, int loops) {
  const pc::InterruptsOff off;
  machine_ = &machine;
  music_ = &music;
  song_ = &song;
  end_.emplace(music, loops);
  ended_.store(false);
  hear(kAllChannels);
  paused_ = false;
  place_ = SongPlace{};
  row_at_ = -1;
  position_ = 0;
  pending_.reset();
  // The handler calls the observer with the machine's lock held, so it is set and cleared
  // under it.
  watch_rows(*machine_, *music_, [this](const SongPlace& row) { on_row(row); });
}

void SongSession::end() {
  if (paused_) set_paused(false);
  const pc::InterruptsOff off;
  machine_->trace().set_observer(nullptr);
}

void SongSession::start_at(platform::Nanos t, std::optional<unsigned> order) {
  const pc::InterruptsOff off;
  if (!song_->known()) return;
  const RowTime* target = order ? song_->find(*order, 0) : song_->at(t);
  if (order && target == nullptr) {
    const auto it =
        std::find_if(song_->rows.begin(), song_->rows.end(), [&](const RowTime& r) { return r.order == *order; });
    if (it != song_->rows.end()) target = &*it;
  }
  if (target != nullptr) jump(target->order, target->row, target->at);
}

std::optional<Ending> SongSession::act(Key k) {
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
      set_volume(volume_db_ <= kSilentDb ? kQuietestDb : volume_db_ + kVolumeStepDb);
      break;
    case Key::Softer:
      set_volume(volume_db_ - kVolumeStepDb < kQuietestDb ? kSilentDb : volume_db_ - kVolumeStepDb);
      break;
    case Key::NextOrder:
    case Key::PreviousOrder:
      seek_order(k == Key::NextOrder ? 1 : -1);
      break;
    case Key::Back10s:
    case Key::On10s:
      // On past the end is the next file, as n is.
      if (!seek_time(k == Key::On10s ? kLongSeek : -kLongSeek)) return Ending::NextFile;
      break;
    case Key::Back1s:
    case Key::On1s:
      if (!seek_time(k == Key::On1s ? kShortSeek : -kShortSeek)) return Ending::NextFile;
      break;
    case Key::LoopSong:
      looping_.store(!looping_.load());
      break;
    case Key::HearAll:
      hear(kAllChannels);
      break;
    case Key::Help:
    case Key::Samples:
    case Key::Message:
      break;
    default: {
      const int c = key_channel(k);
      if (c < 0) break;
      const std::uint32_t bit = 1U << static_cast<unsigned>(c);
      if (k >= Key::Solo1) {
        hear(heard_ == bit ? kAllChannels : bit);
      } else {
        hear(heard_ ^ bit);
      }
      break;
    }
  }
  return std::nullopt;
}

void SongSession::hear(std::uint32_t channels) {
  heard_ = channels;
  const pc::InterruptsOff off;
  if (machine_ != nullptr) machine_->card().set_heard_voices(channels);
}

void SongSession::use_gain(platform::GainControl* control, double gain_db) {
  gain_control_ = control;
  gain_db_ = gain_db;
  set_volume(volume_db_);
}

void SongSession::set_volume(double volume_db) {
  volume_db_ = std::clamp(volume_db, kSilentDb, kLoudestDb);
  if (gain_control_ != nullptr) gain_control_->set_db(volume_db_ <= kSilentDb ? kSilentDb : gain_db_ + volume_db_);
}

void SongSession::read(StatusFields& s) const {
  const auto& p = music_->state();
  const pc::InterruptsOff off;
  // Where a key asked to go, until the player is there.
  s.order = pending_ ? pending_->order : place_.order;
  s.pattern = pending_ ? p.orders[pending_->order % player::kOrderEntries] : place_.pattern;
  s.row = pending_ ? pending_->row : place_.row;
  s.position_s = static_cast<double>(position(machine_->now())) / 1e9;
  const bool known = song_ != nullptr && song_->known();
  s.total_s = known ? static_cast<double>(song_->total) / 1e9 : 0;
  s.total_known = known;
  s.total_over = known && !song_->over.empty();
  s.orders = p.song_length;
  s.speed = p.speed;
  s.bpm = tempo_bpm(p.tick_increment);
  s.volume = p.master_volume;
  s.volume_db = volume_db_ <= kSilentDb ? -std::numeric_limits<double>::infinity() : volume_db_;
  s.gain_db = gain_db_;
  s.paused = paused_;
  s.looping = looping_.load();
}

// In the timer handler, with the lock held.
void SongSession::on_row(const SongPlace& row) {
  place_ = row;
  const platform::Nanos from = pending_ ? pending_->at : position_;
  pending_.reset();
  if (const RowTime* known = song_->find(row.order, row.row, from)) {
    position_ = known->at;
  } else if (row_at_ >= 0) {
    position_ += row.at - row_at_;  // a row the song does not reach by itself: the time goes on
  }
  row_at_ = row.at;
  if (end_->on_row(row.order, row.row)) {
    // Looping, the song goes round as the player plays it, each pass counted afresh.
    if (looping_.load()) {
      end_->forget();
      end_->on_row(row.order, row.row);
    } else {
      // The card makes its sound in long blocks: what it played up to the end goes out
      // now, before a sink that stops at the end can see it.
      if (machine_ != nullptr) machine_->card().render_until(row.at);
      ended_.store(true);
    }
  }
}

// The time of the song position, as the song's length counts it. Under the lock.
platform::Nanos SongSession::position(platform::Nanos now) const {
  if (pending_) return pending_->at;
  if (row_at_ < 0) return 0;
  return position_ + std::max<platform::Nanos>((paused_ ? paused_at_ : now) - row_at_, 0);
}

// The song's position stands still and the card with it; the system's own timer handler
// keeps the clock meanwhile.
void SongSession::set_paused(bool paused) {
  const pc::InterruptsOff off;
  if (paused) {
    paused_at_ = machine_->now();
  } else if (row_at_ >= 0) {
    row_at_ += machine_->now() - paused_at_;  // the pause is no part of the song
  }
  paused_ = paused;
  set_song_paused(*machine_, *music_, paused);
}

// The next row is `row` of order position `order`, at the speed and tempo the song has
// there when it plays through. Under the lock.
void SongSession::jump(unsigned order, unsigned row, platform::Nanos at) {
  auto& p = music_->state();
  p.order_pos = static_cast<std::uint16_t>(order);
  p.row = player::kRowsInPattern;
  p.break_row = static_cast<std::uint16_t>(row);
  p.tick_countdown = 1;
  player::drop_row_repeats(music_->effects());
  if (const RowTime* known = song_->find(order, row)) {
    p.speed = known->speed;
    p.tick_increment = known->increment;
  }
  pending_ = Target{order, row, at};
  end_->forget();
}

// Row 0 of the order position `by` away from the one playing, or from the one a key
// before this asked for.
void SongSession::seek_order(int by) {
  const pc::InterruptsOff off;
  const auto& p = music_->state();
  const int playing = pending_ ? static_cast<int>(pending_->order) : (p.order_pos > 0 ? p.order_pos - 1 : 0);
  const auto target = static_cast<unsigned>(std::clamp(playing + by, 0, std::max(p.song_length - 1, 0)));
  const RowTime* known = song_->find(target, 0);
  jump(target, 0, known != nullptr ? known->at : position(machine_->now()));
}

// The row playing `by` from the song position, within the song.
bool SongSession::seek_time(platform::Nanos by) {
  const pc::InterruptsOff off;
  if (!song_->known()) return true;  // the rows' times are still being found: no seeking yet
  const platform::Nanos from = position(machine_->now());
  if (by > 0 && from + by >= song_->total && !looping_.load()) return false;
  const RowTime* target = song_->at(std::clamp<platform::Nanos>(from + by, 0, song_->total));
  if (target == nullptr) return true;
  jump(target->order, target->row, target->at);
  return true;
}

}  // namespace tools
