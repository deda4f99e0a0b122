#pragma once
// The player as an object: one Player owns everything the player knows (the published
// state block, the card interface's memory, the control state, the effect set) and the
// library's operations work on it. The operations run in the foreground and only decide,
// from the two flags, which workers to call and in which order: the card reset, the
// loader, the timer hook and the mix-control write. Nothing is loaded, reset or released
// while the timer handler is installed.
//
// A Player stays where it was made (PlayerLinks and the timer's handler point into it).
// Only one at a time plays through a machine's timer: the handler is a plain function
// that keeps the player hooked last (engine/isr.h). A program that plays the music as the
// show does keeps one static Player; a tool or a test makes one for each song it plays.
//
//   unit_init        once at program start: PlayerLinks, then the base port from "ULTRASND"
//   read_ultrasnd    base_port from the 2nd character of "ULTRASND" when its 4th is a comma
//   init             stops playing, resets the card, writes the remembered mix control
//   stop             unhooks the timer handler, releases the patterns, clears both flags
//   load             stops, then loads a module by name (refused at 255 characters)
//   start            hooks the timer handler when a module is loaded and nothing plays
//   set_mix          remembers the mix control and writes its low byte to the card
//   select_effects   the effect set for the next playing; only while not playing
//   load_song        reset_song_state, then the loader; 0 or error_code
//   bank_add_sample, bank_play, bank_remove_last  the sound-effect bank (player/bank/bank.h)
//   reset            every part back to its start values; only while not playing
//   position         the row started last, at its order position and pattern
//
//   reset_song_state  row 64, order 0, speed 6, countdown 1 in a block: its next tick starts order 0

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "player/control/player_links.h"
#include "player/engine/row_sequence.h"
#include "player/state/player_state.h"
#include "player/synth/gf1.h"

namespace player {

inline constexpr std::size_t kRefusedNameLength = 255;
inline constexpr std::uint16_t kStartSpeed = 6;

class Player {
 public:
  constexpr Player() = default;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player();

  void unit_init();
  void read_ultrasnd();
  void init();
  void stop();
  void load(std::string_view name);
  void start();
  void set_mix(std::uint16_t value);
  void select_effects(EffectSet set);
  std::uint16_t load_song(const char* name);
  void reset();

  // Sound effects, at most kMaxBankSamples, on voices 8..19 in turn; also while the music plays.
  std::int16_t bank_add_sample(const std::uint8_t* data, std::uint16_t length, std::uint16_t volume,
                               std::uint16_t loop_start, std::uint16_t loop_length, std::uint8_t conversion);
  void bank_play(std::uint16_t index, std::uint16_t rate_hz, std::uint16_t pan, std::uint16_t control);
  void bank_remove_last();

  // What it is doing: playing is only ever true while module_loaded is.
  bool playing() const { return control_.playing; }
  bool module_loaded() const { return control_.module_loaded; }
  std::uint16_t mix_control() const { return control_.mix_control; }
  std::uint16_t error_code() const { return block_.error_code; }
  // Values the timer handler writes are read with interrupts masked while the music plays.
  SongPosition position() const { return effects_.played; }
  const PlayerLinks& links() const { return links_; }

  // The parts themselves, for a program that shows the music or drives the card as the
  // player does. The block is published (PlayerLinks) and may be written.
  const PlayerState& state() const { return block_; }
  PlayerState& state() { return block_; }
  const EffectMode& effects() const { return effects_; }
  EffectMode& effects() { return effects_; }
  const Gf1State& card_state() const { return card_; }
  Gf1State& card_state() { return card_; }
  Gf1Access card() { return Gf1Access{block_, card_}; }

 private:
  PlayerState block_{};
  Gf1State card_{};
  ControlState control_{};
  EffectMode effects_ = effect_mode_for(EffectSet::show);
  PlayerLinks links_{};
};

void reset_song_state(PlayerState& state);

}  // namespace player
