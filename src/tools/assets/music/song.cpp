// The score of the show's default song and the assembly of its parts into a module.
//
// The show's timeline is fixed, so its steps begin at known times; the music is laid out
// against them like a film score. Every part begins a new order position at its mark, and
// its length in rows is planned with the player's own tick arithmetic (the PIT divided by
// 1193, a 32-bit accumulator carrying at the tempo's rate, `speed` ticks a row), so that
// the next part's first row plays when its scene begins. A part that ends before row 63
// ends its pattern with a break; the last row jumps back to the start.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "player/engine/isr.h"
#include "tools/assets/music/instruments.h"
#include "tools/assets/music/music.h"
#include "tools/assets/music/score.h"

namespace tools::music {
namespace {

// ---------------------------------------------------------------------------------------
// The player's clock

constexpr double kMsPerInterrupt = 1000.0 * player::kPitDivisor / static_cast<double>(pc::kPitInputHz);
constexpr int kFirstTempo = 125, kFirstSpeed = 6;

// The player's own accumulator step for a tempo: q = 2 * tempo / 5 ticks a second.
std::uint32_t increment_for(int tempo) { return player::tick_increment_for(static_cast<std::uint16_t>(2 * tempo / 5)); }

// When each row plays: the timer handler's arithmetic, row by row, with the F effects.
struct Clock {
  std::uint64_t interrupt = 0;
  std::uint32_t accumulator = 0;
  std::uint32_t increment = increment_for(kFirstTempo);
  int tempo = kFirstTempo;
  int speed = kFirstSpeed;
  int countdown = 1;  // the first tick starts the first row

  double now_ms() const { return static_cast<double>(interrupt) * kMsPerInterrupt; }

