#include "player/effects/per_tick.h"

#include <algorithm>
#include <cstdint>

#include "player/effects/channel_extras.h"
#include "player/effects/channel_row.h"
#include "player/effects/effect_handler.h"

namespace player {
namespace {

inline constexpr int kArpeggioSteps = 3;
inline constexpr int kVibratoHalfCycle = 0x80;  // vibrato_pos bit 7: the period lengthens

// Slides that stay on the period store it and sound it.
void sound_period(const EffectScope& at, ChannelState& channel, std::uint16_t p) {
  channel.period = p;
  channel.freq_ctl = frequency_of(at.player, p);
}

// Never passes the target, nor is it held to the channel's row.
void slide_to_target(const EffectScope& at, ChannelState& channel, std::uint16_t speed) {
  const std::uint16_t target = channel.porta_target;
  std::uint16_t p = target;
  if (channel.period < target) {
    p = static_cast<std::uint16_t>(std::min<int>(channel.period + speed, target));
  } else if (channel.period > target) {
    p = static_cast<std::uint16_t>(std::max<int>(channel.period - speed, target));
  }
  sound_period(at, channel, p);
}

// v is speed * 16 + depth. The phase moves before it is used; the first half of a cycle
// shortens the period. The sum is a 16-bit one, so below period 0 it counts as very long.
void vibrate(const EffectScope& at, ChannelState& channel, std::uint8_t v) {
  const int speed = high_nibble(v);
  const int depth = low_nibble(v);
  channel.vibrato_pos = static_cast<std::uint16_t>((channel.vibrato_pos + speed * 4) & 0xFF);
  const int step = (channel.vibrato_pos >> 2) & (kVibratoSteps - 1);
  int delta = (at.player.VibratoSine[static_cast<std::size_t>(step)] * depth) >> 7;
  if ((channel.vibrato_pos & kVibratoHalfCycle) == 0) delta = -delta;
  auto p = static_cast<std::uint16_t>(channel.period + delta);
  p = std::max(p, shortest_period(at.player, channel));
  p = std::min(p, longest_period(at.player, channel));
  channel.freq_ctl = frequency_of(at.player, p);
}

// Both nibbles at once, x up and y down, for the slides that share a parameter with 3 and 4.
void slide_volume_both(const EffectScope&, ChannelState& channel, std::uint8_t param) {
  const int v = channel.volume + high_nibble(param) - low_nibble(param);
  channel.volume = static_cast<std::uint16_t>(std::clamp<int>(v, 0, kLoudestVolume));
}

inline constexpr int kTremoloShift = 6;              // waveform * depth / 64: up to 59 steps of volume
inline constexpr int kTrackerRowNotes = kNotes + 1;  // the tracker's rows end in a 0

void sound_base(const EffectScope& at, ChannelState& channel) {
  channel.freq_ctl = frequency_of(at.player, channel.period);
}

void sound_at(const EffectScope& at, ChannelState& channel, std::uint16_t p) {
  channel.freq_ctl = p == 0 ? 0 : frequency_of(at.player, p);
}

// Entry i of the tracker's period rows, which end in a 0 and run on into the next
// finetune's row.
std::uint16_t tracker_period(const EffectScope& at, const ChannelState& channel, int i) {
  if (i < kNotes) return row_period(at.player, channel, i);
  if (i == kNotes) return 0;
  ChannelState next = channel;
  next.finetune_row =
      static_cast<std::uint16_t>((channel.finetune_row + kPeriodRowBytes) % (kFinetunes * kPeriodRowBytes));
  return row_period(at.player, next, i - kTrackerRowNotes);
}

// The first note of the channel's row at or above the period's pitch; the row's end when none.
int tracker_note_at(const EffectScope& at, const ChannelState& channel, std::uint16_t period) {
  for (int n = 0; n < kNotes; ++n) {
    if (row_period(at.player, channel, n) <= period) return n;
  }
  return kNotes;
}

// Toward porta_target in the direction the note set; the target is cleared once reached,
// and without one the slide does nothing. With glissando on it sounds the nearest note at
// or above the period.
void slide_to_target_all(const EffectScope& at, ChannelState& channel) {
  const std::uint16_t target = channel.porta_target;
  if (target == 0) return;
  const int speed = channel.porta_speed;
  if (at.extras.porta_up) {
    const int p = channel.period - speed;
    channel.period = static_cast<std::uint16_t>(p <= target ? target : p);
  } else {
    const int p = channel.period + speed;
    channel.period = static_cast<std::uint16_t>(p >= target ? target : p);
  }
  if (channel.period == target) channel.porta_target = 0;
  if (!at.extras.glissando) {
    sound_base(at, channel);
    return;
  }
  sound_at(at, channel, tracker_period(at, channel, tracker_note_at(at, channel, channel.period)));
}

// The wave is read at the phase, then the phase moves on. The first half of a cycle
// lengthens the period (the pitch falls); the ramp falls over the cycle in period.
void vibrate_all(const EffectScope& at, ChannelState& channel) {
  const int step = (channel.vibrato_pos >> 2) & (kVibratoSteps - 1);
  const bool second_half = (channel.vibrato_pos & kVibratoHalfCycle) != 0;
  int delta = (wave_magnitude(at.extras.wave_control, step, second_half) * channel.vibrato_depth) >> 7;
  if (second_half) delta = -delta;
  auto p = static_cast<std::uint16_t>(channel.period + delta);
  p = std::max(p, shortest_period(at.player, channel));
  p = std::min(p, longest_period(at.player, channel));
  channel.freq_ctl = frequency_of(at.player, p);
  channel.vibrato_pos = static_cast<std::uint16_t>((channel.vibrato_pos + (channel.vibrato_speed >> 2)) & 0xFF);
}

}  // namespace

// The show's handlers.
namespace later_ticks {

// Parameter 0 plays nothing: its three periods are the row's note, which may not be what sounds.
void arpeggio(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  if (param == 0) return;
  channel.freq_ctl = frequency_of(at.player, channel.arp_period[(channel.arp_phase / 2) % kArpeggioSteps]);
}

void portamento_up(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  const std::uint16_t shortest = shortest_period(at.player, channel);
  sound_period(at, channel,
               channel.period < param || channel.period - param < shortest
                   ? shortest
                   : static_cast<std::uint16_t>(channel.period - param));
}

void portamento_down(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  sound_period(
      at, channel,
      std::min<std::uint16_t>(static_cast<std::uint16_t>(channel.period + param), longest_period(at.player, channel)));
}

// The row start left the speed in the parameter.
void tone_portamento(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  slide_to_target(at, channel, param);
}

// The row start left speed and depth in the parameter.
void vibrato(const EffectScope& at, ChannelState& channel, std::uint8_t param) { vibrate(at, channel, param); }

void tone_portamento_volume_slide(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  slide_volume_both(at, channel, param);
  slide_to_target(at, channel, channel.porta_speed);
}

void vibrato_volume_slide(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  slide_volume_both(at, channel, param);
  vibrate(at, channel, static_cast<std::uint8_t>(channel.vibrato_speed | channel.vibrato_depth));
}

// Up wins: y counts only when x is 0.
void volume_slide(const EffectScope&, ChannelState& channel, std::uint8_t param) {
  const int x = high_nibble(param);
  const int y = low_nibble(param);
  const int v = x != 0 ? std::min<int>(channel.volume + x, kLoudestVolume) : std::max<int>(channel.volume - y, 0);
  channel.volume = static_cast<std::uint16_t>(v);
}

// Counting again from the restart makes it every x ticks.
void retrigger(const EffectScope&, ChannelState& channel, std::uint8_t x) {
  if (channel.row_tick != x) return;
  channel.row_tick = 0;
  channel.trigger = kTriggerNote;
}

// The voice stands still at its volume until a note or a slide gives it a frequency again.
void note_cut(const EffectScope&, ChannelState& channel, std::uint8_t x) {
  if (channel.row_tick != x) return;
  channel.period = 0;
  channel.freq_ctl = 0;
}

// The row's note was held back as porta_target; it starts now, with the current sample.
void note_delay(const EffectScope& at, ChannelState& channel, std::uint8_t x) {
  if (channel.row_tick != x) return;
  channel.trigger = kTriggerNote;
  at.extras.sounding_sample = static_cast<std::uint8_t>(channel.sample_number);
  channel.vibrato_pos = 0;
  sound_period(at, channel, channel.porta_target);
}

// The full set's handlers: every effect as the tracker's replayer plays it on the ticks
// after a row's first. The effects without pitch work sound the channel's own period, so
// that an arpeggio's or a vibrato's last pitch does not hold.

// Ticks 0, 1, 2 of every three play the note, + x and + y; past the row's end the notes
// wrap round into the next row, through a silent step.
void arpeggio_all(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  const int phase = channel.row_tick % kArpeggioSteps;
  if (phase == 0) {
    sound_base(at, channel);
    return;
  }
  const int n = tracker_note_at(at, channel, channel.period);
  const int add = phase == 1 ? high_nibble(param) : low_nibble(param);
  sound_at(at, channel, tracker_period(at, channel, n + add));
}

void portamento_up_all(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  channel.period = static_cast<std::uint16_t>(std::max<int>(channel.period - param, kTrackerShortest));
  sound_base(at, channel);
}

void portamento_down_all(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  channel.period = static_cast<std::uint16_t>(std::min<int>(channel.period + param, kTrackerLongest));
  sound_base(at, channel);
}

void tone_portamento_all(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  if (param != 0) channel.porta_speed = param;
  slide_to_target_all(at, channel);
}

// A nibble of 0 keeps the remembered speed or depth; speed stays in the high nibble.
void vibrato_all(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  if (low_nibble(param) != 0) channel.vibrato_depth = static_cast<std::uint8_t>(low_nibble(param));
  if (high_nibble(param) != 0) channel.vibrato_speed = static_cast<std::uint8_t>(param & 0xF0);
  vibrate_all(at, channel);
}

void tone_portamento_volume_slide_all(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  slide_to_target_all(at, channel);
  volume_slide(at, channel, param);
}

void vibrato_volume_slide_all(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  vibrate_all(at, channel);
  volume_slide(at, channel, param);
}

// The heard volume swings around the channel's own, which the next row gets back. The
// phase is used, then moved on; its second half lowers the volume. The ramp takes its
// direction from the vibrato's phase, not its own, as the tracker's does.
void tremolo(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  ChannelExtras& e = at.extras;
  sound_base(at, channel);
  if (high_nibble(param) != 0) e.tremolo_speed = static_cast<std::uint8_t>(high_nibble(param));
  if (low_nibble(param) != 0) e.tremolo_depth = static_cast<std::uint8_t>(low_nibble(param));
  if (!e.tremolo_heard) {
    e.tremolo_base = channel.volume;
    e.tremolo_heard = true;
  }
  const int step = (e.tremolo_pos >> 2) & (kVibratoSteps - 1);
  const bool vibrato_second_half = (channel.vibrato_pos & kVibratoHalfCycle) != 0;
  const int delta = (wave_magnitude(e.wave_control >> 4, step, vibrato_second_half) * e.tremolo_depth) >> kTremoloShift;
  const int v = (e.tremolo_pos & kPhaseSecondHalf) != 0 ? e.tremolo_base - delta : e.tremolo_base + delta;
  channel.volume = static_cast<std::uint16_t>(std::clamp<int>(v, 0, kLoudestVolume));
  e.tremolo_pos = static_cast<std::uint8_t>(e.tremolo_pos + e.tremolo_speed * 4);
}

void base_then_volume_slide(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  sound_base(at, channel);
  volume_slide(at, channel, param);
}

void base_only(const EffectScope& at, ChannelState& channel, std::uint8_t) { sound_base(at, channel); }

// A pattern delay's repeats begin with a tick of row_tick 0, on which the once-a-row
// effects act again, as in the tracker.
void again_on_repeat(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  if (channel.row_tick == 0) at.mode.row_start->extended[channel.effect_param >> 4](at, channel, param);
}

// E9, EC and ED count the ticks themselves, their row-start handler on any tick.
void counted(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  at.mode.row_start->extended[channel.effect_param >> 4](at, channel, param);
}

}  // namespace later_ticks
}  // namespace player
