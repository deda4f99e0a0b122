/*
 * Fills a track's cells from note names and drum tokens. Text is split into tokens, each sounding
 * one goes through note, and the writers reach their cell through Track::cell, which decides what
 * happens outside the track.
 */
#include "tools/assets/music/score.h"

#include <stdexcept>
#include <string>

#include "player/state/tables.h"

namespace tools::music {
namespace {

// The bright drums are made for B-3, the rest for C-3.
std::string_view drum_note(Instrument i) { return i == kHat || i == kOpenHat || i == kCrash ? "B-3" : "C-3"; }

Instrument drum_of(std::string_view token) {
  if (token == "K") return kKick;
  if (token == "S") return kSnare;
  if (token == "H") return kHat;
  if (token == "O") return kOpenHat;
  if (token == "C") return kClap;
  if (token == "T") return kTom;
  if (token == "X") return kCrash;
  if (token == "I") return kImpact;
  if (token == "k") return kClick;
  throw std::invalid_argument("unknown drum \"" + std::string(token) + "\"");
}

template <typename F>
void for_tokens(std::string_view tokens, F f) {
  std::size_t at = 0;
  int i = 0;
  while (at < tokens.size()) {
    if (tokens[at] == ' ') {
      ++at;
      continue;
    }
    // The last token has no space after it and find gives npos, so the end is capped at the text's
    // size.
    const std::size_t end = std::min(tokens.find(' ', at), tokens.size());
    f(i++, tokens.substr(at, end - at));
    at = end;
  }
}

}  // namespace

std::uint16_t period_of(std::string_view note) {
  static constexpr std::string_view kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  // Twelve table entries make an octave: "A-2" is (2 - 1) * 12 + 9 = 21.
  if (note.size() == 3 && note[2] >= '1' && note[2] <= '3')
    for (int s = 0; s < 12; ++s)
      if (note.substr(0, 2) == kNames[s])
        return player::kPeriodTable[static_cast<std::size_t>((note[2] - '1') * 12 + s)];
  throw std::invalid_argument("unknown note \"" + std::string(note) + "\"");
}

// A negative row or a bad channel throws, while a row past the end gives null, which the callers
// skip.
Cell* Track::cell(int r, int ch) {
  if (r < 0 || ch < 0 || ch >= kChannels) throw std::out_of_range("cell outside the track");
  return r < size() ? &rows_[static_cast<std::size_t>(r)][static_cast<std::size_t>(ch)] : nullptr;
}

// Replaces the whole cell, effect included, so an fx for the same row must come after it. The name
// is looked up only when the row exists.
void Track::note(int r, int ch, Instrument ins, std::string_view name, std::uint8_t effect, std::uint8_t param) {
  if (Cell* c = cell(r, ch)) *c = {static_cast<std::uint8_t>(ins + 1), period_of(name), effect, param};
}

void Track::fx(int r, int ch, std::uint8_t effect, std::uint8_t param) {
  if (Cell* c = cell(r, ch)) c->effect = effect, c->param = param;
}

// Arpeggio is effect 0, so a cell counts as free only when its parameter is zero too.
void Track::hold(int from, int to, int ch, std::uint8_t effect, std::uint8_t param) {
  for (int r = from; r < to; ++r)
    if (Cell* c = cell(r, ch); c && c->effect == 0 && c->param == 0) c->effect = effect, c->param = param;
}

// A "." takes up a step but leaves its cell as it was, so a line can be laid over earlier notes.
void Track::line(int r, int ch, Instrument ins, std::string_view tokens, int step) {
  for_tokens(tokens, [&](int i, std::string_view t) {
    if (t != ".") note(r + i * step, ch, ins, t);
  });
}

void Track::drums(int r, int ch, std::string_view tokens, int step) {
  for_tokens(tokens, [&](int i, std::string_view t) {
    if (t == ".") return;
    const Instrument d = drum_of(t);
    note(r + i * step, ch, d, drum_note(d));
  });
}

}  // namespace tools::music
