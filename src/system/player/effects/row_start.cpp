#include "player/effects/row_start.h"

#include <algorithm>
#include <cstdint>

#include "player/effects/channel_extras.h"
#include "player/effects/channel_row.h"
#include "player/effects/effect_handler.h"
#include "player/effects/tempo.h"

namespace player {

void effect_none(const EffectScope&, ChannelState&, std::uint8_t) {}

namespace {

inline constexpr std::uint8_t kLastRow = 63;
inline constexpr std::uint8_t kHighestBreak = 0x63;  // "99": above it a break is held here
inline constexpr std::uint8_t kHighestSpeed = 0x1F;  // above it the parameter is a tempo

}  // namespace

// The show's handlers.
namespace first_tick {

// The periods of the note, the note + x and the note + y, from the note of the current
// period; the ticks after the row start cycle through them.
void arpeggio_periods(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  const int n = note_of_period(at.player, channel.period);
  channel.arp_period[0] = row_period(at.player, channel, n);
  channel.arp_period[1] = row_period(at.player, channel, std::min(n + high_nibble(param), kHighestNote));
  channel.arp_period[2] = row_period(at.player, channel, std::min(n + low_nibble(param), kHighestNote));
}

// Speed 0 takes the remembered one; the per-tick stage reads the speed from effect_param.
void tone_portamento_speed(const EffectScope&, ChannelState& channel, std::uint8_t param) {
  if (param == 0) {
    param = static_cast<std::uint8_t>(channel.porta_speed);
  } else {
    channel.porta_speed = param;
  }
  channel.effect_param = param;
}

// A nibble of 0 takes the remembered speed or depth; speed stays in the high nibble.
void vibrato_setup(const EffectScope&, ChannelState& channel, std::uint8_t param) {
  std::uint8_t depth = param & 0x0F;
  if (depth == 0) depth = channel.vibrato_depth;
  std::uint8_t speed = param & 0xF0;
  if (speed == 0) speed = channel.vibrato_speed;
  channel.vibrato_depth = depth;
  channel.vibrato_speed = speed;
  channel.effect_param = static_cast<std::uint8_t>(speed | depth);
}

// An offset at or past the end is held on the last byte; without a sample there is none.
void sample_offset(const EffectScope&, ChannelState& channel, std::uint8_t param) {
  const std::uint32_t offset = std::uint32_t{param} << 8;
  if (channel.play_end == 0) {
    channel.sample_offset = 0;
  } else if (offset >= channel.play_end) {
    channel.sample_offset = static_cast<std::uint16_t>(channel.play_end - 1);
  } else {
    channel.sample_offset = static_cast<std::uint16_t>(offset);
  }
}

// Row 63 makes the row step that follows start a new pattern, at the order given.
void position_jump(const EffectScope& at, ChannelState&, std::uint8_t param) {
  at.player.row = kLastRow;
  at.player.order_pos = param;
}

void set_volume(const EffectScope&, ChannelState& channel, std::uint8_t param) {
  channel.volume = std::min<std::uint16_t>(param, kLoudestVolume);
}

// The parameter is read as two decimal digits; nibbles above 9 count at face value.
void pattern_break(const EffectScope& at, ChannelState&, std::uint8_t param) {
  at.player.row = kLastRow;
  const std::uint8_t p = std::min(param, kHighestBreak);
  const int row = high_nibble(p) * 10 + low_nibble(p);
  at.player.break_row = static_cast<std::uint16_t>(std::min<int>(row, kLastRow));
}

// 1..31 ticks per row, counted from this row on; 32 and up a tempo in beats per minute,
// of which 2/5 are ticks per second (so 125, 126 and 127 play alike).
void set_speed(const EffectScope& at, ChannelState&, std::uint8_t param) {
  if (param == 0) return;
  if (param <= kHighestSpeed) {
    at.player.speed = param;
    at.player.tick_countdown = param;
    return;
  }
  at.player.tick_increment = tick_increment_for(static_cast<std::uint16_t>(2 * param / 5));
}

// Fine slides change the period only; it is heard once something derives the frequency
// from it again.
void fine_portamento_up(const EffectScope& at, ChannelState& channel, std::uint8_t x) {
  const std::uint16_t shortest = shortest_period(at.player, channel);
  channel.period =
      channel.period < x || channel.period - x < shortest ? shortest : static_cast<std::uint16_t>(channel.period - x);
}

void fine_portamento_down(const EffectScope& at, ChannelState& channel, std::uint8_t x) {
  channel.period =
      std::min<std::uint16_t>(static_cast<std::uint16_t>(channel.period + x), longest_period(at.player, channel));
}

void fine_volume_up(const EffectScope&, ChannelState& channel, std::uint8_t x) {
  channel.volume = std::min<std::uint16_t>(static_cast<std::uint16_t>(channel.volume + x), kLoudestVolume);
}

void fine_volume_down(const EffectScope&, ChannelState& channel, std::uint8_t x) {
  channel.volume = channel.volume < x ? 0 : static_cast<std::uint16_t>(channel.volume - x);
}

// The full set's handlers: every effect as the tracker's replayer plays it on a row's first
// tick. An effect without work here sounds the channel's own period again.

void sound_base(const EffectScope& at, ChannelState& channel, std::uint8_t) {
  channel.freq_ctl = frequency_of(at.player, channel.period);
}

// The offset moves the start of every later note of the sample on, and 900 takes the last
// one again. At or past the end a start plays the loop, or nothing.
void sample_offset_all(const EffectScope& at, ChannelState&, std::uint8_t param) {
  ChannelExtras& e = at.extras;
  if (param != 0) e.offset_param = param;
  const std::uint32_t offset = std::uint32_t{e.offset_param} << 8;
  if (offset < e.length_left) {
    e.length_left -= offset;
    e.start_advance += offset;
  } else {
    e.past_end = true;
  }
}

// The jump clears the row a break of the same row set: the next pattern starts at row 0.
void position_jump_all(const EffectScope& at, ChannelState&, std::uint8_t param) {
  at.player.order_pos = param;
  at.mode.jump_row = 0;
  at.mode.position_jump = true;
}

// Two decimal digits, nibbles above 9 at face value; above 63 the break goes to row 0.
void pattern_break_all(const EffectScope& at, ChannelState&, std::uint8_t param) {
  const int row = high_nibble(param) * 10 + low_nibble(param);
  at.mode.jump_row = row > kLastRow ? 0 : static_cast<std::uint8_t>(row);
  at.mode.position_jump = true;
}

// A tempo gives 2/5 of its beats per minute as ticks a second, exactly, from the tick
// after the next: the timer's current count runs out first.
void set_speed_exact(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  if (param > kHighestSpeed) {
    at.mode.tempo_next = exact_tempo_increment(param);
    return;
  }
  set_speed(at, channel, param);
}

void fine_portamento_up_all(const EffectScope& at, ChannelState& channel, std::uint8_t x) {
  channel.period = static_cast<std::uint16_t>(std::max<int>(channel.period - x, kTrackerShortest));
  sound_base(at, channel, 0);
}

void fine_portamento_down_all(const EffectScope& at, ChannelState& channel, std::uint8_t x) {
  channel.period = static_cast<std::uint16_t>(std::min<int>(channel.period + x, kTrackerLongest));
  sound_base(at, channel, 0);
}

void glissando_control(const EffectScope& at, ChannelState&, std::uint8_t x) { at.extras.glissando = x != 0; }

void vibrato_waveform(const EffectScope& at, ChannelState&, std::uint8_t x) {
  ChannelExtras& e = at.extras;
  e.wave_control = static_cast<std::uint8_t>((e.wave_control & 0xF0) | x);
}

void tremolo_waveform(const EffectScope& at, ChannelState&, std::uint8_t x) {
  ChannelExtras& e = at.extras;
  e.wave_control = static_cast<std::uint8_t>((e.wave_control & 0x0F) | (x << 4));
}

// The finetune holds until the next sample number; a note of the same row was already
// looked up at it.
void set_finetune(const EffectScope&, ChannelState& channel, std::uint8_t x) {
  channel.finetune_row = static_cast<std::uint16_t>(x * kPeriodRowBytes);
}

// E60 marks the loop's start on this channel; E6x goes back to it x times, then on. The
// jump is taken at the row's end, whichever row that is.
void pattern_loop(const EffectScope& at, ChannelState&, std::uint8_t x) {
  ChannelExtras& e = at.extras;
  if (x == 0) {
    e.loop_row = at.mode.row_read;
    return;
  }
  if (e.loop_count == 0) {
    e.loop_count = x;
  } else if (--e.loop_count == 0) {
    return;
  }
  at.mode.jump_row = e.loop_row;
  at.mode.loop_jump = true;
}

// The row plays x more times; an EE read while a delay runs is not taken up.
void pattern_delay(const EffectScope& at, ChannelState&, std::uint8_t x) {
  if (at.mode.delay_left == 0) at.mode.delay_asked = x;
}

// The speed holds until the next EF; the row step inverts the bytes.
void invert_loop(const EffectScope& at, ChannelState& channel, std::uint8_t x) {
  if (channel.row_tick == 0) at.extras.funk_speed = x;
}

// Every x ticks from the row's first, on which it restarts only a note the cell did not
// start itself; a restart takes the sample as it was latched, a lone sample number's too.
void retrigger_all(const EffectScope& at, ChannelState& channel, std::uint8_t x) {
  if (x == 0 || channel.row_tick % x != 0) return;
  if (channel.row_tick == 0 && at.extras.cell_period != 0) return;
  restart_note(at, channel);
}

void note_cut_all(const EffectScope&, ChannelState& channel, std::uint8_t x) {
  if (channel.row_tick == x) channel.volume = 0;
}

// Only a note of the cell is delayed; it starts at the period the row's first tick set.
void note_delay_all(const EffectScope& at, ChannelState& channel, std::uint8_t x) {
  if (channel.row_tick != x || at.extras.cell_period == 0) return;
  restart_note(at, channel);
  sound_base(at, channel, 0);
}

}  // namespace first_tick
}  // namespace player
