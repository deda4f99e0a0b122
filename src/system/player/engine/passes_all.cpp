// The full set's start pass. A note starts the latched sample where the sample offsets
// left its start, or at the loop's start when an offset went past the end (a sample
// without a loop then stays silent). A sample number without a note is heard once the
// playing sample reaches its end or its loop's end: the voice then plays the new
// sample's loop, or stops when it has none.

#include <array>

#include "player/engine/passes.h"
#include "player/engine/rows.h"
#include "player/synth/gf1.h"

namespace player {
namespace {

constexpr std::uint8_t kVoiceStopped = 0x01;  // set by the card at a one-shot's end
constexpr std::uint32_t kAddressMask = 0xFFFFF;

std::uint32_t voice_position(const PlayerState& player) {
  const std::uint32_t high = gf1_read16(player, kRegPositionHighRead);
  const std::uint32_t low = gf1_read16(player, kRegPositionLowRead);
  return ((high << 7) | ((low >> 9) & 0x7F)) & kAddressMask;
}

bool silent(const ChannelState& ch, const ChannelExtras& e) {
  return ch.play_end == 0 || (e.start_past_end && ch.loop_mode == 0);
}

// Whether the sample the voice plays has reached its end since the last look: it stopped,
// it went back to its loop's start, or its loop is shorter than a tick's way.
bool swap_due(const PlayerState& player, ChannelExtras& e) {
  if (e.sounding_sample == 0 || e.sounding_sample > kMaxSamples) return true;
  if ((gf1_read8(player, kRegVoiceControlRead) & kVoiceStopped) != 0) return true;
  const std::uint32_t at = voice_position(player) + 1;  // swap_seen 0 means not looked at yet
  const std::uint32_t seen = e.swap_seen;
  e.swap_seen = at;
  if (seen == 0) return false;
  if (at < seen) return true;
  const std::size_t k = e.sounding_sample - 1u;
  const std::uint32_t loop = player.SampleTable.loop_length[k];
  const std::uint32_t loop_start = player.SampleTable.dram_address[k] + player.SampleTable.loop_start[k];
  return loop > kShortestLoop && at > loop_start && loop <= at - seen;
}

void swap(const PlayerState& player, ChannelState& ch, ChannelExtras& e) {
  e.swap_to = 0;
  e.swap_seen = 0;
  if (ch.loop_mode == 0 || ch.play_end == 0) {
    gf1_write8(player, kRegVoiceControl, kVoiceStop);
    e.sounding_sample = 0;
    return;
  }
  gf1_write8(player, kRegVoiceControl, kVoiceStop);
  gf1_pause(player);
  gf1_write_address(player, kRegPositionHigh, ch.sample_start + ch.loop_start);
  gf1_pause(player);
  write_sample_bounds(player, ch);
  gf1_write8(player, kRegVoiceControl, static_cast<std::uint8_t>(ch.loop_mode));
  gf1_pause(player);
  e.sounding_sample = static_cast<std::uint8_t>(ch.sample_number);
}

// Returns whether the voice is to start with the others.
bool position_note(const PlayerState& player, const ChannelState& ch, const ChannelExtras& e) {
  gf1_write8(player, kRegVoiceControl, kVoiceStop);
  gf1_pause(player);
  if (silent(ch, e)) return false;
  gf1_write_address(player, kRegPositionHigh, ch.sample_start + ch.sample_offset);
  gf1_pause(player);
  write_sample_bounds(player, ch);
  gf1_write8(player, kRegVoiceControl, kVoiceStop);
  return true;
}

}  // namespace

void start_pass_all(PlayerState& player, EffectMode& mode) {
  std::array<bool, kMaxChannels> starts{};
  for (int c = 0; c < player.channel_count; ++c) {
    const auto i = static_cast<std::size_t>(c) % kMaxChannels;
    ChannelState& ch = player.channels[i];
    ChannelExtras& e = mode.channels[i];
    gf1_select_voice(player, static_cast<std::uint8_t>(c));
    if (ch.trigger == kTriggerNote) {
      starts[i] = position_note(player, ch, e);
    } else if (e.swap_to != 0 && swap_due(player, e)) {
      swap(player, ch, e);
    }
    write_volume(player, ch);
    gf1_write16(player, kRegFrequency, ch.freq_ctl);
  }
  // Every note of the tick starts here, after all voices are set up.
  for (int c = 0; c < player.channel_count; ++c) {
    const auto i = static_cast<std::size_t>(c) % kMaxChannels;
    ChannelState& ch = player.channels[i];
    gf1_select_voice(player, static_cast<std::uint8_t>(c));
    if (starts[i]) {
      gf1_write8(player, kRegVoiceControl, static_cast<std::uint8_t>(ch.loop_mode));
      gf1_pause(player);
    }
    ch.trigger = kTriggerNone;
    ch.sample_offset = 0;
  }
}

}  // namespace player
