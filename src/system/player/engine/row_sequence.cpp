#include "player/engine/row_sequence.h"

#include <array>
#include <cstddef>

#include "player/effects/channel_extras.h"
#include "player/engine/passes.h"
#include "player/loader/module_format.h"

namespace player {
namespace {

// The position after a pass of a row, as the tracker's replayer moves it: the next row,
// or the same again while a delay repeats it; then a loop's jump within the pattern; then,
// past the pattern's last row or after a break or jump, the next pattern at the row the
// break left (0 when a loop's jump took it, or a jump came after the break). A delay's
// repeats after a break play on from the break's row, so the row they end on is passed.
void step_position(PlayerState& player, EffectMode& mode, int played) {
  const std::uint32_t row_bytes = player.channel_count * kCellBytes;
  const std::uint32_t pattern_start = player.row_ptr - player.row * row_bytes;
  int next = mode.delay_left > 0 ? played : played + 1;
  if (mode.loop_jump) {
    mode.loop_jump = false;
    next = mode.jump_row;
    mode.jump_row = 0;
    ++mode.loop_jumps;
  }
  if (next >= kRowsInPattern || mode.position_jump) {
    mode.position_jump = false;
    player.break_row = mode.jump_row;
    mode.jump_row = 0;
    start_pattern(player);
    return;
  }
  player.row = static_cast<std::uint16_t>(next);
  player.row_ptr = pattern_start + player.row * row_bytes;
}

void read_row(PlayerState& player, EffectMode& mode) {
  // The tremolo's swing ends with its row: the new row starts from the channel's volume,
  // and the voice ramps from what was heard.
  std::array<std::uint16_t, kMaxChannels> heard{};
  for (int c = 0; c < player.channel_count; ++c) {
    const auto i = static_cast<std::size_t>(c);
    ChannelState& ch = player.channels[i];
    ChannelExtras& e = mode.channels[i];
    heard[i] = ch.volume;
    if (e.tremolo_heard) {
      ch.volume = e.tremolo_base;
      e.tremolo_heard = false;
    }
  }
  mode.row_read = static_cast<std::uint8_t>(player.row >= kRowsInPattern ? player.break_row : player.row);
  process_row_all(player, mode);
  for (int c = 0; c < player.channel_count; ++c) {
    const auto i = static_cast<std::size_t>(c);
    player.channels[i].prev_volume = heard[i];
  }
  if (mode.delay_asked != 0) {
    mode.delay_left = mode.delay_asked;
    mode.delay_asked = 0;
  }
}

}  // namespace

void process_row_full(PlayerState& player, EffectMode& mode) {
  if (mode.tempo_next != 0) {
    player.tick_increment = mode.tempo_next;
    mode.tempo_next = 0;
  }
  int played = player.row;
  if (mode.delay_left > 0) {
    --mode.delay_left;
    player.tick_countdown = player.speed;
    tick_channels(player, mode, TickFrame::repeat);  // a first tick again, its cells not read
  } else {
    read_row(player, mode);
    played = mode.row_read;
  }
  step_position(player, mode, played);
}

void start_pass_show(PlayerState& player, EffectMode&) { start_pass(player); }

void drop_row_repeats(EffectMode& mode) {
  mode.delay_asked = 0;
  mode.delay_left = 0;
  mode.loop_jump = false;
  mode.position_jump = false;
  mode.jump_row = 0;
  mode.tempo_next = 0;
}

void player_select_effects(EffectMode& mode, EffectSet set) {
  const std::uint32_t jumps = mode.loop_jumps;
  const RowAccess* access = mode.access;
  mode = effect_mode_for(set);
  mode.loop_jumps = jumps;
  mode.access = access;
}

}  // namespace player
