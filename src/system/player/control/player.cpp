#include "player/control/player.h"

#include <array>
#include <string>

#include "platform/pc.h"
#include "player/control/player_links.h"
#include "player/engine/isr.h"
#include "player/engine/rows.h"
#include "player/loader/loader.h"
#include "player/state/instance.h"
#include "player/synth/gf1.h"
#include "player/synth/reset.h"

namespace player {
namespace {

constexpr std::size_t kPortDigit = 1;  // "2X0,...": the X
constexpr std::size_t kCommaAt = 3;
constexpr std::uint16_t kBasePortFloor = 0x200;
constexpr int kDigitZero = 48;

}  // namespace

void player_unit_init() {
  fill_player_links(player_links);
  read_ultrasnd();
}

void read_ultrasnd() {
  const std::string value = pc::get_env("ULTRASND").value_or("");
  if (value.size() <= kCommaAt || value[kCommaAt] != ',') return;
  // The character is not checked for being a digit: a letter gives a port of its own.
  const int c = static_cast<unsigned char>(value[kPortDigit]);
  player.base_port = static_cast<std::uint16_t>(kBasePortFloor + 16 * (c - kDigitZero));
}

void player_init() {
  if (player_control.playing) player_stop();
  gf1_reset(player);
  player_set_mix(player_control.mix_control);
}

void player_stop() {
  // The handler reads the pattern memory: it goes first.
  if (player_control.playing) timer_remove();
  if (player_control.module_loaded) free_pattern_memory(player);
  player_control.playing = false;
  player_control.module_loaded = false;
}

void player_load(std::string_view name) {
  player_stop();
  player_control.module_loaded = false;
  // The name travels as a counted string of at most 255 characters; one that fills it is refused.
  if (name.size() >= kRefusedNameLength) return;
  std::array<char, kRefusedNameLength + 1> zero_terminated{};
  name.copy(zero_terminated.data(), name.size());
  player_control.module_loaded = load_song(zero_terminated.data()) == 0;
}

void player_start() {
  if (!player_control.module_loaded || player_control.playing) return;
  timer_install();
  player_control.playing = true;
}

void player_set_mix(std::uint16_t value) {
  player_control.mix_control = value;
  gf1_set_mix(player, static_cast<std::uint8_t>(value & 0xFF));
}

std::uint16_t load_song(const char* name) {
  reset_song_state(player);
  if (!load_module(player, gf1_state, name)) return player.error_code;
  player.error_code = 0;
  return 0;
}

void reset_song_state(PlayerState& state) {
  state.row = kRowsInPattern;
  state.order_pos = 0;
  state.speed = kStartSpeed;
  state.tick_countdown = 1;
}

}  // namespace player
