/*
 * Keeps sound-effect samples as parallel arrays in the state block, with effect_sample_count as
 * the stack height and dram_base as the next free card address. Adding fills the slot at the count
 * and uploads its data. Playing turns a slot's stored address, loop and volume into voice
 * settings, and removing steps both values back.
 */
#include "player/bank/bank.h"

#include <span>

#include "player/engine/passes.h"
#include "player/synth/gf1.h"

namespace player {
namespace {

constexpr std::uint32_t kSlotAlign = ~std::uint32_t{3};
constexpr std::uint32_t kSlotSpare = 4;

}  // namespace

std::int16_t bank_add_sample(PlayerState& player, Gf1State& gf1, const std::uint8_t* data, std::uint16_t length,
                             std::uint16_t volume, std::uint16_t loop_start, std::uint16_t loop_length,
                             std::uint8_t conversion) {
  if (player.effect_sample_count >= kMaxBankSamples) return -1;
  const std::uint16_t i = player.effect_sample_count;
  player.effect_sample_count = static_cast<std::uint16_t>(i + 1);

  EffectBank& b = player.EffectBank;
  b.length[i] = length;
  b.volume[i] = volume > kLoudestVolume ? kLoudestVolume : volume;
  b.loop_start[i] = loop_start > length ? length : loop_start;
  b.loop_length[i] = loop_length == 0 ? length : loop_length;
  b.dram_address[i] = player.dram_base;
  // Length 10 takes 8 + 4 = 12 bytes and so does length 8, which leaves one to four bytes after
  // each sample.
  player.dram_base += (length & kSlotAlign) + kSlotSpare;

  // An empty sample still takes an index and 4 bytes of card memory; only the upload is skipped.
  if (length != 0)
    gf1_upload({player, gf1}, std::span<const std::uint8_t>(data, length), b.dram_address[i], conversion);
  return static_cast<std::int16_t>(i);
}

void bank_play(PlayerState& player, Gf1State& gf1, std::uint16_t index, std::uint16_t rate_hz, std::uint16_t pan,
               std::uint16_t control) {
  if (index >= player.effect_sample_count) return;
  const auto v = static_cast<std::uint8_t>(player.next_effect_voice);
  player.next_effect_voice = v + 1u > kLastBankVoice ? kFirstBankVoice : static_cast<std::uint16_t>(v + 1);

  const EffectBank& b = player.EffectBank;
  const std::uint32_t a = b.dram_address[index];
  // Added in 32 bits so the sum cannot wrap: 40000 + 30000 stays 70000 and fails the test against
  // the length.
  const std::uint32_t loop_end = std::uint32_t{b.loop_start[index]} + b.loop_length[index];
  // A loop that ends inside the sample ends the voice there; one that overflows or runs
  // past it leaves the sample's own end.
  const std::uint32_t end = loop_end <= b.length[index] ? loop_end : b.length[index];

  const Gf1Access card{player, gf1};
  gf1.start_addresses = {a, a + b.loop_start[index], a + end};
  gf1_set_frequency(card, v, rate_hz);
  gf1_set_pan(card, v, static_cast<std::uint8_t>(pan));
  gf1_set_volume(card, v, card_volume(player, b.volume[index], player.effect_volume));
  gf1_start_voice(card, v, static_cast<std::uint8_t>(control));
}

void bank_remove_last(PlayerState& player) {
  if (player.effect_sample_count == 0) return;
  player.effect_sample_count = static_cast<std::uint16_t>(player.effect_sample_count - 1);
  // The slot's address is what dram_base was before the sample was added, so the next one reuses
  // that memory.
  player.dram_base = player.EffectBank.dram_address[player.effect_sample_count];
}

}  // namespace player
