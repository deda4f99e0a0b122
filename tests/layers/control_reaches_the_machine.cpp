// The player's control code going round the ports to the modelled card.
#include "platform/machine.h"
#include "player/control/player.h"

int main() {
  player::Player music;
  music.init();
  const platform::Gf1Card& card = platform::Machine::current().card();
  static_cast<void>(card);
  return 0;
}
