#include "player/engine/row_sequence.h"

#include <array>
#include <cstddef>

#include "player/effects/channel_extras.h"
#include "player/loader/module_format.h"

namespace player {
namespace {

constexpr std::uint8_t kTremoloKeepsPhase = kWaveKeepsPhase << 4;

// A delayed row's next pass: a first tick without reading the cells, on which the
// per-tick effects run with row_tick 0 and the arpeggio on its first note.
void repeat_row(PlayerState& player, EffectMode& mode) {
  for (int c = 0; c < player.channel_count; ++c) {
    ChannelState& ch = player.channels[static_cast<std::size_t>(c)];
    ch.prev_volume = ch.volume;
    ch.row_tick = 0;
    ch.arp_phase = 0;
    if (ch.effect == 0 && ch.effect_param == 0) continue;
    effect_per_tick(player, mode, static_cast<std::size_t>(c));
  }
}

// The row after a pattern loop's end goes back to the loop's start row, unless a jump or
// break of the same row leaves the pattern.
void take_loop_jump(PlayerState& player, EffectMode& mode) {
  if (!mode.loop_jump) return;
  mode.loop_jump = false;
  if (player.row >= kRowsInPattern) return;
  const std::uint32_t row_bytes = player.channel_count * kCellBytes;
  const std::uint32_t pattern_start = player.row_ptr - player.row * row_bytes;
  player.row = mode.loop_jump_row;
  player.row_ptr = pattern_start + player.row * row_bytes;
  ++mode.loop_jumps;
}

void read_row(PlayerState& player, EffectMode& mode) {
  // The tremolo's swing ends with its row: the new row starts from the channel's volume,
  // and the voice ramps from what was heard.
  std::array<std::uint16_t, kMaxChannels> heard{};
  std::array<std::uint16_t, kMaxChannels> vibrato_pos{};
  for (int c = 0; c < player.channel_count; ++c) {
    const auto i = static_cast<std::size_t>(c);
    ChannelState& ch = player.channels[i];
    ChannelExtras& e = mode.channels[i];
    heard[i] = ch.volume;
    vibrato_pos[i] = ch.vibrato_pos;
    if (e.tremolo_heard) {
      ch.volume = e.tremolo_base;
      e.tremolo_heard = false;
    }
  }
  mode.row_read = static_cast<std::uint8_t>(player.row >= kRowsInPattern ? player.break_row : player.row);
  process_row(player, mode);
  for (int c = 0; c < player.channel_count; ++c) {
    const auto i = static_cast<std::size_t>(c);
    ChannelState& ch = player.channels[i];
    ChannelExtras& e = mode.channels[i];
    ch.prev_volume = heard[i];
    if (ch.trigger != kTriggerNote) continue;
    // A new note restarts the waveforms unless their control keeps the phase.
    if ((e.wave_control & kWaveKeepsPhase) != 0) ch.vibrato_pos = vibrato_pos[i];
    if ((e.wave_control & kTremoloKeepsPhase) == 0) e.tremolo_pos = 0;
  }
  if (mode.delay_asked != 0) {
    mode.delay_left = mode.delay_asked;
    mode.delay_asked = 0;
  }
}

}  // namespace

void process_row_full(PlayerState& player, EffectMode& mode) {
  if (mode.delay_left > 0) {
    --mode.delay_left;
    player.tick_countdown = player.speed;
    repeat_row(player, mode);
  } else {
    read_row(player, mode);
  }
  take_loop_jump(player, mode);
}

void drop_row_repeats(EffectMode& mode) {
  mode.delay_asked = 0;
  mode.delay_left = 0;
  mode.loop_jump = false;
}

void player_select_effects(EffectMode& mode, EffectSet set) {
  const std::uint32_t jumps = mode.loop_jumps;
  const RowAccess* access = mode.access;
  mode = effect_mode_for(set);
  mode.loop_jumps = jumps;
  mode.access = access;
}

}  // namespace player
