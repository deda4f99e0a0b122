// The full set's rows and ticks: each cell taken up as the tracker's replayer takes it.
// A sample number without a note sets the sample's volume and finetune at once and is
// heard only once the playing sample ends; a note's period is looked up in its
// finetune's row; a sample offset is added before the note starts and once more after.

#include <algorithm>
#include <array>
#include <span>

#include "platform/pc.h"
#include "player/effects/channel_extras.h"
#include "player/effects/channel_row.h"
#include "player/effects/effect_handler.h"
#include "player/effects/effect_list.h"
#include "player/engine/isr.h"
#include "player/engine/rows.h"
#include "player/loader/module_format.h"
#include "player/synth/gf1.h"

namespace player {
namespace {

constexpr std::uint8_t kEffectOffset = 0x9;
constexpr std::uint8_t kExtendedFinetune = 0x5;
constexpr int kNegativeFinetune = 0x8;
constexpr std::uint8_t kExtendedInvertLoop = 0xF;
constexpr std::uint8_t kFunkDue = 0x80;

// What EFx adds to the count each tick, by x.
constexpr std::array<std::uint8_t, 16> kFunkSteps = {0, 5, 6, 7, 8, 10, 11, 13, 16, 19, 22, 26, 32, 43, 64, 128};

// The first finetune-0 note at or above the cell's pitch gives the note; the channel's
// finetune row its period. A period shorter than the table's gives none.
std::uint16_t note_period(const PlayerState& player, const ChannelState& ch, std::uint16_t cell_period) {
  for (int n = 0; n < kNotes; ++n) {
    if (player.PeriodTable[static_cast<std::size_t>(n)] <= cell_period) return row_period(player, ch, n);
  }
  return 0;
}

// The tone portamento's target, found in the channel's own row (a negative finetune's row
// one note earlier); reaching it at once clears it.
void set_porta_target(const PlayerState& player, ChannelState& ch, ChannelExtras& e, std::uint16_t cell_period) {
  int n = kHighestNote;
  for (int i = 0; i < kNotes; ++i) {
    if (row_period(player, ch, i) <= cell_period) {
      n = i;
      break;
    }
  }
  const int finetune = ch.finetune_row / kPeriodRowBytes;
  if ((finetune & kNegativeFinetune) != 0 && n > 0) --n;
  const std::uint16_t target = row_period(player, ch, n);
  e.porta_up = target < ch.period;
  ch.porta_target = target == ch.period ? 0 : target;
}

void latch_sample(const PlayerState& player, ChannelState& ch, ChannelExtras& e, std::uint8_t s) {
  take_sample(player, ch, s);
  ch.trigger = kTriggerNone;
  e.start_advance = 0;
  e.length_left = ch.play_end;
  e.past_end = false;
  e.funk_at = ch.loop_start;
  // A voice never started has nothing to swap from; the same sample plays on as it is.
  e.swap_to = e.started && s != e.sounding_sample ? s : 0;
  e.swap_seen = 0;
}

// The row-start effects, the loop's inversion before them, and again after an EFx of this
// tick has set its speed.
void row_start_effects(PlayerState& player, EffectMode& mode, std::size_t c) {
  invert_loop_step(player, mode, c);
  effect_row_start(player, mode, c);
  after_invert_loop(player, mode, c);
}

void take_cell(PlayerState& player, EffectMode& mode, std::size_t c, const Cell& cell) {
  ChannelState& ch = player.channels[c];
  ChannelExtras& e = mode.channels[c];
  const EffectScope at{player, mode, e};
  // After an empty cell the channel's period sounds again.
  if (e.cell_empty) ch.freq_ctl = frequency_of(player, ch.period);
  e.cell_empty = cell.sample == 0 && cell.period == 0 && cell.effect == 0 && cell.param == 0;
  e.cell_period = cell.period;
  ch.prev_volume = ch.volume;
  ch.effect = cell.effect;
  ch.effect_param = cell.param;
  ch.arp_phase = 0;
  ch.row_tick = 0;
  if (cell.sample != 0 && cell.sample <= kMaxSamples) latch_sample(player, ch, e, cell.sample);
  if (cell.period != 0) {
    if (is_extended(cell, kExtendedFinetune))
      ch.finetune_row = static_cast<std::uint16_t>((cell.param & 0x0F) * kPeriodRowBytes);
    if (holds_note_back(cell)) {
      set_porta_target(player, ch, e, cell.period);
    } else {
      if (cell.effect == kEffectOffset) row_start_effects(player, mode, c);
      ch.period = note_period(player, ch, cell.period);
      if (!is_extended(cell, kExtendedNoteDelay)) {
        restart_note(at, ch);
        if ((e.wave_control & kWaveKeepsPhase) == 0) ch.vibrato_pos = 0;
        if ((e.wave_control & (kWaveKeepsPhase << 4)) == 0) e.tremolo_pos = 0;
        ch.freq_ctl = frequency_of(player, ch.period);
      }
    }
  }
  row_start_effects(player, mode, c);
}

}  // namespace

// One byte of the latched sample's loop is inverted each time the count passes 127: the
// next after the last, round the loop. The card's copy changes for good, as the tracker's
// sample memory does.
void invert_loop_step(PlayerState& player, EffectMode& mode, std::size_t c) {
  const ChannelState& ch = player.channels[c % kMaxChannels];
  ChannelExtras& e = mode.channels[c % kMaxChannels];
  if (e.funk_speed == 0) return;
  e.funk_count = static_cast<std::uint8_t>(e.funk_count + kFunkSteps[e.funk_speed & 0x0F]);
  if ((e.funk_count & kFunkDue) == 0) return;
  e.funk_count = 0;
  if (ch.loop_mode == 0 || ch.loop_length == 0) return;  // a loop of the first word, which never sounds here
  ++e.funk_at;
  if (e.funk_at < ch.loop_start || e.funk_at >= std::uint32_t{ch.loop_start} + ch.loop_length)
    e.funk_at = ch.loop_start;
  // A walk of the song on a state of its own (a RowAccess given) has no card: the count
  // and the place move on, and no sample changes.
  if (mode.access != nullptr) return;
  const std::uint32_t address = ch.sample_start + e.funk_at;
  gf1_write_dram(player, address, static_cast<std::uint8_t>(~gf1_read_dram(player, address)));
}

void after_invert_loop(PlayerState& player, EffectMode& mode, std::size_t c) {
  const ChannelState& ch = player.channels[c % kMaxChannels];
  if (ch.row_tick == 0 && ch.effect == kEffectExtended && (ch.effect_param >> 4) == kExtendedInvertLoop &&
      (ch.effect_param & 0x0F) != 0)
    invert_loop_step(player, mode, c);
}

void process_row_all(PlayerState& player, EffectMode& mode) {
  read_row_cells(player, mode, [&](std::size_t c, const Cell& cell) { take_cell(player, mode, c, cell); });
}

void process_tick_all(PlayerState& player, EffectMode& mode) {
  if (mode.tempo_next != 0) {
    player.tick_increment = mode.tempo_next;
    mode.tempo_next = 0;
  }
  tick_channels(player, mode, TickFrame::all);
}

}  // namespace player
