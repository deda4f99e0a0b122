/*
 * Finds which effects a song uses that the show's player does not play, and words them for the
 * listener. The scan marks a slot for each effect met in the patterns the order list names, then
 * checks the marks against the player's table of effects. The resulting list is filtered by
 * whether the full set plays an effect, and the note is built from that filtered text.
 */
#include "tools/play/play_effects.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <span>

#include "player/effects/effect_list.h"
#include "player/engine/rows.h"
#include "player/loader/module_format.h"

namespace tools {

std::vector<LeftOutEffect> effects_left_out(const player::Module& p) {
  const std::span<const std::uint8_t> patterns = p.patterns;
  const std::size_t row_bytes = p.channel_count * player::kCellBytes;
  const std::size_t pattern_bytes = row_bytes * player::kRowsInPattern;
  std::bitset<player::kSlots> used;
  for (int i = 0; i < p.song_length; ++i) {
    const std::size_t start = p.orders[static_cast<std::size_t>(i)] * pattern_bytes;
    // The second test stops at the last whole cell when the pattern data is shorter than the
    // orders call for.
    for (std::size_t at = start; at < start + pattern_bytes && at + player::kCellBytes <= patterns.size();
         at += player::kCellBytes) {
      const player::Cell cell = player::decode_cell(patterns.data() + at);
      // Effect 0 with parameter 0 is an empty cell, not an arpeggio.
      if (cell.effect != 0 || cell.param != 0)
        used.set(static_cast<std::size_t>(player::effect_slot(cell.effect, cell.param)));
    }
  }
  std::vector<LeftOutEffect> out;
  // Walking the table rather than the marks gives each kind at most once, in the table's order,
  // however often the song uses it.
  for (const player::EffectKind& k : player::effect_kinds())
    if (!k.show_plays && used.test(static_cast<std::size_t>(k.slot)))
      out.push_back({k.code.data(), k.name, k.all_plays});
  return out;
}

std::string effect_list(const std::vector<LeftOutEffect>& effects, bool played_by_all) {
  std::string list;
  for (const LeftOutEffect& e : effects) {
    if (e.played_by_all != played_by_all) continue;
    if (!list.empty()) list += ", ";
    list += e.code + " " + e.name;
  }
  return list;
}

std::string left_out_note(const std::string& file, const std::vector<LeftOutEffect>& effects, bool all_effects) {
  if (all_effects) return {};
  const std::string list = effect_list(effects, true);
  // Effects that no set plays do not bring up the note, since the full set would not help with
  // them.
  if (list.empty()) return {};
  return file + ": --effects show leaves out effects it uses: " + list;
}

}  // namespace tools
