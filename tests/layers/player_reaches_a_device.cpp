// The player reading the card's base port from the card model instead of finding it.
#include "platform/devices/gf1_card.h"
#include "player/synth/gf1.h"

int main() { return platform::gf1_base_from_ultrasnd(std::nullopt) == 0x220 ? 0 : 1; }
