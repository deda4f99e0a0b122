#include "player/effects/per_tick.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "player/effects/channel_extras.h"
#include "player/effects/channel_row.h"
#include "player/effects/effect_handler.h"
#include "player/effects/row_start.h"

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

// The effects below are the full set's: the show's player leaves them out, or plays them
// without a waveform or glissando.

inline constexpr int kTremoloShift = 6;  // waveform * depth / 64: up to 59 steps of volume

// With glissando on, the period slides on but sounds at the nearest note at or above it.
void slide_to_target_gliss(const EffectScope& at, ChannelState& channel, std::uint16_t speed) {
  slide_to_target(at, channel, speed);
  if (!at.extras.glissando) return;
  std::uint16_t heard = shortest_period(at.player, channel);
  for (int n = 0; n <= kHighestNote; ++n) {
    if (row_period(at.player, channel, n) <= channel.period) {
      heard = row_period(at.player, channel, n);
      break;
    }
  }
  channel.freq_ctl = frequency_of(at.player, heard);
}

// The show's vibrato with the channel's waveform. Its phase is the show's: the first half
// of a cycle shortens the period, and the ramp falls in pitch over the cycle.
void vibrate_wave(const EffectScope& at, ChannelState& channel, std::uint8_t v) {
  const int speed = high_nibble(v);
  const int depth = low_nibble(v);
  channel.vibrato_pos = static_cast<std::uint16_t>((channel.vibrato_pos + speed * 4) & 0xFF);
  const int step = (channel.vibrato_pos >> 2) & (kVibratoSteps - 1);
  const bool shortens = (channel.vibrato_pos & kVibratoHalfCycle) == 0;
  int delta = (wave_magnitude(at.player, at.extras.wave_control, step, shortens) * depth) >> 7;
  if (shortens) delta = -delta;
  auto p = static_cast<std::uint16_t>(channel.period + delta);
  p = std::max(p, shortest_period(at.player, channel));
  p = std::min(p, longest_period(at.player, channel));
  channel.freq_ctl = frequency_of(at.player, p);
}

void tone_portamento_gliss(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  slide_to_target_gliss(at, channel, param);
}

void vibrato_wave(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  vibrate_wave(at, channel, param);
}

void tone_portamento_gliss_volume_slide(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  slide_volume_both(at, channel, param);
  slide_to_target_gliss(at, channel, channel.porta_speed);
}

void vibrato_wave_volume_slide(const EffectScope& at, ChannelState& channel, std::uint8_t param) {
  slide_volume_both(at, channel, param);
  vibrate_wave(at, channel, static_cast<std::uint8_t>(channel.vibrato_speed | channel.vibrato_depth));
}

// The heard volume swings around the channel's own, which the next row gets back. The
// phase is used, then moved on; its second half lowers the volume. The ramp takes its
// direction from the vibrato's phase, not its own, as the tracker's does.
void tremolo(const EffectScope& at, ChannelState& channel, std::uint8_t) {
  ChannelExtras& e = at.extras;
  if (!e.tremolo_heard) {
    e.tremolo_base = channel.volume;
    e.tremolo_heard = true;
  }
  const int step = (e.tremolo_pos >> 2) & (kVibratoSteps - 1);
  const bool vibrato_shortens = (channel.vibrato_pos & kVibratoHalfCycle) == 0;
  const int delta =
      (wave_magnitude(at.player, e.wave_control >> 4, step, vibrato_shortens) * e.tremolo_depth) >> kTremoloShift;
  const int v = (e.tremolo_pos & kPhaseSecondHalf) != 0 ? e.tremolo_base - delta : e.tremolo_base + delta;
  channel.volume = static_cast<std::uint16_t>(std::clamp<int>(v, 0, kLoudestVolume));
  e.tremolo_pos = static_cast<std::uint8_t>(e.tremolo_pos + e.tremolo_speed * 4);
}

// A pattern delay's repeats begin with a tick of row_tick 0, on which the once-a-row
// effects act again, as in the tracker.
void again_on_repeat(const EffectScope& at, ChannelState& channel, std::uint8_t) {
  if (channel.row_tick == 0) run_effect_stage(*at.mode.row_start, at, channel);
}

