#pragma once
// Small modules, one for each ProTracker rule the full set is held to (and for the places
// where libxmp departs from ProTracker), for vostrel_peer_compare to play beside libxmp:
// `vostrel_peer_compare --write-rules DIR` writes them, and the peer tests play them.

#include <string>
#include <vector>

#include "player/module_builder.h"

namespace peers {

struct Placed {
  int row, channel;
  test::Cell cell;
};

struct RuleModule {
  std::string name;  // the file's name, without .mod
  std::string rule;  // what it shows
  // vostrel and libxmp agree on it over the whole song (libxmp's departures allowed for);
  // false where libxmp departs from ProTracker in a way the comparison does not allow for
  // (its arpeggio's wrap, its sample kept after a lone number or an offset past the end,
  // its restart under E9x on a repeat's first tick).
  bool agrees;
  test::TestModule module;
};

// Notes on channel 0 every 8 rows unless the cells say otherwise, on one pattern played
// from `orders` patterns (all the same); samples as test::effect_module's: 1 plain at
// volume 64, 2 looped at 32, 3 at 48 with finetune -8.
inline test::TestModule rule_song(const std::vector<Placed>& cells, int orders = 1, bool backing = true) {
  test::TestModule m = test::effect_module();
  m.song_length = static_cast<std::uint8_t>(orders);
  if (backing) {
    for (int r = 0; r < 64; r += 8) test::put_cell(m, 0, r, 3, test::Cell{2, 320, 0, 0});
  }
  for (const Placed& p : cells) test::put_cell(m, 0, p.row, p.channel, p.cell);
  return m;
}

inline std::vector<RuleModule> rule_modules() {
  using test::Cell;
  std::vector<RuleModule> out;
  const auto add = [&out](const char* name, const char* rule, bool agrees, test::TestModule m) {
    out.push_back({name, rule, agrees, std::move(m)});
  };
  add("plain", "notes, samples and volumes of the show's own effects", true,
      rule_song({{0, 0, {1, 428, 0, 0}},
                 {8, 0, {2, 214, 0, 0}},
                 {16, 0, {3, 339, 0xC, 20}},
                 {24, 0, {1, 856, 0xA, 0x02}},
                 {32, 1, {2, 170, 0x1, 2}},
                 {40, 1, {0, 0, 0x2, 3}}}));
  add("porta", "tone portamento toward a note, with a volume slide", true,
      rule_song({{0, 0, {1, 428, 0, 0}}, {4, 0, {0, 214, 0x3, 8}}, {12, 0, {0, 0, 0x5, 0x02}}}));
  add("delay", "pattern delay (EE) and the tempo exact (F with 32 and above)", true,
      rule_song({{0, 0, {1, 428, 0xF, 0x70}}, {10, 1, {0, 0, 0xE, 0xE3}}, {20, 1, {0, 0, 0xF, 0x04}}}));
  add("loop_mid", "a pattern loop inside a pattern", true,
      rule_song({{16, 1, {0, 0, 0xE, 0x60}}, {23, 1, {0, 0, 0xE, 0x62}}}));
  add("loop_63", "a pattern loop whose E6x stands on row 63", true,
      rule_song({{0, 1, {0, 0, 0xE, 0x60}}, {63, 1, {0, 0, 0xE, 0x61}}}, 2));
  add("loop_32_63", "E60 on row 32, E61 on row 63", true,
      rule_song({{32, 1, {0, 0, 0xE, 0x60}}, {63, 1, {0, 0, 0xE, 0x61}}}));
  add("vibrato", "48F from period 428: the wave read, added, then moved on", true,
      rule_song({{0, 0, {2, 428, 0x4, 0x8F}}, {1, 0, {0, 0, 0x4, 0}}, {2, 0, {0, 0, 0, 0}}}, 1, false));
  add("vibrato_ramp", "ramp vibrato (E41), which libxmp runs the other way", true,
      rule_song(
          {{0, 0, {2, 428, 0xE, 0x41}}, {1, 0, {0, 0, 0x4, 0x4F}}, {2, 0, {0, 0, 0x4, 0}}, {3, 0, {2, 428, 0, 0}}}, 1,
          false));
  add("arpeggio", "the base period sounds again after arpeggio", true,
      rule_song({{0, 0, {2, 428, 0x0, 0x37}}, {1, 0, {0, 0, 0x0, 0x37}}, {2, 0, {0, 0, 0, 0}}}, 1, false));
  add("tremolo_ramp", "tremolo ramp (E71) from volume 64", true,
      rule_song(
          {{0, 0, {2, 428, 0xC, 64}}, {1, 0, {0, 0, 0xE, 0x71}}, {2, 0, {0, 0, 0x7, 0x48}}, {3, 0, {0, 0, 0x7, 0}}}, 1,
          false));
  add("offset_again", "900 plays from the last offset again", true,
      rule_song({{0, 0, {1, 428, 0x9, 0x04}}, {8, 0, {1, 428, 0x9, 0x00}}}));
  add("offset_past_end", "9xx past the sample's end: the loop's start, or nothing", false,
      rule_song({{0, 0, {1, 428, 0x9, 0x10}}, {8, 0, {2, 428, 0x9, 0x10}}}));
  add("note_cut", "ECx cuts the volume, and Cxx brings the note back; EC0 cuts at once", true,
      rule_song({{0, 0, {1, 428, 0xE, 0xC2}}, {1, 0, {0, 0, 0xC, 40}}, {8, 0, {1, 428, 0xE, 0xC0}}}));
  add("note_delay_alone", "EDx without a note does nothing", true,
      rule_song({{0, 0, {1, 428, 0, 0}}, {4, 0, {0, 0, 0xE, 0xD3}}}));
  add("break_above_63", "Dxx past row 63 goes to row 0 of the next pattern", true,
      rule_song({{8, 1, {0, 0, 0xD, 0x70}}}, 2));
  add("jump_after_break", "Bxx on a later channel than Dxx of the same row starts at row 0", true,
      rule_song({{8, 1, {0, 0, 0xD, 0x10}}, {8, 2, {0, 0, 0xB, 0x01}}}, 2));
  add("lone_instrument", "an instrument number without a note: its volume at once, its sample at the end", false,
      rule_song({{0, 0, {2, 428, 0, 0}}, {2, 0, {3, 0, 0, 0}}, {8, 0, {1, 428, 0, 0}}, {9, 0, {2, 0, 0, 0}}}));
  add("porta_new_sample", "tone portamento with a new sample number", true,
      rule_song({{0, 0, {1, 428, 0, 0}}, {4, 0, {3, 214, 0x3, 8}}}));
  add("retrigger", "E9x counts from the row's start, again in each EEx repetition", false,
      rule_song({{0, 0, {1, 428, 0xE, 0x92}}, {8, 0, {1, 428, 0xE, 0x93}}, {8, 1, {0, 0, 0xE, 0xE1}}}));
  add("delay_past_speed", "a note delay beyond the speed", true,
      rule_song({{0, 0, {1, 428, 0, 0}}, {4, 0, {1, 214, 0xE, 0xD8}}}));
  add("tempo_after_first_tick", "a tempo change takes effect after the row's first tick", true,
      rule_song({{0, 0, {1, 428, 0xF, 0x40}}, {16, 0, {0, 0, 0xF, 0xC0}}}));
  add("delay_and_break", "EEx on the same row as Dxx skips the break's target row", true,
      rule_song({{8, 1, {0, 0, 0xD, 0x04}}, {8, 2, {0, 0, 0xE, 0xE1}}}, 2));
  add("arpeggio_wrap", "an arpeggio past B-3 wraps round the period table", false,
      rule_song({{0, 0, {2, 127, 0x0, 0x3C}}, {1, 0, {0, 0, 0x0, 0x3C}}}, 1, false));
  return out;
}

}  // namespace peers
