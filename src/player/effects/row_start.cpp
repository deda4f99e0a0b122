#include "player/effects/row_start.h"

#include <array>

#include "player/effects/effect_handler.h"

namespace player {

void effect_none(ChannelState&, std::uint8_t) {}

namespace {

constexpr std::array<EffectHandler, kEffectSlots> kRowStart = {
    effect_none,  // 0x0 arpeggio
    effect_none,  // 0x1
    effect_none,  // 0x2
    effect_none,  // 0x3 tone portamento
    effect_none,  // 0x4 vibrato
    effect_none,  // 0x5
    effect_none,  // 0x6
    effect_none,  // 0x7
    effect_none,  // 0x8
    effect_none,  // 0x9 sample offset
    effect_none,  // 0xA
    effect_none,  // 0xB position jump
    effect_none,  // 0xC set volume
    effect_none,  // 0xD pattern break
    effect_none,  // 0xE extended: chosen from kRowStartExtended
    effect_none,  // 0xF speed or tempo
};

constexpr std::array<EffectHandler, kEffectSlots> kRowStartExtended = {
    effect_none,  // 0xE0
    effect_none,  // 0xE1 fine portamento up
    effect_none,  // 0xE2 fine portamento down
    effect_none,  // 0xE3
    effect_none,  // 0xE4
    effect_none,  // 0xE5
    effect_none,  // 0xE6
    effect_none,  // 0xE7
    effect_none,  // 0xE8
    effect_none,  // 0xE9
    effect_none,  // 0xEA fine volume up
    effect_none,  // 0xEB fine volume down
    effect_none,  // 0xEC
    effect_none,  // 0xED
    effect_none,  // 0xEE
    effect_none,  // 0xEF
};

}  // namespace

void effect_row_start(ChannelState& channel) {
  const std::uint8_t param = channel.effect_param;
  if ((channel.effect & 0x0F) == kEffectExtended) {
    kRowStartExtended[param >> 4](channel, param & 0x0F);
  } else {
    kRowStart[channel.effect & 0x0F](channel, param);
  }
}

}  // namespace player
