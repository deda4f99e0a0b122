#include "player/control/player.h"

#include <array>
#include <string>

#include "platform/pc.h"
#include "player/bank/bank.h"
#include "player/engine/isr.h"
#include "player/engine/rows.h"
#include "player/loader/loader.h"
#include "player/synth/reset.h"

namespace player {
namespace {

constexpr std::size_t kPortDigit = 1;  // "2X0,...": the X
constexpr std::size_t kCommaAt = 3;
constexpr std::uint16_t kBasePortFloor = 0x200;
constexpr int kDigitZero = 48;

}  // namespace

// A player that goes away while hooked leaves the handler with nothing to play.
Player::~Player() { release_hook(block_); }

void Player::unit_init() {
  fill_player_links(block_, links_);
  read_ultrasnd();
}

void Player::read_ultrasnd() {
  const std::string value = pc::get_env("ULTRASND").value_or("");
  if (value.size() <= kCommaAt || value[kCommaAt] != ',') return;
  // The character is not checked for being a digit: a letter gives a port of its own.
  const int c = static_cast<unsigned char>(value[kPortDigit]);
  block_.base_port = static_cast<std::uint16_t>(kBasePortFloor + 16 * (c - kDigitZero));
}

void Player::init() {
  if (control_.playing) stop();
  gf1_reset(block_);
  set_mix(control_.mix_control);
}

void Player::stop() {
  // The handler reads the pattern memory: it goes first.
  if (control_.playing) timer_remove(block_, card_);
  if (control_.module_loaded) free_pattern_memory(block_);
  control_.playing = false;
  control_.module_loaded = false;
}

void Player::load(std::string_view name) {
  stop();
  control_.module_loaded = false;
  // The name travels as a counted string of at most 255 characters; one that fills it is refused.
  if (name.size() >= kRefusedNameLength) return;
  std::array<char, kRefusedNameLength + 1> zero_terminated{};
  name.copy(zero_terminated.data(), name.size());
  control_.module_loaded = load_song(zero_terminated.data()) == 0;
}

void Player::start() {
  if (!control_.module_loaded || control_.playing) return;
  timer_install(block_, card_, effects_);
  control_.playing = true;
}

void Player::set_mix(std::uint16_t value) {
  control_.mix_control = value;
  gf1_set_mix(block_, static_cast<std::uint8_t>(value & 0xFF));
}

void Player::select_effects(EffectSet set) { player_select_effects(effects_, set); }

std::uint16_t Player::load_song(const char* name) {
  reset_song_state(block_);
  if (!load_module(block_, card_, name)) return block_.error_code;
  block_.error_code = 0;
  return 0;
}

void Player::reset() {
  block_ = PlayerState{};
  card_ = Gf1State{};
  control_ = ControlState{};
  effects_ = effect_mode_for(EffectSet::show);
}

std::int16_t Player::bank_add_sample(const std::uint8_t* data, std::uint16_t length, std::uint16_t volume,
                                     std::uint16_t loop_start, std::uint16_t loop_length, std::uint8_t conversion) {
  return player::bank_add_sample(block_, card_, data, length, volume, loop_start, loop_length, conversion);
}

void Player::bank_play(std::uint16_t index, std::uint16_t rate_hz, std::uint16_t pan, std::uint16_t control) {
  player::bank_play(block_, card_, index, rate_hz, pan, control);
}

void Player::bank_remove_last() { player::bank_remove_last(block_); }

void reset_song_state(PlayerState& state) {
  state.row = kRowsInPattern;
  state.order_pos = 0;
  state.speed = kStartSpeed;
  state.tick_countdown = 1;
}

}  // namespace player