// A delayed row's repeats start with row_tick 0, which x = 0 would match.
void retrigger_every(const EffectScope& at, ChannelState& channel, std::uint8_t x) {
  if (x != 0) retrigger(at, channel, x);
}

constexpr EffectTable kPerTick = {
    arpeggio,                      // 0x0 arpeggio
    portamento_up,                 // 0x1 portamento up
    portamento_down,               // 0x2 portamento down
    tone_portamento,               // 0x3 tone portamento
    vibrato,                       // 0x4 vibrato
    tone_portamento_volume_slide,  // 0x5 tone portamento + volume slide
    vibrato_volume_slide,          // 0x6 vibrato + volume slide
    effect_none,                   // 0x7
    effect_none,                   // 0x8
    effect_none,                   // 0x9
    volume_slide,                  // 0xA volume slide
    effect_none,                   // 0xB
    effect_none,                   // 0xC
    effect_none,                   // 0xD
    effect_none,                   // 0xE extended: chosen from kPerTickExtended
    effect_none,                   // 0xF
};

constexpr EffectTable kPerTickExtended = {
    effect_none,  // 0xE0
    effect_none,  // 0xE1
    effect_none,  // 0xE2
    effect_none,  // 0xE3
    effect_none,  // 0xE4
    effect_none,  // 0xE5
    effect_none,  // 0xE6
    effect_none,  // 0xE7
    effect_none,  // 0xE8
    retrigger,    // 0xE9 retrigger
    effect_none,  // 0xEA
    effect_none,  // 0xEB
    note_cut,     // 0xEC note cut
    note_delay,   // 0xED note delay
    effect_none,  // 0xEE
    effect_none,  // 0xEF
};

constexpr EffectTable kPerTickFull = {
    arpeggio,                            // 0x0 arpeggio
    portamento_up,                       // 0x1 portamento up
    portamento_down,                     // 0x2 portamento down
    tone_portamento_gliss,               // 0x3 tone portamento, with glissando
    vibrato_wave,                        // 0x4 vibrato, with its waveform
    tone_portamento_gliss_volume_slide,  // 0x5 tone portamento + volume slide
    vibrato_wave_volume_slide,           // 0x6 vibrato + volume slide
    tremolo,                             // 0x7 tremolo
    effect_none,                         // 0x8
    effect_none,                         // 0x9
    volume_slide,                        // 0xA volume slide
    effect_none,                         // 0xB
    effect_none,                         // 0xC
    effect_none,                         // 0xD
    effect_none,                         // 0xE extended: chosen from kPerTickFullExtended
    effect_none,                         // 0xF
};

constexpr EffectTable kPerTickFullExtended = {
    effect_none,      // 0xE0
    again_on_repeat,  // 0xE1 fine portamento up, again in a pattern delay
    again_on_repeat,  // 0xE2 fine portamento down, again in a pattern delay
    effect_none,      // 0xE3
    effect_none,      // 0xE4
    effect_none,      // 0xE5
    again_on_repeat,  // 0xE6 pattern loop, again in a pattern delay
    effect_none,      // 0xE7
    effect_none,      // 0xE8
    retrigger_every,  // 0xE9 retrigger
    again_on_repeat,  // 0xEA fine volume up, again in a pattern delay
    again_on_repeat,  // 0xEB fine volume down, again in a pattern delay
    note_cut,         // 0xEC note cut
    note_delay,       // 0xED note delay
    effect_none,      // 0xEE
    effect_none,      // 0xEF
};

static_assert(kPerTick.size() == 16 && kPerTickExtended.size() == 16);
static_assert(kPerTickFull.size() == 16 && kPerTickFullExtended.size() == 16);

}  // namespace

constexpr EffectStage kPerTickShow{kPerTick, kPerTickExtended};
constexpr EffectStage kPerTickAll{kPerTickFull, kPerTickFullExtended};

void effect_per_tick(PlayerState& player, EffectMode& mode, std::size_t c) {
  ChannelState& channel = player.channels[c % kMaxChannels];
  run_effect_stage(*mode.per_tick, {player, mode, mode.channels[c % kMaxChannels]}, channel);
}

}  // namespace player
