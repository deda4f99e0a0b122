/*
 * Turns a row's cells into channel records and moves those records on at each tick between rows.
 * process_row takes the sample, then the note, then runs the row-start effect, and the order
 * counts: the note's period depends on the finetune_row the sample sets. What a voice should do is
 * left in trigger, for the passes to act on. start_pattern sets where the next row is read from.
 */
#include "player/engine/rows.h"

#include <algorithm>
#include <span>

#include "platform/pc.h"
#include "player/effects/channel_row.h"
#include "player/effects/effect_handler.h"
#include "player/effects/effect_list.h"
#include "player/loader/module_format.h"
#include "player/synth/gf1.h"

namespace player {

bool holds_note_back(const Cell& cell) {
  return cell.effect == kEffectTonePorta || cell.effect == kEffectTonePortaSlide;
}

// The parameter's high nibble picks the extended effect: 0xC4 is sub 0xC, with 4 left as its
// value.
bool is_extended(const Cell& cell, std::uint8_t sub) {
  return cell.effect == kEffectExtended && (cell.param >> 4) == sub;
}

// The next pattern, at the order position, from break_row.
void start_pattern(PlayerState& player) {
  // Past the last order the song goes on at restart_pos, or at 0 when that is kRestartFromStart or
  // more.
  if ((player.order_pos & 0xFF) >= player.song_length)
    player.order_pos = player.restart_pos < kRestartFromStart ? player.restart_pos : 0;
  // The loader holds song_length to the order list; the mask keeps a caller's write inside it.
  const std::uint32_t p = player.orders[player.order_pos % kOrderEntries];
  const std::uint32_t row_bytes = player.channel_count * kCellBytes;
  player.row = player.break_row;
  player.row_ptr = p * player.channel_count * kPatternBytesPerChannel + player.break_row * row_bytes;
  // A break counts once; without a new one the next pattern begins at row 0.
  player.break_row = 0;
  // From here on order_pos names the pattern to come, not the one just entered.
  ++player.order_pos;
}

// Needs s from 1 to kMaxSamples, as s - 1 indexes the tables; process_row checks this.
void take_sample(const PlayerState& player, ChannelState& ch, std::uint8_t s) {
  const auto k = static_cast<std::size_t>(s - 1);
  const auto& t = player.SampleTable;
  // Copied even when the number repeats, so that equal numbers tell position the sample has not
  // changed.
  ch.prev_sample_number = ch.sample_number;
  ch.sample_number = s;
  ch.volume = std::min(t.volume[k], kLoudestVolume);
  ch.trigger = kTriggerSample;
  ch.sample_start = t.dram_address[k];
  ch.finetune_row = static_cast<std::uint16_t>((t.finetune[k] & 0x0F) * kPeriodRowBytes);
  ch.loop_mode = 0;
  ch.play_end = t.length[k];
  ch.loop_start = t.loop_start[k];
  ch.loop_length = t.loop_length[k];
  if (ch.loop_length > kShortestLoop) {
    ch.loop_mode = kVoiceLoop;
    // Summed in 32 bits, so 60000 + 10000 stays 70000 and fails the test below instead of wrapping
    // to 4464. A loop at 200 of length 300 in a sample of 1000 brings play_end down to 500.
    const std::uint32_t loop_end = std::uint32_t{ch.loop_start} + ch.loop_length;
    if (loop_end <= ch.play_end) ch.play_end = static_cast<std::uint16_t>(loop_end);
  }
}

namespace {

constexpr std::uint16_t kHighestNotedPeriod = kNoteOfPeriodSize - 1;
constexpr std::uint16_t kArpPhaseEnd = 6;

void take_note(const PlayerState& player, ChannelState& ch, const Cell& cell) {
  const std::uint16_t n = std::min(cell.period, kHighestNotedPeriod);
  // Both terms are byte offsets into a table of 16-bit periods, hence the halving: 80 and 24 give
  // entry 52.
  const std::size_t entry = (ch.finetune_row + player.NoteOfPeriod[n]) / 2;
  ch.porta_target = player.PeriodTable[entry];
  if (holds_note_back(cell)) {
    // Tone portamento slides toward the note instead of starting it.
    ch.shown_volume = ch.volume;
  } else if (is_extended(cell, kExtendedNoteDelay)) {
    // Also drops the trigger take_sample may just have set, so the voice is not moved to the new
    // sample yet.
    ch.trigger = kTriggerNone;  // the delay starts it later from porta_target
  } else {
    ch.trigger = kTriggerNote;
    ch.vibrato_pos = 0;
    ch.period = ch.porta_target;
    ch.freq_ctl = frequency_of(player, ch.period);
  }
}

}  // namespace

// The sample number is split over two bytes: 11 AC 2C 40 gives sample 0x12, period 0x1AC (428),
// effect 0xC and parameter 0x40.
Cell decode_cell(const std::uint8_t* b) {
  return Cell{static_cast<std::uint8_t>((b[0] & 0xF0) | (b[2] >> 4)),
              static_cast<std::uint16_t>(((b[0] & 0x0F) << 8) | b[1]), static_cast<std::uint8_t>(b[2] & 0x0F), b[3]};
}

std::span<const std::uint8_t> pattern_bytes(const PlayerState& player, const EffectMode& mode) {
  return mode.access != nullptr ? mode.access->patterns : pc::mem_block(player.pattern_seg);
}

void tell_row(const PlayerState& player, EffectMode& mode, std::uint16_t order, std::uint16_t row) {
  const std::uint8_t pattern = player.orders[order % kOrderEntries];
  mode.played = SongPosition{order, pattern, row};
  if (mode.access != nullptr) {
    if (mode.access->on_row != nullptr) mode.access->on_row(mode.access->context, order, pattern, row);
    return;
  }
  pc::trace("row", {{"order", std::int64_t{order}}, {"pattern", std::int64_t{pattern}}, {"row", std::int64_t{row}}});
}

void process_row(PlayerState& player, EffectMode& mode) {
  read_row_cells(player, mode, [&](std::size_t c, const Cell& cell) {
    ChannelState& ch = player.channels[c];
    // Saved before take_sample can overwrite volume, so the passes ramp from the old level.
    ch.prev_volume = ch.volume;
    // SampleTable has 31 entries: a larger sample number gives no sample.
    if (cell.sample != 0 && cell.sample <= kMaxSamples) take_sample(player, ch, cell.sample);
    if (cell.period != 0) take_note(player, ch, cell);
    ch.arp_phase = 0;
    ch.effect = cell.effect;
    ch.effect_param = cell.param;
    // Brings freq_ctl back to the channel's own period before the effect runs; note cut and note
    // delay leave it as it was.
    if (cell.effect >= kEffectFirstWithPitch && !is_extended(cell, kExtendedNoteCut) &&
        !is_extended(cell, kExtendedNoteDelay))
      ch.freq_ctl = frequency_of(player, ch.period);
    effect_row_start(player, mode, c);
    if (ch.trigger != kTriggerNone) mode.channels[c].sounding_sample = static_cast<std::uint8_t>(ch.sample_number);
    ch.row_tick = 0;
  });
}

void tick_channels(PlayerState& player, EffectMode& mode, TickFrame frame) {
  for (int c = 0; c < player.channel_count; ++c) {
    const auto i = static_cast<std::size_t>(c) % kMaxChannels;
    ChannelState& ch = player.channels[i];
    ch.prev_volume = ch.volume;
    if (frame == TickFrame::repeat) {
      // The arpeggio on its first note, the per-tick effects with row_tick 0.
      ch.row_tick = 0;
      ch.arp_phase = 0;
    } else {
      ++ch.row_tick;
      // The phase goes 0, 2, 4 and back to 0, one step a tick.
      ch.arp_phase = static_cast<std::uint16_t>(ch.arp_phase + 2);
      if (ch.arp_phase >= kArpPhaseEnd) ch.arp_phase = 0;
    }
    // Stands before the test for an empty effect, so channels without an effect on this row are
    // stepped too.
    if (frame != TickFrame::show) invert_loop_step(player, mode, i);
    if (ch.effect == 0 && ch.effect_param == 0) {
      if (frame != TickFrame::show) ch.freq_ctl = frequency_of(player, ch.period);
      continue;
    }
    effect_per_tick(player, mode, i);
    if (frame == TickFrame::repeat) after_invert_loop(player, mode, i);
  }
}

}  // namespace player
