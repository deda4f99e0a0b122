// The card model finding out where the player looks for it, instead of where its jumpers put it.
#include "platform/devices/gf1_card.h"
#include "player/state/player_state.h"

int main() { return player::PlayerState{}.base_port == platform::kCardDefaultBase ? 0 : 1; }
