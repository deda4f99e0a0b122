/*
 * Reports which samples share card memory. note_card_overlaps reads the module and, if its overlap
 * list has entries, has describe_overlaps turn them into text for one console note.
 */
#include "tools/play/card_layout.h"

#include "platform/console.h"
#include "platform/devices/gf1_card.h"
#include "tools/play/play_module.h"

namespace tools {

std::string describe_overlaps(const std::vector<player::SampleOverlap>& overlaps) {
  std::string text;
  for (std::size_t i = 0; i < overlaps.size(); ++i) {
    // Only neighbouring entries are grouped, so a sample's overlaps must stand together: samples
    // 20, 20, 21 open two groups, but 20, 21, 20 would name 20 twice.
    const bool first_of_sample = i == 0 || overlaps[i - 1].sample != overlaps[i].sample;
    if (first_of_sample) {
      if (i > 0) text += "; ";
      text += "sample " + std::to_string(overlaps[i].sample) + " lies over " + std::to_string(overlaps[i].over);
    } else {
      text += ", " + std::to_string(overlaps[i].over);
    }
  }
  return text;
}

// The module's overlaps are those of the whole address space, which the modelled card fills.
static_assert(platform::kGf1MemoryBytes == player::kCardAddressSpace);

void note_card_overlaps(const std::string& file) {
  player::Module module;
  // A non-empty result counts as failure, so the module is not looked at.
  if (!read_module(file, module).empty()) return;
  const auto& overlaps = module.overlaps;
  if (overlaps.empty()) return;
  platform::console::note(file + " needs " + std::to_string(module.card_bytes) +
                          " bytes of card memory, the card holds " + std::to_string(platform::kGf1MemoryBytes) + ": " +
                          describe_overlaps(overlaps));
}

}  // namespace tools
