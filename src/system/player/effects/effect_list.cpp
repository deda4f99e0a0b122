/*
 * Builds the dispatch tables of both effect sets at compile time from one list, so the handlers
 * that run and the effects reported as played can't drift apart. Each list entry feeds a row-start
 * and a per-tick table for each set, with effect E's sub-effects in tables of their own, and also
 * a record for tools. At run time the two entry points follow the stage pointers in the effect
 * mode, which must be set before either is called, and the stage then picks the handler by effect
 * number. Handlers are called without a null check, so every table slot has to hold a function.
 */
#include "player/effects/effect_list.h"

#include <array>
#include <cstddef>

#include "player/effects/effect_handler.h"
#include "player/effects/per_tick.h"
#include "player/effects/row_start.h"

namespace player {
namespace {

using namespace first_tick;   // the row-start column
using namespace later_ticks;  // the per-tick column

// A stage's handler in the list, or none of its own: a flag beside the pointer, since
// whether a function's address is null is no constant where null checks are kept.
struct Handler {
  constexpr Handler() = default;
  // Implicit on purpose, so a bare function name in the list converts and sets the flag.
  constexpr Handler(EffectFunction* f) : function(f), given(true) {}  // the list names functions
  // Stays null when nothing is given; make_table tests the flag first, so this null never reaches
  // a table.
  EffectHandler function = nullptr;
  bool given = false;
};

// What a set's stage does with an effect that has no work there: the show's nothing, the
// full set's sound the channel's own period again (an E effect's nothing).
constexpr Handler kNothing{};

// The list fills these by position: row start first, then per tick. Swapped handlers would still
// compile, as they share one type.
struct StageHandlers {
  Handler row_start;
  Handler per_tick;
};

struct Effect {
  // 0 to 15 is a plain effect number, 16 to 31 a sub-effect of E: E6 is 16 + 6 = 22.
  int slot;
  StageHandlers show;
  StageHandlers all;
  const char* name;
};

constexpr int kE0 = kExtendedSlot;

// Every slot but E's own, which chooses from E's sixteen.
// clang-format off
constexpr std::array<Effect, kSlots - 1> kEffects{{
    // slot     the show's: row start, per tick                the full set's: row start, per tick
    {0x0,       {arpeggio_periods, arpeggio},                  {kNothing, arpeggio_all},                      "arpeggio"},
    {0x1,       {kNothing, portamento_up},                     {kNothing, portamento_up_all},                 "portamento up"},
    {0x2,       {kNothing, portamento_down},                   {kNothing, portamento_down_all},               "portamento down"},
    {0x3,       {tone_portamento_speed, tone_portamento},      {kNothing, tone_portamento_all},               "tone portamento"},
    {0x4,       {vibrato_setup, vibrato},                      {kNothing, vibrato_all},                       "vibrato"},
    {0x5,       {kNothing, tone_portamento_volume_slide},      {kNothing, tone_portamento_volume_slide_all},  "tone portamento + volume slide"},
    {0x6,       {kNothing, vibrato_volume_slide},              {kNothing, vibrato_volume_slide_all},          "vibrato + volume slide"},
    {0x7,       {kNothing, kNothing},                          {kNothing, tremolo},                           "tremolo"},
    {0x8,       {kNothing, kNothing},                          {kNothing, kNothing},                          "(unassigned)"},
    {0x9,       {sample_offset, kNothing},                     {sample_offset_all, kNothing},                 "sample offset"},
    {0xA,       {kNothing, volume_slide},                      {kNothing, base_then_volume_slide},            "volume slide"},
    {0xB,       {position_jump, kNothing},                     {position_jump_all, kNothing},                 "position jump"},
    {0xC,       {set_volume, kNothing},                        {set_volume, kNothing},                        "set volume"},
    {0xD,       {pattern_break, kNothing},                     {pattern_break_all, kNothing},                 "pattern break"},
    {0xF,       {set_speed, kNothing},                         {set_speed_exact, kNothing},                   "speed or tempo"},
    {kE0 + 0x0, {kNothing, kNothing},                          {kNothing, kNothing},                          "filter"},
    {kE0 + 0x1, {fine_portamento_up, kNothing},                {fine_portamento_up_all, again_on_repeat},     "fine portamento up"},
    {kE0 + 0x2, {fine_portamento_down, kNothing},              {fine_portamento_down_all, again_on_repeat},   "fine portamento down"},
    {kE0 + 0x3, {kNothing, kNothing},                          {glissando_control, kNothing},                 "glissando"},
    {kE0 + 0x4, {kNothing, kNothing},                          {vibrato_waveform, kNothing},                  "vibrato waveform"},
    {kE0 + 0x5, {kNothing, kNothing},                          {set_finetune, kNothing},                      "set finetune"},
    {kE0 + 0x6, {kNothing, kNothing},                          {pattern_loop, again_on_repeat},               "pattern loop"},
    {kE0 + 0x7, {kNothing, kNothing},                          {tremolo_waveform, kNothing},                  "tremolo waveform"},
    {kE0 + 0x8, {kNothing, kNothing},                          {kNothing, kNothing},                          "(unassigned)"},
    {kE0 + 0x9, {kNothing, retrigger},                         {retrigger_all, counted},                      "retrigger"},
    {kE0 + 0xA, {fine_volume_up, kNothing},                    {fine_volume_up, again_on_repeat},             "fine volume up"},
    {kE0 + 0xB, {fine_volume_down, kNothing},                  {fine_volume_down, again_on_repeat},           "fine volume down"},
    {kE0 + 0xC, {kNothing, note_cut},                          {note_cut_all, counted},                       "note cut"},
    {kE0 + 0xD, {kNothing, note_delay},                        {note_delay_all, counted},                     "note delay"},
    {kE0 + 0xE, {kNothing, kNothing},                          {pattern_delay, kNothing},                     "pattern delay"},
    {kE0 + 0xF, {kNothing, kNothing},                          {invert_loop, again_on_repeat},                "invert loop"},
}};
// clang-format on

constexpr bool slots_in_order() {
  int next = 0;
  for (const Effect& e : kEffects) {
    // E's own number has no entry, so after 0xD the expected slot steps from 14 to 15 and matches
    // 0xF; E0 then follows at 16.
    if (next == kEffectExtended) ++next;
    // An entry left out at the end of the array is zero-filled, and its slot 0 fails here too.
    if (e.slot != next++) return false;
  }
  return next == kSlots;
}
// make_table would let a duplicate slot silently overwrite the earlier one, and effect_kinds
// promises slot order; both rest on this check.
static_assert(slots_in_order(), "every slot once, in order, but E's own");

enum class Stage : std::uint8_t { row_start, per_tick };

constexpr Handler handler_of(const StageHandlers& h, Stage stage) {
  return stage == Stage::row_start ? h.row_start : h.per_tick;
}

// One of a set's four tables: effects 0..F (E's slot never runs: E chooses from its own), or E's.
constexpr EffectTable make_table(EffectSet set, Stage stage, bool extended) {
  EffectTable table{};
  EffectHandler nothing = effect_none;
  // In the full set a plain effect without a handler still sets the frequency from the channel's
  // period. The E tables keep effect_none, so a sub-effect without work leaves the frequency
  // alone.
  if (set == EffectSet::all && !extended) nothing = stage == Stage::row_start ? sound_base : base_only;
  table.fill(nothing);
  // Replaces the full set's fallback in the slot that dispatch bypasses, keeping it callable.
  if (!extended) table[kEffectExtended] = effect_none;
  for (const Effect& e : kEffects) {
    if ((e.slot >= kE0) != extended) continue;
    const Handler h = handler_of(set == EffectSet::all ? e.all : e.show, stage);
    // The remainder maps both slot ranges onto 0 to 15: E6, slot 22, lands at 6 of the E table. An
    // entry without a handler leaves the fallback in place.
    if (h.given) table[static_cast<std::size_t>(e.slot % kEffectSlots)] = h.function;
  }
  return table;
}

// The stages below keep references to these eight tables, so they need static storage and must be
// defined first.
constexpr EffectTable kRowStartShowMain = make_table(EffectSet::show, Stage::row_start, false);
constexpr EffectTable kRowStartShowE = make_table(EffectSet::show, Stage::row_start, true);
constexpr EffectTable kRowStartAllMain = make_table(EffectSet::all, Stage::row_start, false);
constexpr EffectTable kRowStartAllE = make_table(EffectSet::all, Stage::row_start, true);
constexpr EffectTable kPerTickShowMain = make_table(EffectSet::show, Stage::per_tick, false);
constexpr EffectTable kPerTickShowE = make_table(EffectSet::show, Stage::per_tick, true);
constexpr EffectTable kPerTickAllMain = make_table(EffectSet::all, Stage::per_tick, false);
constexpr EffectTable kPerTickAllE = make_table(EffectSet::all, Stage::per_tick, true);

constexpr char hex_digit(int n) { return static_cast<char>(n < 10 ? '0' + n : 'A' + n - 10); }

constexpr std::array<EffectKind, kEffects.size()> make_kinds() {
  std::array<EffectKind, kEffects.size()> kinds{};
  for (std::size_t i = 0; i < kEffects.size(); ++i) {
    const Effect& e = kEffects[i];
    const bool extended = e.slot >= kE0;
    const char digit = hex_digit(e.slot % kEffectSlots);
    // The code is zero-terminated: slot 7 gives "7", slot 22 gives "E6". A set plays an effect if
    // either stage has its own handler; the fallback doesn't count, so effect 8 is reported as
    // unplayed even in the full set.
    kinds[i] = {e.slot, extended ? std::array<char, 3>{'E', digit, 0} : std::array<char, 3>{digit, 0, 0}, e.name,
                e.show.row_start.given || e.show.per_tick.given, e.all.row_start.given || e.all.per_tick.given};
  }
  return kinds;
}

// Static, so the span effect_kinds hands out stays valid.
constexpr std::array<EffectKind, kEffects.size()> kKinds = make_kinds();

// A channel's effect through one stage of the mode's set.
void run_stage(const EffectStage& stage, PlayerState& player, EffectMode& mode, std::size_t c) {
  // The same wrapped index picks the extras and the channel, so they belong together and a number
  // past the last channel can't read outside either array.
  run_effect_stage(stage, {player, mode, mode.channels[c % kMaxChannels]}, player.channels[c % kMaxChannels]);
}

}  // namespace

// Outside the unnamed namespace because the header declares these extern; that gives the constants
// external linkage.
constexpr EffectStage kRowStartShow{kRowStartShowMain, kRowStartShowE};
constexpr EffectStage kRowStartAll{kRowStartAllMain, kRowStartAllE};
constexpr EffectStage kPerTickShow{kPerTickShowMain, kPerTickShowE};
// Some of its E handlers, such as those of E9, EC and ED, call back through the mode's row-start
// stage. Pair it with kRowStartAll: with the show's stage there, those three would reach
// effect_none and do nothing.
constexpr EffectStage kPerTickAll{kPerTickAllMain, kPerTickAllE};

std::span<const EffectKind> effect_kinds() { return kKinds; }

void effect_row_start(PlayerState& player, EffectMode& mode, std::size_t c) {
  run_stage(*mode.row_start, player, mode, c);
}
// Run the row start first on each row: the show's arpeggio reads the periods stored there, and its
// tone portamento and vibrato read the parameter rewritten there. A 300, for instance, slides at
// the remembered speed only because the row start put that speed in effect_param.
void effect_per_tick(PlayerState& player, EffectMode& mode, std::size_t c) {
  run_stage(*mode.per_tick, player, mode, c);
}

}  // namespace player
