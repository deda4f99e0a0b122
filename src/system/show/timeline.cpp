/*
 * Plays a table of numbered steps from first to last. run_timeline hands each row to run_step,
 * which traces it, draws or fades through the display and then pauses; run_loops_after then plays
 * an animation loop if one follows that number. No state is kept here between steps, so the order
 * of the rows is the order of the show.
 */
#include "show/timeline.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "display/display.h"
#include "platform/pc.h"

namespace show {
namespace {

// One row of the table. Only Plain, FadeIn and Glow use picture; the other kinds leave it empty.
struct Step {
  std::uint8_t number;
  StepKind kind;
  std::string_view picture;
  std::uint16_t pause_ms;  // after the step; 0 for none
};

using K = StepKind;

// Steps 9, 24 and 40 are the animation loops; they run in code below.
constexpr std::array<Step, 55> kSteps{{
    {1, K::Pause, "", 2300},
    {2, K::FadeIn, "gravis.pcx", 6500},
    {3, K::FadeToBlack, "", 1000},
    {4, K::Glow, "crew.pcx", 500},
    {5, K::ScreenReset, "", 0},
    {6, K::FadeIn, "start.pcx", 3500},
    {7, K::FadeToBlack, "", 0},
    {8, K::Plain, "pordask0.pcx", 1000},
    {10, K::Plain, "pordask2.pcx", 2000},
    {11, K::Plain, "pordask3.pcx", 2000},
    {12, K::Plain, "pordask4.pcx", 2000},
    {13, K::Plain, "pordask5.pcx", 2000},
    {14, K::Plain, "pordask6.pcx", 2500},
    {15, K::FadeIn, "brisol03.pcx", 400},
    {16, K::Plain, "brisol03.pcx", 300},
    {17, K::Plain, "brisol02.pcx", 300},
    {18, K::Plain, "brisol7.pcx", 300},
    {19, K::Plain, "brisol01.pcx", 300},
    {20, K::Plain, "brisol0.pcx", 300},
    {21, K::Plain, "brisol4.pcx", 300},
    {22, K::Plain, "brisol5.pcx", 300},
    {23, K::Plain, "brisol6.pcx", 300},
    {25, K::Plain, "brisol6.pcx", 300},
    {26, K::Plain, "brisol5.pcx", 300},
    {27, K::Plain, "brisol4.pcx", 300},
    {28, K::Plain, "brisol0.pcx", 300},
    {29, K::Plain, "brisol01.pcx", 300},
    {30, K::Plain, "brisol7.pcx", 300},
    {31, K::Plain, "brisol02.pcx", 300},
    {32, K::Plain, "brisol03.pcx", 1000},
    {33, K::FadeToBlack, "", 0},
    {34, K::ScreenReset, "", 1500},
    {35, K::FadeIn, "elf1.pcx", 2000},
    {36, K::FadeToBlack, "", 0},
    {37, K::Plain, "kerno1.pcx", 2800},
    {38, K::FadeToBlack, "", 0},
    {39, K::Plain, "qd1-2.pcx", 1500},
    {41, K::Plain, "greetz.pcx", 8300},
    {42, K::FadeToBlack, "", 0},
    {43, K::Plain, "wy1_01.pcx", 1000},
    {44, K::FadeToBlack, "", 0},
    {45, K::Plain, "wy1_02.pcx", 1000},
    {46, K::FadeToBlack, "", 0},
    {47, K::Plain, "wy1_03.pcx", 1000},
    {48, K::FadeToBlack, "", 0},
    {49, K::Plain, "wy1_04.pcx", 1000},
    {50, K::FadeToBlack, "", 0},
    {51, K::Plain, "wy1_05.pcx", 1000},
    {52, K::FadeToBlack, "", 0},
    {53, K::Plain, "wy1_06.pcx", 1000},
    {54, K::FadeToBlack, "", 0},
    {55, K::Plain, "wy1_07.pcx", 1000},
    {56, K::FadeToBlack, "", 0},
    {57, K::Plain, "wy1_08.pcx", 1000},
    {58, K::FadeToBlack, "", 0},
}};

void trace_step(std::uint8_t number, StepKind kind, std::string_view picture) {
  pc::trace("step",
            {{"step", static_cast<std::int64_t>(number)}, {"kind", step_kind_name(kind)}, {"picture", picture}});
}

// Traces before drawing, so that a step whose picture cannot be shown is still named in the trace.
// The pause comes last and thus adds to whatever time the drawing or fade takes.
void run_step(const Step& s) {
  trace_step(s.number, s.kind, s.picture);
  switch (s.kind) {
    case K::Pause:
      break;
    case K::Plain:
      display::show_picture(s.picture);
      break;
    case K::FadeIn:
      display::show_picture_fade_in(s.picture, display::kFadeInColour);
      break;
    case K::Glow:
      display::show_picture_glow(s.picture);
      break;
    case K::FadeToBlack:
      display::fade_to_black(true);
      break;
    case K::ScreenReset:
      // Goes through text mode and back, so that the steps after it find graphics mode again.
      display::set_text_mode();
      display::set_graphics_mode();
      break;
  }
  if (s.pause_ms != 0) pc::pause_ms(s.pause_ms);
}

// One picture of an animation loop, then its pause.
void loop_frame(std::uint8_t number, std::string_view picture, std::uint32_t pause_ms) {
  trace_step(number, K::Plain, picture);
  display::show_picture(picture);
  pc::pause_ms(pause_ms);
}

// Keyed by the row just played, since the loops have no rows of their own: case 8 plays step 9
// before row 10. If the rows are renumbered, these cases must change with them.
void run_loops_after(std::uint8_t number) {
  switch (number) {
    case 8:  // step 9: the door opens and shuts ten times
      // Twenty frames of 50 ms make 1000 ms of pauses.
      for (std::uint8_t pass = 0; pass < 10; ++pass) {
        loop_frame(9, "pordask0.pcx", 50);
        loop_frame(9, "pordask1.pcx", 50);
      }
      break;
    case 23:  // step 24: seventeen passes, each quicker than the last
      for (std::uint8_t k = 0; k < 17; ++k) {
        // Runs from 170 ms at k = 0 down to 10 ms at k = 16. More passes would break the formula:
        // k = 17 gives no pause and k = 18 a negative value that wraps to a huge unsigned one. The
        // pauses add up to 4 * 1530 = 6120 ms.
        const auto d = static_cast<std::uint32_t>(170 - 10 * k);
        loop_frame(24, "brisol1.pcx", d);
        loop_frame(24, "brisol3.pcx", d);
        loop_frame(24, "brisol2.pcx", d);
        loop_frame(24, "brisol3.pcx", d);
      }
      break;
    case 39:  // step 40
      // Step 39 has left qd1-2.pcx on the screen, so the loop starts with the other picture.
      for (std::uint8_t pass = 0; pass < 2; ++pass) {
        loop_frame(40, "qd1-1.pcx", 1500);
        loop_frame(40, "qd1-2.pcx", 1500);
      }
      break;
    default:
      break;
  }
}

}  // namespace

const char* step_kind_name(StepKind kind) {
  switch (kind) {
    case K::Pause:
      return "pause";
    case K::Plain:
      return "plain";
    case K::FadeIn:
      return "fade_in";
    case K::Glow:
      return "glow";
    case K::FadeToBlack:
      return "fade_to_black";
    case K::ScreenReset:
      return "screen_reset";
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "?";
}

void run_timeline() {
  for (const Step& s : kSteps) {
    run_step(s);
    run_loops_after(s.number);
  }
}

}  // namespace show
