#include "player/effects/per_tick.h"

#include <array>

#include "player/effects/effect_handler.h"

namespace player {
namespace {

constexpr std::array<EffectHandler, kEffectSlots> kPerTick = {
    effect_none,  // 0x0 arpeggio
    effect_none,  // 0x1 portamento up
    effect_none,  // 0x2 portamento down
    effect_none,  // 0x3 tone portamento
    effect_none,  // 0x4 vibrato
    effect_none,  // 0x5 tone portamento + volume slide
    effect_none,  // 0x6 vibrato + volume slide
    effect_none,  // 0x7
    effect_none,  // 0x8
    effect_none,  // 0x9
    effect_none,  // 0xA volume slide
    effect_none,  // 0xB
    effect_none,  // 0xC
    effect_none,  // 0xD
    effect_none,  // 0xE extended: chosen from kPerTickExtended
    effect_none,  // 0xF
};

constexpr std::array<EffectHandler, kEffectSlots> kPerTickExtended = {
    effect_none,  // 0xE0
    effect_none,  // 0xE1
    effect_none,  // 0xE2
    effect_none,  // 0xE3
    effect_none,  // 0xE4
    effect_none,  // 0xE5
    effect_none,  // 0xE6
    effect_none,  // 0xE7
    effect_none,  // 0xE8
    effect_none,  // 0xE9 retrigger
    effect_none,  // 0xEA
    effect_none,  // 0xEB
    effect_none,  // 0xEC note cut
    effect_none,  // 0xED note delay
    effect_none,  // 0xEE
    effect_none,  // 0xEF
};

}  // namespace

void effect_per_tick(ChannelState& channel) {
  const std::uint8_t param = channel.effect_param;
  if ((channel.effect & 0x0F) == kEffectExtended) {
    kPerTickExtended[param >> 4](channel, param & 0x0F);
  } else {
    kPerTick[channel.effect & 0x0F](channel, param);
  }
}

}  // namespace player
