#pragma once
// Writing rows of music: one Track is the rows of one part of the song, filled through
// note names ("A-2": note, then octave 1..3 as the module format names them) and effects.

#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/assets/music/instruments.h"
#include "tools/assets/music/module_writer.h"

namespace tools::music {

// Effect numbers of the module format.
enum Effect : std::uint8_t {
  kArpeggio = 0x0,
  kPortaUp = 0x1,
  kPortaDown = 0x2,
  kTonePorta = 0x3,
  kVibrato = 0x4,
  kTonePortaVolume = 0x5,
  kVibratoVolume = 0x6,
  kOffset = 0x9,
  kVolumeSlide = 0xA,
  kJump = 0xB,
  kSetVolume = 0xC,
  kBreak = 0xD,
  kExtended = 0xE,
  kSpeedTempo = 0xF,
};
// Sub-effects of E, in the parameter's upper nibble.
enum Extended : std::uint8_t {
  kFineUp = 0x10,
  kFineDown = 0x20,
  kRetrigger = 0x90,
  kFineVolumeUp = 0xA0,
  kFineVolumeDown = 0xB0,
  kNoteCut = 0xC0,
  kNoteDelay = 0xD0,
};

// Channels by their usual parts; sections lend them to others.
inline constexpr int kDrums = 0, kLow = 1, kChords = 2, kTop = 3;

std::uint16_t period_of(std::string_view note);

class Track {
 public:
  explicit Track(int rows) : rows_(static_cast<std::size_t>(rows)) {}
  int size() const { return static_cast<int>(rows_.size()); }
  const std::vector<Row>& rows() const { return rows_; }
  std::vector<Row>& rows() { return rows_; }

  // Writes past the end are dropped: a part may come out a row shorter than written for.
  void note(int r, int ch, Instrument ins, std::string_view name, std::uint8_t effect = 0, std::uint8_t param = 0);
  void fx(int r, int ch, std::uint8_t effect, std::uint8_t param);
  void ext(int r, int ch, std::uint8_t sub, std::uint8_t x) {
    fx(r, ch, kExtended, static_cast<std::uint8_t>(sub | x));
  }
  // The same effect on rows [from, to) of the channel, where the cell has none yet.
  void hold(int from, int to, int ch, std::uint8_t effect, std::uint8_t param);
  // Space-separated tokens, one per `step` rows from r: a note name or "." for nothing.
  void line(int r, int ch, Instrument ins, std::string_view tokens, int step = 1);
  // Drum tokens: K kick, S snare, H hat, O open hat, C clap, T tom, X crash, I impact, k click, ".".
  void drums(int r, int ch, std::string_view tokens, int step = 1);

 private:
  Cell* cell(int r, int ch);
  std::vector<Row> rows_;
};

}  // namespace tools::music
