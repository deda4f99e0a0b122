/*
 * Turns a module into a piano-roll picture in two passes joined by RollSong. follow_song walks the
 * song tick by tick and turns channel state into order marks and notes with a start, an end and a
 * pitch in semitones; draw_roll then picks a scale from that record and paints it on a Canvas,
 * whose buffer becomes the image. Times stay in nanoseconds and pitches fractional until draw_roll
 * rounds them to pixels and lane steps.
 */
#include "tools/play/play_roll.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/audio_rates.h"
#include "tools/play/song_walk.h"

namespace tools {
namespace {

constexpr double kLowestPeriod = 856.0;
// The card steps a voice by freq_ctl / 1024 bytes a frame.
constexpr double kFreqCtlPerByteStep = 1024.0;

// Each halving of the period is an octave: 428 gives 12, 214 gives 24. The period must not be 0,
// which follow_song checks first.
double pitch_of(std::uint16_t period) { return 12.0 * std::log2(kLowestPeriod / period); }

}  // namespace

// Holds at most one open note per channel, ended by the next note, by silence or by the song's
// end. Notes are stored as they close, so song.notes is ordered by end, not by start.
RollSong follow_song(const player::Module& module, const WalkRule& rule,
                     const std::function<void(const SongPlace&)>& on_tick, std::string* over) {
  RollSong song;
  song.channels = module.channel_count;
  std::array<std::optional<RollNote>, player::kMaxChannels> open{};
  std::array<platform::Nanos, player::kMaxChannels> runs_out{};
  const auto close = [&](int c, platform::Nanos at) {
    auto& note = open[static_cast<std::size_t>(c)];
    if (!note) return;
    note->end = std::min(at, runs_out[static_cast<std::size_t>(c)]);
    // A note of no length is dropped, such as one whose sample offset lies at or past its play
    // end.
    if (note->end > note->start) song.notes.push_back(*note);
    note.reset();
  };
  SongWalk walk(module, rule.effects);
  const auto& p = walk.state();
  // A note a channel and a row at most, with the order marks.
  const std::size_t kept = sizeof(RollNote) * module.channel_count + sizeof(RollOrder);
  const SongWalkResult walked = walk.run(
      rule,
      [&](const SongPlace& place, const player::PlayerState&) {
        if (on_tick) on_tick(place);
        // Row 0 marks again even when the order is unchanged, so a position that repeats itself
        // gets a second mark; a new order entered at a later row is marked too.
        if (place.row_started && (song.orders.empty() || song.orders.back().order != place.order || place.row == 0))
          song.orders.push_back(RollOrder{place.at, place.order, place.pattern});
        for (int c = 0; c < p.channel_count; ++c) {
          const auto& ch = p.channels[static_cast<std::size_t>(c)];
          if (ch.trigger == player::kTriggerNote && ch.period != 0 && ch.sample_number != 0) {
            // Must come before the two arrays are overwritten: close still needs the old note and
            // its old run-out time.
            close(c, place.at);
            // The pitch is taken at the trigger alone, so a later slide does not move the bar. The
            // end stays 0 until close sets it.
            open[static_cast<std::size_t>(c)] = RollNote{place.at, 0, c, pitch_of(ch.period), ch.sample_number};
            // A sample without a loop falls silent when it has played out.
            platform::Nanos until = std::numeric_limits<platform::Nanos>::max();
            // A freq_ctl of 512 moves half a byte a frame, so 8000 bytes last 16000 frames.
            const double bytes_per_second = ch.freq_ctl * platform::kShowCardRateHz / kFreqCtlPerByteStep;
            if (ch.loop_mode == 0 && bytes_per_second > 0) {
              const double bytes = ch.play_end > ch.sample_offset ? ch.play_end - ch.sample_offset : 0;
              until = place.at + static_cast<platform::Nanos>(bytes / bytes_per_second * 1e9);
            }
            runs_out[static_cast<std::size_t>(c)] = until;
          } else if (ch.volume == 0 || ch.period == 0) {
            // Runs on every silent tick, but only the first finds a note to end. A note triggered
            // at volume 0 is still opened, and ends here on a later tick if nothing raises the
            // volume.
            close(c, place.at);
          }
        }
      },
      kept);
  song.length = walked.length;
  if (over != nullptr) *over = cap_text(walked);
  // Needs song.length set above: notes still sounding are cut there, or earlier where their sample
  // ran out.
  for (int c = 0; c < p.channel_count; ++c) close(c, song.length);
  return song;
}

namespace {

using Rgb = std::array<std::uint8_t, 3>;

constexpr int kLeft = 24, kTop = 16, kRight = 8, kBottom = 4, kLaneGap = 3;
constexpr Rgb kBackground{18, 18, 26}, kLaneEven{28, 28, 40}, kLaneOdd{34, 34, 48}, kOrderLine{96, 96, 120},
    kText{200, 200, 210};

// Digits 3 wide and 5 high, a row to a nibble, the leftmost pixel in bit 2.
constexpr std::array<std::array<std::uint8_t, 5>, 10> kDigits{{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};
// Three columns and a blank one, scaled: 8 pixels a digit.
constexpr int kDigitScale = 2, kDigitAdvance = 4 * kDigitScale;

// HSV to RGB at fixed saturation and brightness; the whole part of h picks one of six hue sectors,
// the fraction blends within it. Sample 1 gives h = 3.708, sector 3, and the colour 85, 131, 242.
Rgb sample_colour(int sample) {
  // Hues a golden angle apart, so neighbouring sample numbers differ most.
  const double h = std::fmod(sample * 0.618033988749895, 1.0) * 6.0;
  const double s = 0.65, v = 0.95;
  const int i = static_cast<int>(h);
  const double f = h - i;
  const double pp = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  double r = v, g = t, b = pp;
  switch (i % 6) {
    case 1:
      r = q, g = v, b = pp;
      break;
    case 2:
      r = pp, g = v, b = t;
      break;
    case 3:
      r = pp, g = q, b = v;
      break;
    case 4:
      r = t, g = pp, b = v;
      break;
    case 5:
      r = v, g = pp, b = q;
      break;
    default:
      break;
  }
  const auto c = [](double x) { return static_cast<std::uint8_t>(std::lround(x * 255)); };
  return {c(r), c(g), c(b)};
}

// An RGB picture, three bytes a pixel, rows from the top down with no padding.
class Canvas {
 public:
  Canvas(int w, int h, Rgb fill) : w_(w), h_(h), rgb_(static_cast<std::size_t>(w) * h * 3) {
    for (std::size_t i = 0; i < rgb_.size(); i += 3)
      std::copy(fill.begin(), fill.end(), rgb_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  void rect(int x0, int y0, int x1, int y1, Rgb c) {  // [x0, x1) x [y0, y1)
    // Callers may pass coordinates off the canvas: clipping leaves an empty range for what lies
    // outside, and digits are drawn through here too.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w_), y1 = std::min(y1, h_);
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* row = rgb_.data() + (static_cast<std::size_t>(y) * w_ + x0) * 3;
      for (int x = x0; x < x1; ++x, row += 3) row[0] = c[0], row[1] = c[1], row[2] = c[2];
    }
  }
  int number(int x, int y, unsigned n, Rgb c) {  // returns the width drawn
    const std::string text = std::to_string(n);
    for (std::size_t k = 0; k < text.size(); ++k) {
      const auto& glyph = kDigits[static_cast<std::size_t>(text[k] - '0')];
      for (int gy = 0; gy < 5; ++gy)
        for (int gx = 0; gx < 3; ++gx)
          if ((glyph[static_cast<std::size_t>(gy)] >> (2 - gx) & 1) != 0) {
            const int px = x + static_cast<int>(k) * kDigitAdvance + gx * kDigitScale;
            rect(px, y + gy * kDigitScale, px + kDigitScale, y + (gy + 1) * kDigitScale, c);
          }
    }
    return static_cast<int>(text.size()) * kDigitAdvance;
  }
  // Moves the pixels out, so nothing may be drawn afterwards.
  RollImage take() { return RollImage{w_, h_, std::move(rgb_)}; }

 private:
  int w_, h_;
  std::vector<std::uint8_t> rgb_;
};

}  // namespace

RollImage draw_roll(const RollSong& song) {
  // The floor of 0.1 s keeps an empty song from dividing by zero below.
  const double seconds = std::max(static_cast<double>(song.length) / 1e9, 0.1);
  // About 3000 pixels for most songs, never so few that a row's notes run together; but
  // for a song of hours no wider than a browser's canvas or a viewer can take (a day at
  // 8 pixels a second would be 2 GB of picture).
  constexpr double kWidestPlot = 32000;
  // 60 s gets 50 pixels a second; 20 s is held to 100, making 2000 pixels. The width cap is
  // applied last so that it beats the minimum of 8, which happens beyond 4000 s.
  const double px_per_second = std::min(std::clamp(3000.0 / seconds, 8.0, 100.0), kWidestPlot / seconds);
  const int plot_w = static_cast<int>(std::ceil(seconds * px_per_second));

  double low = 0, high = 35;
  if (!song.notes.empty()) {
    low = high = song.notes.front().pitch;
    for (const RollNote& n : song.notes) low = std::min(low, n.pitch), high = std::max(high, n.pitch);
  }
  // Rounds half up, exactly as the bars do below, and leaves a spare semitone at either edge. For
  // 0 to 35, first is -1 and steps 38, so a step is 4 pixels and a lane 152.
  const int first = static_cast<int>(std::floor(low + 0.5)) - 1;
  const int steps = static_cast<int>(std::floor(high + 0.5)) + 1 - first + 1;
  const int step_px = std::clamp(160 / steps, 2, 6);
  const int lane_h = steps * step_px;
  const int channels = std::max(song.channels, 1);
  const int width = kLeft + plot_w + kRight;
  const int height = kTop + channels * (lane_h + kLaneGap) + kBottom;

  Canvas canvas(width, height, kBackground);
  const auto x_of = [&](platform::Nanos t) {
    return kLeft + static_cast<int>(std::lround(static_cast<double>(t) / 1e9 * px_per_second));
  };
  const auto lane_top = [&](int c) { return kTop + c * (lane_h + kLaneGap); };
  for (int c = 0; c < channels; ++c) {
    canvas.rect(kLeft, lane_top(c), kLeft + plot_w, lane_top(c) + lane_h, c % 2 == 0 ? kLaneEven : kLaneOdd);
    // 5 is half the height of a scaled digit, which centres the number on its lane.
    canvas.number(4, lane_top(c) + lane_h / 2 - 5, static_cast<unsigned>(c + 1), kText);
  }
  int label_end = 0;
  for (const RollOrder& o : song.orders) {
    const int x = x_of(o.start);
    canvas.rect(x, kTop - 3, x + 1, height - kBottom, kOrderLine);
    // A label that would touch the one before is skipped, though its line is drawn. Pattern 12 at
    // x 24 sets label_end to 44, so an order at x 40 goes unlabelled and one at 42 is labelled.
    if (x + 2 >= label_end) label_end = x + 2 + canvas.number(x + 2, 2, o.pattern, kText) + kDigitScale;
  }
  // Drawn after the order lines, so bars cover them.
  for (const RollNote& n : song.notes) {
    const int step = static_cast<int>(std::floor(n.pitch + 0.5)) - first;
    // Step 0 is the bottom of the lane, and y grows downwards, so higher notes get a smaller y.
    const int y = lane_top(n.channel) + lane_h - (step + 1) * step_px;
    const int x0 = x_of(n.start);
    // Gives up the last pixel so that repeated notes of one pitch stay apart, but keeps at least
    // one: 100 to 110 paints 100 to 108.
    const int x1 = std::max(x0 + 1, x_of(n.end) - 1);
    canvas.rect(x0, y, x1, y + std::max(step_px - 1, 1), sample_colour(n.sample));
  }
  return canvas.take();
}

}  // namespace tools
