#include "tools/play/play_effects.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <span>

#include "player/engine/rows.h"
#include "player/loader/module_format.h"

namespace tools {
namespace {

struct Known {
  int slot;  // effect number, or 16 + sub-effect for E
  const char* code;
  const char* name;
  bool played_by_all;
};

constexpr int kExtendedSlots = 16;
constexpr std::uint8_t kEffectTremolo = 0x7;
constexpr std::uint8_t kEffectUnassigned = 0x8;
constexpr std::uint8_t kEffectExtended = 0xE;

constexpr std::array kLeftOut{
    Known{kEffectTremolo, "7", "tremolo", true},
    Known{kEffectUnassigned, "8", "(unassigned)", false},
    Known{kExtendedSlots + 0x0, "E0", "filter", false},
    Known{kExtendedSlots + 0x3, "E3", "glissando", true},
    Known{kExtendedSlots + 0x4, "E4", "vibrato waveform", true},
    Known{kExtendedSlots + 0x5, "E5", "set finetune", true},
    Known{kExtendedSlots + 0x6, "E6", "pattern loop", true},
    Known{kExtendedSlots + 0x7, "E7", "tremolo waveform", true},
    Known{kExtendedSlots + 0x8, "E8", "(unassigned)", false},
    Known{kExtendedSlots + 0xE, "EE", "pattern delay", true},
    Known{kExtendedSlots + 0xF, "EF", "invert loop", true},
};

}  // namespace

std::vector<LeftOutEffect> effects_left_out(const player::Module& p) {
  const std::span<const std::uint8_t> patterns = p.patterns;
  const std::size_t row_bytes = p.channel_count * player::kCellBytes;
  const std::size_t pattern_bytes = row_bytes * player::kRowsInPattern;
  std::bitset<2 * kExtendedSlots> used;
  for (int i = 0; i < p.song_length; ++i) {
    const std::size_t start = p.orders[static_cast<std::size_t>(i)] * pattern_bytes;
    for (std::size_t at = start; at < start + pattern_bytes && at + player::kCellBytes <= patterns.size();
         at += player::kCellBytes) {
      const player::Cell cell = player::decode_cell(patterns.data() + at);
      // Effect 0 with parameter 0 is an empty cell, not an arpeggio.
      if (cell.effect == kEffectExtended)
        used.set(static_cast<std::size_t>(kExtendedSlots + (cell.param >> 4)));
      else if (cell.effect != 0 || cell.param != 0)
        used.set(cell.effect);
    }
  }
  std::vector<LeftOutEffect> out;
  for (const Known& k : kLeftOut)
    if (used.test(static_cast<std::size_t>(k.slot))) out.push_back({k.code, k.name, k.played_by_all});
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
  if (list.empty()) return {};
  return file + ": --effects show leaves out effects it uses: " + list;
}

}  // namespace tools
