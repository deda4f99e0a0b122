/*
 * Carries volumes, positions and frequencies from the channel records to the card. Each pass
 * selects a voice first, and the helpers write to whichever voice is selected. volume_pass ramps a
 * voice down and leaves prev_volume at 0, from where write_volume in start_pass ramps up again.
 * start_pass ends by clearing trigger and sample_offset, so that one request does not act on two
 * ticks.
 */
#include "player/engine/passes.h"

#include <algorithm>

#include "player/synth/gf1.h"

namespace player {
namespace {

std::uint8_t upper(std::uint16_t volume) { return static_cast<std::uint8_t>(volume >> 8); }

// True in just the cases where position moves the voice: a note, a changed sample number, or an
// offset without a trigger. The two must change together, or a voice would jump without its fade.
bool faded(const ChannelState& ch) {
  if (ch.trigger == kTriggerNote) return true;
  if (ch.trigger == kTriggerSample) return ch.sample_number != ch.prev_sample_number;
  return ch.sample_offset != 0;
}

// Ramps the selected voice from a toward b, whichever way that is.
void ramp(const PlayerState& player, std::uint16_t a, std::uint16_t b) {
  // The start register takes the lower bound and the end register the higher one, whichever way
  // the ramp goes; the control value gives the direction. From 0x5000 to 0x3000 it writes 0x30,
  // 0x50 and kRampDown.
  const bool up = a < b;
  gf1_write8(player, kRegRampStart, upper(up ? a : b));
  gf1_write8(player, kRegRampEnd, upper(up ? b : a));
  gf1_write8(player, kRegRampControl, up ? kRampUp : kRampDown);
}

// The voice's offset in its previous sample, limited to the new one.
std::uint16_t offset_reached(const PlayerState& player, const ChannelState& ch) {
  if (ch.prev_sample_number == 0 || ch.prev_sample_number > kMaxSamples) return 0;  // nowhere to measure from
  const std::uint32_t high = gf1_read16(player, kRegPositionHighRead);
  const std::uint32_t low = gf1_read16(player, kRegPositionLowRead);
  // Both addresses are cut to 16 bits, yet their difference holds for offsets below 65536:
  // position 0x10010 and start 0xFFF0 give 0x0010 - 0xFFF0 = 0x20.
  const auto position = static_cast<std::uint16_t>((high << 7) | ((low >> 9) & 0x7F));
  const auto previous = static_cast<std::uint16_t>(player.SampleTable.dram_address[ch.prev_sample_number - 1u]);
  const auto o = static_cast<std::uint16_t>(position - previous);
  // Needs a play_end other than 0, which position checks first; with 0 the subtraction would wrap
  // to 65535.
  return o >= ch.play_end ? static_cast<std::uint16_t>(ch.play_end - 1) : o;
}

void position(const PlayerState& player, ChannelState& ch) {
  if (ch.trigger == kTriggerNote) {
    gf1_write8(player, kRegVoiceControl, kVoiceStop);
    gf1_pause(player);
    gf1_write_address(player, kRegPositionHigh, ch.sample_start + ch.sample_offset);
    gf1_pause(player);
    if (ch.sample_number != ch.prev_sample_number) {
      write_sample_bounds(player, ch);
      gf1_write8(player, kRegVoiceControl, kVoiceStop);
    }
  } else if (ch.trigger == kTriggerSample) {
    if (ch.sample_number == ch.prev_sample_number) return;
    if (ch.play_end == 0) {
      // An empty sample has no place to carry the voice to but its start.
      ch.sample_offset = 0;
    } else {
      // The voice keeps its place across the change: 500 into the old sample goes on at 500 in the
      // new one, if that is long enough. An offset already in the record wins.
      const std::uint16_t o = offset_reached(player, ch);
      if (ch.sample_offset == 0) ch.sample_offset = o;
    }
    gf1_write_address(player, kRegPositionHigh, ch.sample_start + ch.sample_offset);
    gf1_pause(player);
    write_sample_bounds(player, ch);
    gf1_write8(player, kRegVoiceControl, static_cast<std::uint8_t>(ch.loop_mode));
    gf1_pause(player);
  } else if (ch.sample_offset != 0) {
    gf1_write_address(player, kRegPositionHigh, ch.sample_start + ch.sample_offset);
    gf1_pause(player);
  }
}

}  // namespace

void write_sample_bounds(const PlayerState& player, const ChannelState& ch) {
  gf1_write_address(player, kRegEndHigh, ch.sample_start + ch.play_end);
  gf1_write_address(player, kRegLoopStartHigh, ch.sample_start + ch.loop_start);
}

void write_volume(const PlayerState& player, ChannelState& ch) {
  if (ch.volume != ch.prev_volume) ch.shown_volume = ch.volume;
  const std::uint16_t a = card_volume(player, ch.prev_volume, player.master_volume);
  const std::uint16_t b = card_volume(player, ch.volume, player.master_volume);
  gf1_write8(player, kRegRampControl, kRampStop);
  // Ramp bounds hold just the upper byte, so equal upper bytes leave nothing to ramp and the full
  // 16-bit value is written at once.
  if (upper(a) == upper(b)) {
    gf1_write16(player, kRegVolume, b);
  } else {
    ramp(player, a, b);
  }
}

std::uint16_t card_volume(const PlayerState& player, std::uint16_t volume, std::uint16_t scale) {
  // Held to the table: a caller may write any master_volume.
  const std::uint32_t v = std::min(volume, kLoudestVolume);
  const std::uint32_t s = std::min(scale, kFullScale);
  // Adding half the scale rounds to the nearest step: volume 41 under scale 32 gives (1312 + 32) /
  // 64 = 21.
  return player.VolumeTable[(v * s + kFullScale / 2) / kFullScale];
}

void volume_pass(PlayerState& player) {
  for (int c = 0; c < player.channel_count; ++c) {
    ChannelState& ch = player.channels[static_cast<std::size_t>(c)];
    gf1_select_voice(player, static_cast<std::uint8_t>(c));
    if (!faded(ch)) continue;
    // Starts from prev_volume because volume may already hold the new row's value, and must be
    // worked out before prev_volume is cleared.
    const std::uint16_t from = card_volume(player, ch.prev_volume, player.master_volume);
    ch.prev_volume = 0;
    gf1_write8(player, kRegRampControl, kRampStop);
    ramp(player, from, player.VolumeTable[0]);
  }
}

void start_pass(PlayerState& player) {
  for (int c = 0; c < player.channel_count; ++c) {
    ChannelState& ch = player.channels[static_cast<std::size_t>(c)];
    gf1_select_voice(player, static_cast<std::uint8_t>(c));
    position(player, ch);
    write_volume(player, ch);
    gf1_write16(player, kRegFrequency, ch.freq_ctl);
  }
  // Every note of the tick starts here, after all voices are set up.
  for (int c = 0; c < player.channel_count; ++c) {
    ChannelState& ch = player.channels[static_cast<std::size_t>(c)];
    gf1_select_voice(player, static_cast<std::uint8_t>(c));
    if (ch.trigger == kTriggerNote) {
      gf1_write8(player, kRegVoiceControl, static_cast<std::uint8_t>(ch.loop_mode));
      gf1_pause(player);
    }
    // Cleared in this loop and not the first, since the test above still needs the trigger.
    ch.trigger = kTriggerNone;
    ch.sample_offset = 0;
  }
}

// The 0 matters without a card too: a note at an unchanged volume of 40 then differs from
// prev_volume, so start_pass_records updates shown_volume.
void volume_pass_records(PlayerState& player) {
  for (int c = 0; c < player.channel_count; ++c) {
    ChannelState& ch = player.channels[static_cast<std::size_t>(c)];
    if (faded(ch)) ch.prev_volume = 0;
  }
}

void start_pass_records(PlayerState& player) {
  for (int c = 0; c < player.channel_count; ++c) {
    ChannelState& ch = player.channels[static_cast<std::size_t>(c)];
    // The offset a moved sample takes from the card is cleared with the rest below.
    if (ch.volume != ch.prev_volume) ch.shown_volume = ch.volume;
    ch.trigger = kTriggerNone;
    ch.sample_offset = 0;
  }
}

}  // namespace player
