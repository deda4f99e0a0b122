#include "tools/play/card_layout.h"

#include "platform/console.h"
#include "platform/devices/gf1_card.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/pc.h"
#include "player/engine/player_state.h"
#include "player/loader/module_format.h"

namespace tools {
namespace {

struct Span {
  std::uint64_t first, end;  // [first, end) within the card's memory
};

// A sample's bytes on the card: one stretch, or two when it runs past the end and wraps.
std::vector<Span> spans_of(const CardSample& s, std::uint32_t memory) {
  if (s.bytes == 0) return {};
  if (s.bytes >= memory) return {{0, memory}};
  const std::uint64_t first = s.address % memory;
  const std::uint64_t end = first + s.bytes;
  if (end <= memory) return {{first, end}};
  return {{first, memory}, {0, end - memory}};
}

bool meet(const std::vector<Span>& a, const std::vector<Span>& b) {
  for (const Span& x : a)
    for (const Span& y : b)
      if (x.first < y.end && y.first < x.end) return true;
  return false;
}

}  // namespace

std::vector<CardOverlap> card_overlaps(std::span<const CardSample> samples, std::uint32_t memory_bytes) {
  std::vector<CardOverlap> out;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto later = spans_of(samples[i], memory_bytes);
    for (std::size_t j = 0; j < i; ++j)
      if (meet(later, spans_of(samples[j], memory_bytes))) out.push_back({samples[i].number, samples[j].number});
  }
  return out;
}

std::string describe_overlaps(const std::vector<CardOverlap>& overlaps) {
  std::string text;
  for (std::size_t i = 0; i < overlaps.size(); ++i) {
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

std::vector<CardSample> module_card_layout(const std::string& file) {
  std::vector<CardSample> layout;
  std::string ignored;
  if (!platform::is_regular_input(file, ignored)) return layout;
  auto& p = player::player;
  const auto opened = pc::file_open(file, pc::OpenMode::Read);
  if (!opened.ok()) return layout;
  p.file_handle = opened.value;
  player::read_module_head();
  pc::file_close(p.file_handle);
  const bool has31 = p.has_31_samples != 0;
  const int samples = has31 ? player::kMaxSamples : player::kSamples15;
  std::uint32_t top = p.dram_base;
  for (int k = 0; k < samples; ++k) {
    const auto s = player::settle_sample(player::read_sample_header(k), has31);
    if (!s.loaded) continue;
    const std::uint32_t bytes = std::uint32_t{s.length} + 1;
    layout.push_back({k + 1, top, bytes});
    top += bytes;
  }
  return layout;
}

void note_card_overlaps(const std::string& file) {
  platform::Machine machine;
  const platform::MachineScope scope(machine);
  player::reset_player_state();
  const auto layout = module_card_layout(file);
  player::reset_player_state();
  const auto overlaps = card_overlaps(layout, platform::kGf1MemoryBytes);
  if (overlaps.empty()) return;
  const std::uint32_t need = layout.back().address + layout.back().bytes;
  platform::console::note(file + " needs " + std::to_string(need) + " bytes of card memory, the card holds " +
                          std::to_string(platform::kGf1MemoryBytes) + ": " + describe_overlaps(overlaps));
}

}  // namespace tools