  // Runs to the tick that starts the next row, takes the row's F effects, returns its time.
  double play(const Row& row) {
    for (;;) {
      ++interrupt;
      const std::uint32_t before = accumulator;
      accumulator += increment;
      if (accumulator < before && --countdown == 0) break;
    }
    const double at = now_ms();
    countdown = speed;
    for (const Cell& c : row) {
      if (c.effect != kSpeedTempo || c.param == 0) continue;
      if (c.param < 32) {
        speed = countdown = c.param;
      } else {
        tempo = c.param;
        increment = increment_for(c.param);
      }
    }
    return at;
  }
};

// ---------------------------------------------------------------------------------------
// The show's marks: when its steps begin, offline, in ms after the timeline starts (which is
// when the music starts). The glow's four names light up at even spacing inside step 4.

constexpr double kCard = 2300.000, kCardFade = 10375.000, kCrew = 12286.085, kTitle = 29621.239, kTitleFade = 34696.239,
                 kDoor = 35598.967, kFlicker = 36598.967, kDoorOpens = 37598.967, kMetronome = 48098.967,
                 kBuildUp = 50073.967, kSwing = 52473.967, kTakeApart = 58593.967, kHoldStill = 60693.967,
                 kElf = 64094.256, kCore = 68572.600, kDance = 72282.312, kGreetings = 79782.312,
                 kGreetingsFade = 88082.312, kEnd = 104285.712;
constexpr double kGlowPhase = (kTitle - 500.0 - kCrew) / 4;
constexpr double kCards[8] = {88990.284, 90902.213, 92814.141, 94726.070, 96637.998, 98549.927, 100461.855, 102373.784};

// Row length at a tempo and speed, for placing sounds that must end on a mark.
double row_ms(int tempo, int speed) { return speed * (4294967296.0 / increment_for(tempo)) * kMsPerInterrupt; }

// A riser started so that it ends as row `end_row` begins.
void riser_into(Track& t, int ch, int end_row, int lead_rows, int tempo, int speed) {
  const double wanted_ms = lead_rows * row_ms(tempo, speed);
  const double skip = static_cast<double>(kRiserBytes) - wanted_ms / 1000.0 * kRiserRate;
  const long param = std::lround(std::max(0.0, skip) / 256.0);
  t.note(end_row - lead_rows, ch, kRiser, "C-3", kOffset, static_cast<std::uint8_t>(std::min(param, 255L)));
}

// ---------------------------------------------------------------------------------------
// Shared figures

// Bass in eighths, root and octave: the pulse under most of the song.
void octave_bass(Track& t, int r, const char* low, const char* high, int rows = 16) {
  for (int i = 0; i < rows; i += 2) t.note(r + i, kLow, kBass, (i / 2) % 2 ? high : low);
}

// A held chord from one note through the arpeggio, held for `rows`.
void arp_chord(Track& t, int r, int ch, Instrument ins, const char* root, std::uint8_t intervals, int rows) {
  t.note(r, ch, ins, root, kArpeggio, intervals);
  t.hold(r + 1, r + rows, ch, kArpeggio, intervals);
}

// The main beat of one bar: kick, snare on two and four, hats between.
void beat(Track& t, int r, bool open_end = false) {
  t.drums(r, kDrums, open_end ? "K . H . S . H . K . H K S . O ." : "K . H . S . H . K . H K S . H .");
  for (const int h : {2, 6, 10, 14}) t.fx(r + h, kDrums, kSetVolume, h % 4 == 2 ? 0x20 : 0x18);
  t.fx(r + 11, kDrums, kSetVolume, 0x28);
}

// Vibrato on the rows after each held note of a line, where the cell is free.
void sing(Track& t, int from, int to, int ch, std::uint8_t vibrato) { t.hold(from, to, ch, kVibrato, vibrato); }

// ---------------------------------------------------------------------------------------
// The parts

// Out of the black: a low A and its fifth swell up from nothing, and a rising wash of noise
// lands on the card's first picture.
void opening(Track& t) {
  const int n = t.size();
  t.note(0, kLow, kSub, "A-1", kSetVolume, 0);
  t.hold(1, 7, kLow, kVolumeSlide, 0x10);
  t.note(0, kChords, kPad, "A-2", kSetVolume, 0);
  t.hold(2, 8, kChords, kVolumeSlide, 0x10);
  t.note(5, kDrums, kChoir, "E-2", kSetVolume, 0);
  for (int r = 6; r < n - 1; ++r) t.ext(r, kDrums, kFineVolumeUp, 2);
  riser_into(t, kTop, n, n - 3, 125, 6);
}

// The sound card: a chip arpeggio swells up with the picture, the bells give the theme's
// first notes, the bass comes in, and a roll leads to the fade.
void card(Track& t) {
  // Bar 1, A minor, rising with the fade-in: arpeggio rows between fine volume steps.
  t.note(0, kChords, kChip, "A-2", kSetVolume, 0x0C);
  for (int r = 1; r < 16; ++r)
    r % 2 && r < 13 ? t.ext(r, kChords, kFineVolumeUp, 3) : t.fx(r, kChords, kArpeggio, 0x37);
  t.note(0, kTop, kBell, "E-3");
  t.note(3, kDrums, kBellEcho, "E-3", kExtended, kNoteDelay | 3);
  t.note(8, kTop, kBell, "A-2");
  t.note(11, kDrums, kBellEcho, "A-2", kExtended, kNoteDelay | 3);
  // Bars 2 to 4: F, C over E, G; the chip chord restarts on a syncopated figure.
  const char* roots[] = {"F-2", "E-2", "G-2"};
  const std::uint8_t shapes[] = {0x47, 0x38, 0x47};
  for (int b = 0; b < 3; ++b) {
    const int r = 16 + 16 * b;
    arp_chord(t, r, kChords, kChip, roots[b], shapes[b], 16);
    for (const int s : {3, 6, 10, 12}) t.note(r + s, kChords, kChip, roots[b], kArpeggio, shapes[b]);
  }
  t.line(16, kTop, kBell, "C-3 . . A-2 . . F-2 . . . . . G-2 . A-2 .");
  t.line(32, kTop, kBell, "G-2 . . E-3 . . D-3 . . . C-3 . . . D-3 .");
  t.line(48, kTop, kBell, "B-2 . . . . . D-3 . . . G-3 . . . . .");
  t.note(19, kDrums, kBellEcho, "C-3", kExtended, kNoteDelay | 3);
  t.note(35, kDrums, kBellEcho, "E-3", kExtended, kNoteDelay | 3);
  // Bass: long notes in bar 2, then the pulse.
  t.note(16, kLow, kBass, "F-1");
  t.note(24, kLow, kBass, "F-2");
  octave_bass(t, 32, "C-2", "C-1");
  t.fx(32, kLow, kSetVolume, 0x30);
  octave_bass(t, 48, "G-1", "G-2");
  // Hats from bar 3, the kick in bar 4, and a snare roll that grows into the fade.
  for (int r = 38; r < 48; r += 2) t.drums(r, kDrums, "H"), t.fx(r, kDrums, kSetVolume, r % 4 ? 0x14 : 0x20);
  t.drums(48, kDrums, "K . H . . . H . K . H . S . S S");
  t.fx(50, kDrums, kSetVolume, 0x20);
  t.fx(54, kDrums, kSetVolume, 0x20);
  t.fx(58, kDrums, kSetVolume, 0x20);
  t.fx(60, kDrums, kSetVolume, 0x20);
  t.ext(62, kDrums, kRetrigger, 3);
  t.ext(63, kDrums, kRetrigger, 2);
}

// The card fades to black: the chord sinks with it; in the dark a choir draws breath and
// a wash rises into the credits.
void card_fade(Track& t) {
  const int n = t.size();
  t.note(0, kChords, kPad, "A-2", kSetVolume, 0x30);
  t.hold(1, 10, kChords, kVolumeSlide, 0x01);
  t.note(0, kLow, kBass, "A-1");
  t.hold(1, 10, kLow, kVolumeSlide, 0x01);
  t.note(0, kTop, kBell, "E-3");
  t.note(2, kDrums, kCrash, "B-3", kSetVolume, 0x20);
  t.note(8, kTop, kChoir, "E-2", kSetVolume, 0x04);
  t.hold(9, n, kTop, kVolumeSlide, 0x20);
  riser_into(t, kDrums, n, 7, 120, 6);
}

// The credits: four names glow up one after another, each with a swelling choir chord that
// sinks as the picture goes dark. The band grows with the crew: the pulse for the coder,
// the melody for the musician, sparkles for the artist, bells and the beat for ideas.
struct Glow {
  const char* choir;
  const char* bass_low;
  const char* bass_high;
};
constexpr Glow kGlows[4] = {{"A-2", "A-1", "A-2"}, {"A-2", "F-1", "F-2"}, {"G-2", "C-2", "C-1"}, {"G#2", "E-1", "E-2"}};

void glow_common(Track& t, int phase) {
  const Glow& g = kGlows[phase];
  // The chord rises with the red glow (1.6 s), holds, and falls with the fade to black.
  t.note(0, kChords, kChoir, g.choir, kSetVolume, 0x08);
  t.hold(1, 11, kChords, kVolumeSlide, 0x10);
  for (int r = 24; r < 31; ++r) t.ext(r, kChords, kFineVolumeDown, 9);
  octave_bass(t, 0, g.bass_low, g.bass_high, 32);
  const int base = 0x12 + 6 * phase;
  for (int r = 0; r < 32; r += 2)
    t.fx(r, kLow, kSetVolume, static_cast<std::uint8_t>(r < 24 ? base : base - (r - 22) * 2));
}

void glow_code(Track& t) {
  glow_common(t, 0);
  // Keystrokes: soft hats that quicken.
  t.drums(0, kDrums, "H . . . H . . . H . . . H . H . H . . . H . . . H . H . H . H H");
  for (int r = 0; r < 32; ++r)
    if (t.rows()[static_cast<std::size_t>(r)][kDrums].sample) t.fx(r, kDrums, kSetVolume, 0x10 + (r % 4 == 0 ? 8 : 0));
  t.note(0, kTop, kBell, "E-3");
  t.note(0, kDrums, kHat, "B-3");  // at the sample's own volume, leaving room for the new tempo
  t.note(12, kTop, kBell, "C-3");
  t.note(20, kTop, kBell, "B-2");
}

void glow_music(Track& t) {
  glow_common(t, 1);
  t.drums(0, kDrums, "K . H . . . H . K . H . . . H . K . H . . . H . K . H . . . H .");
  // The theme's first phrase, sung with vibrato, the last note sinking with the fade.
  t.line(0, kTop, kLead, "E-3 . . . . . D-3 . C-3 . . . B-2 . C-3 . A-2");
  sing(t, 1, 6, kTop, 0x34);
  sing(t, 9, 12, kTop, 0x34);
  sing(t, 17, 24, kTop, 0x44);
  t.hold(24, 31, kTop, kVibratoVolume, 0x02);
}

void glow_pixels(Track& t) {
  glow_common(t, 2);
  beat(t, 0);
  beat(t, 16);
  // Pixels: a chip arpeggio that blinks on and off in sixteenths.
  for (int r = 0; r < 24; r += 3) t.note(r, kTop, kChip, "C-3", kArpeggio, 0x47), t.ext(r + 1, kTop, kNoteCut, 3);
  t.note(24, kTop, kChip, "D-3", kArpeggio, 0x35);
  t.hold(25, 31, kTop, kVolumeSlide, 0x04);
}

void glow_ideas(Track& t) {
  const int n = t.size();
  glow_common(t, 3);
  beat(t, 0);
  beat(t, 16, true);
  t.line(0, kTop, kBell, "B-2 . . E-3 . . G#3 . . . B-3 . . . G#3 . E-3 . . . . . . . B-2");
  // After the last name: a roll that speeds up into the title.
  for (int r = 32; r < n; ++r)
    t.note(r, kDrums, r < n - 3 ? kSnareSoft : kSnare, "C-3", kExtended,
           static_cast<std::uint8_t>(kRetrigger | (r < n - 2 ? 3 : 2)));
  for (int r = 32; r < n; r += 2)
    t.note(r, kTop, kTom, r < n - 2 ? "C-3" : "G-2", kSetVolume, static_cast<std::uint8_t>(0x18 + 4 * (r - 32)));
  octave_bass(t, 32, "E-1", "E-2", n - 32);
}

// The title over the setting sun: the whole band and the theme.
void title(Track& t) {
  const char* chord_roots[] = {"A-2", "F-2", "G-2"};
  const std::uint8_t shapes[] = {0x37, 0x47, 0x47};
  const char* bass[][2] = {{"A-1", "A-2"}, {"F-1", "F-2"}, {"G-1", "G-2"}};
  for (int b = 0; b < 3; ++b) {
    beat(t, 16 * b, b == 2);
    arp_chord(t, 16 * b, kChords, kPad, chord_roots[b], shapes[b], 16);
    octave_bass(t, 16 * b, bass[b][0], bass[b][1]);
  }
  t.drums(0, kDrums, "I");
  t.line(0, kTop, kLead, "E-3 . . . . . D-3 . C-3 . . . B-2 . C-3 .");
  t.line(16, kTop, kLead, "A-2 . . . . . . . . . G-2 . A-2 . C-3 .");
  t.line(32, kTop, kLead, "B-2 . . . . . . . . . . . A-2 . G-2 .");
  t.fx(16, kTop, kTonePorta, 0x0C);  // glide down from C into A
  sing(t, 1, 6, kTop, 0x34);
  sing(t, 9, 12, kTop, 0x34);
  sing(t, 17, 26, kTop, 0x45);
  sing(t, 33, 44, kTop, 0x46);
}

// The title fades to black: a last crash, and everything sinks with the picture.
void title_fade(Track& t) {
  const int n = t.size();
  t.drums(0, kDrums, "X");
  t.note(0, kTop, kLead, "A-2", kVibrato, 0x45);
  t.hold(1, n - 1, kTop, kVibratoVolume, 0x01);
  t.note(0, kChords, kPad, "A-2");
  t.hold(1, n - 1, kChords, kVolumeSlide, 0x01);
  t.note(0, kLow, kBass, "A-1");
  t.hold(1, n - 1, kLow, kVolumeSlide, 0x02);
}

// A house at night. A low D under a dark pad; a heartbeat.
void door(Track& t) {
  t.note(0, kLow, kSub, "D-2", kSetVolume, 0x08);
  t.hold(1, 5, kLow, kVolumeSlide, 0x10);
  t.note(0, kChords, kPad, "D-2", kSetVolume, 0x04);
  t.hold(1, 4, kChords, kVolumeSlide, 0x10);
  t.drums(2, kDrums, "K . K");
  t.fx(2, kDrums, kSetVolume, 0x24);
  t.fx(4, kDrums, kSetVolume, 0x14);
}

// The lamp flickers, a frame every 50 ms: at tempo 100 and speed 4 a row is 100 ms and a
// tick 25 ms, so a hat retriggered on its second tick buzzes with every frame.
void flicker(Track& t) {
  for (int r = 0; r < t.size(); ++r) t.note(r, kTop, kHat, "B-3", kExtended, kRetrigger | 2);
  t.drums(3, kDrums, "K . K");
  t.fx(3, kDrums, kSetVolume, 0x24);
  t.fx(5, kDrums, kSetVolume, 0x14);
}

// The door swings open in four stages, each with a groan of its hinge (a slide up, a wobble
// of fine slides, a slide back), over D minor, B flat, G minor and A; the heartbeat quickens.
// Light pours out, someone stands in the doorway: a hit, the choir and the theme's call.
void door_opens(Track& t) {
  const int n = t.size();
  const char* sub[] = {"D-2", "A#1", "G-1", "A-1"};
  const char* pad[] = {"D-2", "A#1", "G-2", "A-2"};
  const char* beats[] = {"K . K . . . . . . . . . . . . .", "K . K . . . . . K . K . . . . .",
                         "K . K . . . K . K . K . . . K .", "K . K . K . K . K . K . S S S S"};
  for (int f = 0; f < 4; ++f) {
    const int r = 16 * f;
    t.note(r, kLow, kSub, sub[f], kSetVolume, static_cast<std::uint8_t>(0x14 + 6 * f));
    t.note(r, kChords, kPad, pad[f], f == 3 ? kArpeggio : kSetVolume,
           static_cast<std::uint8_t>(f == 3 ? 0x47 : 0x0C + 6 * f));
    if (f == 3) t.hold(r + 1, r + 16, kChords, kArpeggio, 0x47);
    t.drums(r, kDrums, beats[f]);
    for (int i = 0; i < 16; ++i)
      if (t.rows()[static_cast<std::size_t>(r + i)][kDrums].sample && r + i > 0)  // row 0 takes the tempo
        t.fx(r + i, kDrums, kSetVolume, static_cast<std::uint8_t>(0x10 + 6 * f + (i % 4 == 2 ? -6 : 0)));
    const char* creak_note = f % 2 ? "D-2" : "C-2";
    t.note(r, kTop, kCreak, creak_note);
    t.hold(r + 1, r + 7, kTop, kPortaUp, static_cast<std::uint8_t>(1 + f / 2));
    for (int i = 7; i < 12; ++i) t.ext(r + i, kTop, i % 2 ? kFineUp : kFineDown, 3);
    t.hold(r + 12, r + 15, kTop, kPortaDown, 0x02);
    t.fx(r + 15, kTop, kSetVolume, 0x10);
  }
  t.ext(62, kDrums, kRetrigger, 2);
  t.ext(63, kDrums, kRetrigger, 1);
  // The doorway.
  t.drums(64, kDrums, "I");
  t.note(64, kChords, kChoir, "A-2");
  t.note(64, kLow, kSub, "A-1");
  t.note(64, kTop, kBell, "E-3");
  t.line(68, kTop, kLead, "E-3 . . . D-3 . C-3 . B-2");
  sing(t, 69, 72, kTop, 0x34);
  sing(t, 77, n, kTop, 0x45);
  t.hold(72, n, kChords, kVolumeSlide, 0x01);
}

// The metronome's outline fades in: the last note of the doorway still rings; slow ticks.
void metronome(Track& t) {
  t.note(0, kChords, kPad, "A-2", kSetVolume, 0x00);
  t.hold(1, 12, kChords, kVolumeSlide, 0x10);
  t.note(0, kLow, kSub, "A-1", kSetVolume, 0x20);
  for (int r = 0; r < 16; r += 4) t.note(r, kDrums, kClick, "C-3", kSetVolume, static_cast<std::uint8_t>(0x0C + r));
}

// It is put together piece by piece: a bell and a click for each piece, rising.
void build_up(Track& t) {
  t.line(0, kTop, kBell, "E-2 A-2 B-2 C-3 E-3 G-3 A-3 B-3");
  for (int r = 0; r < 8; ++r) {
    t.fx(r, kTop, kSetVolume, static_cast<std::uint8_t>(0x0C + 3 * r));
    t.note(r, kDrums, kClick, "C-3", kSetVolume, static_cast<std::uint8_t>(0x10 + 2 * r));
  }
  t.note(0, kLow, kBass, "A-1", kSetVolume, 0x14);
  t.note(4, kLow, kBass, "E-1", kSetVolume, 0x18);
}

// The arm swings, left and right, faster and faster: one row for each swing, at speeds
// 17 down to 1 ticks of 20 ms, so every click lands on a swing's end. The bass pulses with
// it until it is a buzz, the pad climbs, a music box winds up and gives way to a roll.
void swing(Track& t) {
  for (int k = 0; k < 17; ++k) {
    const int speed = 17 - k;
    for (int h = 0; h < 2; ++h) {
      const int r = 2 * k + h;
      t.note(r, kDrums, kClick, h ? "C-3" : "D-3", kSetVolume, static_cast<std::uint8_t>(0x14 + k * 2));
      t.note(r, kLow, kBass, h ? "A-2" : "A-1");
      if (h) t.fx(r, kLow, kSetVolume, static_cast<std::uint8_t>(0x0C + 3 * k));
      if (r == 0)
        t.note(r, kChords, kPad, "A-2", kSetVolume, 0x10);
      else if ((h || k > 8) && r < t.size() - 1)  // the last row leaves room for the break
        t.fx(r, kChords, kPortaUp, 0x01);
      if (k < 8) {
        const char* box[] = {"A-2", "C-3", "E-3", "A-3", "G-3", "E-3", "C-3", "E-3"};
        t.note(r, kTop, kBell, box[(r / 2 + h * 3) % 8], kSetVolume, static_cast<std::uint8_t>(0x10 + 3 * k));
      } else {
        const int every = speed >= 8 ? 3 : speed >= 5 ? 2 : 1;
        t.note(r, kTop, k < 13 ? kSnareSoft : kSnare, "C-3", kExtended, static_cast<std::uint8_t>(kRetrigger | every));
      }
      if (h == 0 && k > 0) t.fx(r, kLow, kSpeedTempo, static_cast<std::uint8_t>(speed));
    }
  }
}

// The climax, then it is taken apart piece by piece: the bells fall back down, each click
// softer, the choir sinking a step at a time.
void take_apart(Track& t) {
  t.drums(0, kDrums, "I");
  t.note(0, kChords, kChoir, "A-2");
  t.note(0, kLow, kBass, "A-1");
  t.line(0, kTop, kBell, "A-3 G-3 E-3 C-3 B-2 A-2 E-2");
  for (int r = 1; r < 7; ++r) {
    t.note(r, kDrums, kClick, "C-3", kSetVolume, static_cast<std::uint8_t>(0x34 - 6 * r));
    t.ext(r, kChords, kFineVolumeDown, 8);
  }
}

// Still for a second, then the fade and a long dark: a soft chord sinks, and a wash rises
// into the night of the elf.
void hold_still(Track& t) {
  const int n = t.size();
  t.note(0, kLow, kSub, "A-1", kSetVolume, 0x28);
  t.note(0, kChords, kChoir, "E-2", kSetVolume, 0x24);
  t.note(0, kTop, kBell, "C-3");
  t.note(4, kTop, kBell, "B-2");
  t.note(6, kDrums, kBellEcho, "B-2", kExtended, kNoteDelay | 4);
  t.hold(8, 17, kChords, kVolumeSlide, 0x01);
  t.hold(8, 17, kLow, kVolumeSlide, 0x01);
  riser_into(t, kDrums, n, 12, 125, 6);
}

// The elf in the night forest. F lydian: bells ring a slow figure with echoes, a flute-like
// lead glides and sways, the choir breathes in with the lights and out with the fade.
void elf(Track& t) {
  t.note(0, kLow, kChoir, "F-2", kSetVolume, 0x08);
  t.hold(1, 10, kLow, kVolumeSlide, 0x10);
  t.note(12, kLow, kChoir, "G-2");
  t.hold(24, 30, kLow, kVolumeSlide, 0x02);
  t.line(0, kChords, kBell, "F-2 A-2 C-3 E-3 . . G-2 B-2 D-3 . . . F-2 A-2 C-3 E-3 . . G-2 B-2 D-3 F-3 . . A-3");
  for (int r = 0; r < t.size(); ++r)
    if (t.rows()[static_cast<std::size_t>(r)][kChords].sample) t.fx(r, kChords, kSetVolume, 0x18);
  for (const int r : {3, 8, 15, 20})
    t.note(r + 1, kDrums, kBellEcho, r == 3 || r == 15 ? "E-3" : "D-3", kExtended, kNoteDelay | 3);
  t.line(2, kTop, kLead, "C-3 . . . E-3 . . . . . D-3 . . . C-3 . B-2 . C-3 . . . A-2");
  t.fx(6, kTop, kTonePorta, 0x06);   // C glides up to E
  t.fx(20, kTop, kTonePorta, 0x08);  // and B slips up to C
  sing(t, 3, 6, kTop, 0x24);
  sing(t, 7, 12, kTop, 0x35);
  sing(t, 13, 16, kTop, 0x35);
  sing(t, 21, 24, kTop, 0x45);
  t.hold(24, 30, kTop, kVibratoVolume, 0x02);
}

// The journey to the core: down and down. The sub slides all the way, the choir steps down
// one fine slide at a time, heavy drums fall in pitch, and a lead note glides down while it
// fades with the picture.
void core(Track& t) {
  const int n = t.size();
  t.note(0, kLow, kSub, "A-2", kSetVolume, 0x30);
  t.hold(1, 23, kLow, kPortaDown, 0x02);
  t.hold(23, n, kLow, kVolumeSlide, 0x01);
  t.note(0, kChords, kChoir, "A-2", kSetVolume, 0x2C);
  for (int r = 1; r < 23; ++r) t.ext(r, kChords, kFineDown, 12);
  t.hold(23, n - 1, kChords, kVolumeSlide, 0x01);
  t.drums(0, kDrums, "I . . . . . . . T . . . . . . . K . . . . . . . T . . T . T");
  t.note(24, kDrums, kTom, "A-2");
  t.note(27, kDrums, kTom, "F-2");
  t.note(29, kDrums, kTom, "D-2");
  t.note(0, kTop, kLead, "E-3");
  sing(t, 1, 8, kTop, 0x34);
  t.note(8, kTop, kLead, "A-1", kTonePorta, 0x02);
  t.hold(9, 16, kTop, kTonePorta, 0x00);
  t.hold(16, n, kTop, kTonePortaVolume, 0x01);
}

// The dancing robot, one pose a bar at 160: four on the floor with a late clap, funky
// octaves with cut notes, chip stabs, and a riff with a robot's slides.
void dance(Track& t) {
  const char* roots[] = {"A-2", "F-2", "E-2", "G-2", "A-2"};
  const std::uint8_t shapes[] = {0x37, 0x47, 0x38, 0x47, 0x37};
  const char* bass[][2] = {{"A-1", "A-2"}, {"F-1", "F-2"}, {"C-2", "C-1"}, {"G-1", "G-2"}, {"A-1", "A-2"}};
  const char* riffs[] = {
      "E-3 . E-3 . D-3 . E-3 . . . G-3 . E-3 . D-3 .", "C-3 . C-3 . B-2 . C-3 . . . E-3 . D-3 . C-3 .",
      "E-3 . E-3 . D-3 . E-3 . . . G-3 . A-3 . G-3 .", "D-3 . B-2 . D-3 . G-3 . . . F-3 . D-3 . B-2 ."};
  for (int b = 0; b < 5; ++b) {
    const int r = 16 * b;
    if (b < 4) {
      t.drums(r, kDrums, "K . H . C . H . K . H K C . H H");
      t.fx(r + 12, kDrums, kExtended, kNoteDelay | 2);  // the second clap a little late
      t.fx(r + 15, kDrums, kExtended, kRetrigger | 2);
      for (const int h : {2, 6, 10, 14}) t.fx(r + h, kDrums, kSetVolume, 0x1C);
    }
    // Bass: root, octave, root on the sixteenths, the ones between the eighths as ghosts.
    const char* lo = bass[b][0];
    const char* hi = bass[b][1];
    const char* figure[] = {lo, nullptr, hi, lo, nullptr, lo, hi, nullptr, lo, nullptr, hi, nullptr, lo, hi, lo, hi};
    for (int i = 0; i < 16; ++i)
      if (figure[i]) t.note(r + i, kLow, kBass, figure[i], kSetVolume, i % 2 ? 0x18 : 0x38);
    // Stabs on the off-beats, cut on the next row.
    for (const int s : {2, 6, 10, 14}) {
      t.note(r + s, kChords, kChip, roots[b], kArpeggio, shapes[b]);
      if (r + s + 1 < t.size() - 1) t.ext(r + s + 1, kChords, kNoteCut, 3);
    }
    if (b < 4) t.line(r, kTop, kLead, riffs[b]);
  }
  // Robot bends: fine slides down on the held note of each riff, each heard from the next row.
  for (const int r : {7, 23, 39, 55})
    for (int i = 0; i < 3; ++i) t.ext(r + i, kTop, kFineDown, 3);
  t.fx(12, kTop, kTonePorta, 0x10);
  t.fx(44, kTop, kTonePorta, 0x10);
  // Bar 5: the lead slides up to A, toms fall around it.
  t.note(64, kTop, kLead, "A-2", kVibrato, 0x46);
  t.hold(65, 72, kTop, kVibrato, 0x46);
  t.hold(72, t.size() - 1, kTop, kPortaUp, 0x03);
  t.drums(64, kDrums, "K . . . K . . . T . T . T T T T");
  const char* toms[] = {"C-3", "C-3", "A-2", "A-2", "F-2", "D-2"};
  for (int i = 0; i < 6; ++i) t.note(72 + (i < 2 ? 2 * i : 2 + i), kDrums, kTom, toms[i]);
}

// The greetings: the theme comes home, at 173, the whole band, the lead gliding and singing;
// a roll in the last bar.
void greetings(Track& t) {
  const char* roots[] = {"A-2", "F-2", "E-2", "G-2", "A-2", "E-2"};
  const std::uint8_t shapes[] = {0x37, 0x47, 0x38, 0x47, 0x37, 0x47};
  const char* bass[][2] = {{"A-1", "A-2"}, {"F-1", "F-2"}, {"C-2", "C-1"},
                           {"G-1", "G-2"}, {"A-1", "A-2"}, {"E-1", "E-2"}};
  for (int b = 0; b < 6; ++b) {
    const int r = 16 * b;
    if (b < 5) beat(t, r, b == 3);
    arp_chord(t, r, kChords, kPad, roots[b], shapes[b], 16);
    octave_bass(t, r, bass[b][0], bass[b][1]);
  }
  t.drums(0, kDrums, "I");
  t.drums(64, kDrums, "I");
  t.line(0, kTop, kLead, "E-3 . . . . . D-3 . C-3 . . . B-2 . C-3 .");
  t.line(16, kTop, kLead, "A-2 . . . . . . . . . G-2 . A-2 . C-3 .");
  t.line(32, kTop, kLead, "G-2 . . . . . E-2 . G-2 . . . C-3 . D-3 .");
  t.line(48, kTop, kLead, "B-2 . . . . . . . . . . . A-2 . B-2 .");
  t.line(64, kTop, kLead, "C-3 . . . B-2 . C-3 . E-3 . . . D-3 . C-3 .");
  t.line(80, kTop, kLead, "B-2");
  t.fx(16, kTop, kTonePorta, 0x0C);
  t.fx(64, kTop, kTonePorta, 0x04);
  sing(t, 1, 6, kTop, 0x34);
  sing(t, 9, 12, kTop, 0x34);
  sing(t, 17, 26, kTop, 0x45);
  sing(t, 33, 38, kTop, 0x34);
  sing(t, 49, 60, kTop, 0x46);
  sing(t, 65, 68, kTop, 0x34);
  sing(t, 73, 76, kTop, 0x34);
  sing(t, 81, 95, kTop, 0x47);
  // The last bar: snare in sixteenths, retriggered faster, louder.
  for (int r = 80; r < 96; ++r) {
    t.note(r, kDrums, r < 88 ? kSnareSoft : kSnare, "C-3", kExtended,
           static_cast<std::uint8_t>(kRetrigger | (r < 88   ? 3
                                                   : r < 92 ? 2
                                                            : 1)));
  }
}

// The greetings fade: the band stops on a crash and the chord sinks with the picture.
void greetings_fade(Track& t) {
  const int n = t.size();
  t.drums(0, kDrums, "X");
  t.note(0, kChords, kPad, "A-2");
  t.hold(1, n, kChords, kVolumeSlide, 0x01);
  t.note(0, kLow, kBass, "A-1");
  t.hold(1, n, kLow, kVolumeSlide, 0x01);
  t.note(0, kTop, kLead, "A-2", kVibrato, 0x47);
  t.hold(1, n - 1, kTop, kVibratoVolume, 0x01);
}

// Eight closing cards, each shown for a second and faded for one. The theme, slowly, a
// phrase a card; each phrase rings out and fades with its card. The last turns to A major
// and fades away with the last picture.
struct CardPhrase {
  const char* chord;
  std::uint8_t shape;
  const char* bass;
  const char* melody;
  const char* echo;  // the phrase's first note, echoed
};
constexpr CardPhrase kCardPhrases[8] = {
    {"A-2", 0x37, "A-1", "E-3 . . . D-3 . C-3 . B-2", "E-3"}, {"F-2", 0x47, "F-1", "A-2 . . . . . G-2 . A-2", "A-2"},
    {"E-2", 0x38, "C-2", "G-2 . . . E-2 . G-2 . C-3", "G-2"}, {"G-2", 0x47, "G-1", "B-2 . . . . . A-2 . B-2", "B-2"},
    {"A-2", 0x37, "A-1", "C-3 . . . B-2 . C-3 . E-3", "C-3"}, {"F-2", 0x47, "F-1", "F-3 . . . E-3 . C-3 . A-2", "F-3"},
    {"G-2", 0x47, "G-1", "D-3 . . . B-2 . D-3 . G-3", "D-3"}, {"A-2", 0x47, "A-1", "C#3 . . . E-3 . . . A-2", "C#3"},
};

void closing_card(Track& t, int k) {
  const int n = t.size();
  const CardPhrase& p = kCardPhrases[k];
  const bool last = k == 7;
  arp_chord(t, 0, kChords, kPad, p.chord, p.shape, 8);
  t.fx(8, kChords, kSetVolume, 0x28);
  t.hold(9, n, kChords, kVolumeSlide, 0x01);
  t.note(0, kLow, kBass, p.bass, kSetVolume, 0x30);
  t.hold(8, n, kLow, kVolumeSlide, 0x01);
  t.line(0, kTop, kLead, p.melody);
  sing(t, 1, 4, kTop, 0x23);
  sing(t, 5, 8, kTop, 0x23);
  t.hold(9, n - 1, kTop, kVibratoVolume, 0x01);
  t.note(2, kDrums, kBellEcho, p.echo, kExtended, kNoteDelay | 3);
  if (!last) t.note(n - 2, kDrums, kHat, "B-3", kSetVolume, 0x10);
}

template <int K>
void card_k(Track& t) {
  closing_card(t, K);
}

// ---------------------------------------------------------------------------------------
// The parts in order, each at its mark

struct Part {
  const char* scene;  // the timeline's picture or step the part begins with
  int step;           // the timeline step it begins with; 0 inside a step
  double at_ms;       // when its first row should play
  int tempo, speed;
  int rows;  // 0: as many as reach the next part's mark
  bool fit;  // the last row's length adjusted in ticks to land the next part exactly
  void (*write)(Track&);
};

constexpr Part kParts[] = {
    {"black opening", 1, 0.0, 125, 6, 0, false, opening},
    {"gravis.pcx", 2, kCard, 120, 6, 64, true, card},
    {"card fades", 3, kCardFade, 120, 6, 0, true, card_fade},
    {"crew.pcx", 4, kCrew, 115, 6, 0, true, glow_code},
    {"crew: music", 0, kCrew + kGlowPhase, 115, 6, 0, true, glow_music},
    {"crew: pixels", 0, kCrew + 2 * kGlowPhase, 115, 6, 0, true, glow_pixels},
    {"crew: ideas", 0, kCrew + 3 * kGlowPhase, 115, 6, 0, true, glow_ideas},
    {"start.pcx", 6, kTitle, 143, 6, 48, true, title},
    {"title fades", 7, kTitleFade, 143, 6, 0, true, title_fade},
    {"pordask0.pcx", 8, kDoor, 120, 6, 0, true, door},
    {"lamp flickers", 9, kFlicker, 100, 4, 0, true, flicker},
    {"pordask2.pcx", 10, kDoorOpens, 120, 6, 0, true, door_opens},
    {"brisol03.pcx", 15, kMetronome, 125, 6, 0, true, metronome},
    {"brisol03.pcx built up", 16, kBuildUp, 125, 15, 8, false, build_up},
    {"brisol1.pcx", 24, kSwing, 125, 17, 34, false, swing},
    {"brisol6.pcx", 25, kTakeApart, 125, 15, 7, false, take_apart},
    {"brisol03.pcx again", 32, kHoldStill, 125, 6, 0, true, hold_still},
    {"elf1.pcx", 35, kElf, 100, 6, 0, true, elf},
    {"kerno1.pcx", 37, kCore, 125, 6, 0, true, core},
    {"qd1-2.pcx", 39, kDance, 160, 6, 0, true, dance},
    {"greetz.pcx", 41, kGreetings, 173, 6, 96, true, greetings},
    {"greetings fade", 42, kGreetingsFade, 173, 6, 0, true, greetings_fade},
    {"wy1_01.pcx", 43, kCards[0], 125, 6, 0, true, card_k<0>},
    {"wy1_02.pcx", 45, kCards[1], 125, 6, 0, true, card_k<1>},
    {"wy1_03.pcx", 47, kCards[2], 125, 6, 0, true, card_k<2>},
    {"wy1_04.pcx", 49, kCards[3], 125, 6, 0, true, card_k<3>},
    {"wy1_05.pcx", 51, kCards[4], 125, 6, 0, true, card_k<4>},
    {"wy1_06.pcx", 53, kCards[5], 125, 6, 0, true, card_k<5>},
    {"wy1_07.pcx", 55, kCards[6], 125, 6, 0, true, card_k<6>},
    {"wy1_08.pcx", 57, kCards[7], 125, 6, 0, true, card_k<7>},
};

// Puts a structural effect (speed, tempo, break, jump) into a cell that has no effect of
// its own, an empty one first.
void place(Row& row, std::uint8_t effect, std::uint8_t param, const char* part, int r) {
  for (const bool need_empty : {true, false})
    for (int ch = kChannels - 1; ch >= 0; --ch) {
      Cell& c = row[static_cast<std::size_t>(ch)];
      if (c.effect != 0 || c.param != 0 || (need_empty && (c.sample || c.period))) continue;
      c.effect = effect, c.param = param;
      return;
    }
  throw std::logic_error(std::string("no free effect for ") + part + " row " + std::to_string(r));
}

// The rows from `clock` on that bring the next row closest to `target` (or the part's own
// count); with `fit`, also the last row's speed. Empty rows stand in for the part's own: only F moves the clock.
std::pair<int, int> plan(const Clock& start, const Part& p, double target) {
  Row first{};
  first[0] = {0, 0, kSpeedTempo, static_cast<std::uint8_t>(p.tempo)};
  first[1] = {0, 0, kSpeedTempo, static_cast<std::uint8_t>(p.speed)};
  auto error_for = [&](int rows, int last_speed) {
    Clock c = start;
    for (int r = 0; r < rows; ++r) {
      Row row = r == 0 ? first : Row{};
      if (r == rows - 1 && last_speed != p.speed) row[2] = {0, 0, kSpeedTempo, static_cast<std::uint8_t>(last_speed)};
      c.play(row);
    }
    return std::abs(c.play(Row{}) - target);
  };
  int best_rows = p.rows ? p.rows : 1;
  double best = error_for(best_rows, p.speed);
  for (int rows = 2; !p.rows && rows < 4 * kRows; ++rows)
    if (const double e = error_for(rows, p.speed); e < best) best = e, best_rows = rows;
  // Fitting prefers the smallest change to the last row: 2 ms of error weigh as one tick.
  int best_speed = p.speed;
  const int spread = p.rows ? 0 : 1;
  if (p.fit)
    for (int rows = best_rows - spread; rows <= best_rows + spread; ++rows)
      for (int s = 1; s < 32; ++s)
        if (const double e = error_for(rows, s) + 2.0 * std::abs(s - p.speed); e + 1e-9 < best)
          best = e, best_rows = rows, best_speed = s;
  return {best_rows, best_speed};
}

}  // namespace

ComposedSong compose_default_song() {
  Module m;
  m.title = "vostrel";
  m.samples = make_instruments();
  ComposedSong song;
  Clock clock;
  std::map<Pattern, std::uint8_t> numbers;
  constexpr int kPartCount = static_cast<int>(std::size(kParts));

  for (int i = 0; i < kPartCount; ++i) {
    const Part& p = kParts[i];
    const double next_at = i + 1 < kPartCount ? kParts[i + 1].at_ms : kEnd;
    const auto [rows, last_speed] = p.rows && !p.fit ? std::pair{p.rows, p.speed} : plan(clock, p, next_at);
    Track t(rows);
    p.write(t);
    auto& r = t.rows();
    // The song's first row sets both, for the loop back to it.
    if (i == 0 || p.tempo != clock.tempo) place(r.front(), kSpeedTempo, static_cast<std::uint8_t>(p.tempo), p.scene, 0);
    if (i == 0 || p.speed != clock.speed) place(r.front(), kSpeedTempo, static_cast<std::uint8_t>(p.speed), p.scene, 0);
    if (last_speed != p.speed) place(r.back(), kSpeedTempo, static_cast<std::uint8_t>(last_speed), p.scene, rows - 1);

    for (int from = 0; from < rows; from += kRows) {
      Pattern pat{};
      const int len = std::min(kRows, rows - from);
      std::copy_n(r.begin() + from, len, pat.begin());
      const bool song_end = i == kPartCount - 1 && from + len == rows;
      if (song_end)
        place(pat[static_cast<std::size_t>(len - 1)], kJump, 0, p.scene, from + len - 1);
      else if (len < kRows)
        place(pat[static_cast<std::size_t>(len - 1)], kBreak, 0, p.scene, from + len - 1);
      // The clock follows the rows as they will play, structural effects included.
      for (int k = 0; k < len; ++k) {
        const double at = clock.play(pat[static_cast<std::size_t>(k)]);
        if (from == 0 && k == 0) song.cues.push_back({p.scene, p.step, static_cast<int>(m.orders.size()), p.at_ms, at});
      }
      auto [it, fresh] = numbers.try_emplace(pat, static_cast<std::uint8_t>(m.patterns.size()));
      if (fresh) m.patterns.push_back(pat);
      m.orders.push_back(it->second);
    }
  }
  m.restart = 0;
  song.bytes = write_module(m);
  return song;
}

std::vector<std::uint8_t> compose_default_module() { return compose_default_song().bytes; }

}  // namespace tools::music
