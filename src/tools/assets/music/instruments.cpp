/*
 * Computes a tracker module's instruments as signed 8-bit samples, with arithmetic alone and no
 * recorded sound. Each instrument function fills a Wave of doubles from sines, pulses or filtered
 * noise, then hands it to one_shot or looped, which scale it to bytes and attach volume and loop.
 * make_instruments calls them and stores the results by instrument index. Noise generators and
 * filters are local to each call with fixed seeds, so instruments can be built in any order and
 * repeatedly with the same result.
 */
#include "tools/assets/music/instruments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

namespace tools::music {
namespace {

using Wave = std::vector<double>;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Seconds and hertz below are turned into frames with these rates, so a sample has its designed
// pitch and length only when played at the matching period.
constexpr double kLowDrumRate = rate_of_period(214);     // C-3
constexpr double kBrightDrumRate = rate_of_period(113);  // B-3
constexpr double kA2Rate = rate_of_period(254);
constexpr double kC2Rate = rate_of_period(428);          // C-2

// xorshift32: the same noise on every machine.
class Noise {
 public:
  // The seed must not be zero: shifts and xors of zero stay zero, and next() would return -1 for
  // ever.
  explicit Noise(std::uint32_t seed) : s_(seed) {}
  double next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    // Maps the 32-bit state to just above -1 up to just below 1; a state of 2147483648 gives 0.
    return static_cast<double>(s_) / 2147483648.0 - 1.0;
  }

 private:
  std::uint32_t s_;
};

// A second-order filter in the usual audio-cookbook forms.
class Biquad {
 public:
  enum Kind { kLowPass, kHighPass, kBandPass };
  Biquad(Kind kind, double hz, double q, double rate) { set(kind, hz, q, rate); }
  // Replaces the coefficients but keeps the stored history, so riser can retune the filter on
  // every frame without restarting it.
  void set(Kind kind, double hz, double q, double rate) {
    // The cap at 0.45 of the rate keeps w at or below 0.9 pi. Beyond pi the sine, and with it
    // alpha, would turn negative and the feedback would grow without limit.
    const double w = kTwoPi * std::min(hz, rate * 0.45) / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    double b0 = 0, b1 = 0, b2 = 0;
    switch (kind) {
      case kLowPass:
        b0 = b2 = (1 - c) / 2, b1 = 1 - c;
        break;
      case kHighPass:
        b0 = b2 = (1 + c) / 2, b1 = -(1 + c);
        break;
      case kBandPass:
        b0 = alpha, b1 = 0, b2 = -alpha;
        break;
    }
    const double a0 = 1 + alpha;
    b0_ = b0 / a0, b1_ = b1 / a0, b2_ = b2 / a0, a1_ = -2 * c / a0, a2_ = (1 - alpha) / a0;
  }
  // Each call advances the filter by one frame, so frames must be fed once each and in order.
  double operator()(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    // The older values are moved first; the other order would lose x1_ and y1_ before they were
    // copied.
    x2_ = x1_, x1_ = x, y2_ = y1_, y1_ = y;
    return y;
  }

 private:
  double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0, x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Clearing the lowest bit rounds down to an even count, so 8001 frames become 8000 and to_bytes
// has no padding to add.
std::size_t frames(double seconds, double rate) { return static_cast<std::size_t>(seconds * rate) & ~std::size_t{1}; }

// Scales to a peak of `level` times 124 and rounds to signed bytes. The player's volumes
// span little loudness (63 to 16 is about 10 dB), so the mix is set here, in the data.
std::vector<std::int8_t> to_bytes(const Wave& w, double level) {
  // The tiny starting peak avoids a division by zero, so a silent wave becomes zero bytes.
  double peak = 1e-9;
  for (const double v : w) peak = std::max(peak, std::abs(v));
  // An odd length gains one zero byte at the end.
  std::vector<std::int8_t> out(w.size() + (w.size() & 1));
  // At level 0.5 the loudest frame becomes 62 and one at half the peak 31. The clamp takes effect
  // only for levels above about 1.02.
  for (std::size_t i = 0; i < w.size(); ++i)
    out[i] = static_cast<std::int8_t>(std::clamp(std::lround(w[i] / peak * 124.0 * level), -127L, 127L));
  return out;
}

// A sample that plays once ends in a short fade, so that it never stops on a step.
Sample one_shot(std::string name, Wave w, std::uint8_t volume, double level) {
  // The fade covers the last quarter, at most 256 frames: 400 frames fade over 100, 4000 over 256.
  // Under four frames there is no fade.
  const std::size_t tail = std::min<std::size_t>(w.size() / 4, 256);
  // Runs backwards from the last frame, which is multiplied by zero. It comes before to_bytes, so
  // the peak is measured on the faded wave.
  for (std::size_t i = 0; i < tail; ++i) w[w.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(tail);
  return {std::move(name), to_bytes(w, level), volume, 0, 0};
}

// The loop runs from loop_start to the end of the data. Waves passed here need an even length, or
// the padding byte would sound on every round, and loop_start must lie within the data or the
// unsigned subtraction wraps.
Sample looped(std::string name, const Wave& w, std::size_t loop_start, std::uint8_t volume, double level) {
  Sample s{std::move(name), to_bytes(w, level), volume, static_cast<std::uint32_t>(loop_start), 0};
  s.loop_length = static_cast<std::uint32_t>(s.data.size()) - s.loop_start;
  return s;
}

// One band-limited cycle of `length` bytes from harmonic amplitudes (k = 1 ..).
void add_cycle(Wave& w, std::size_t length, const std::function<double(int)>& amplitude, double scale = 1.0) {
  const std::size_t at = w.size();
  w.resize(at + length, 0.0);
  // Stops below half the sample rate, above which harmonics would fold back as false tones: 32
  // bytes allow 15 harmonics, 128 allow 63.
  const int top = static_cast<int>(length / 2) - 1;
  for (int k = 1; k <= top; ++k) {
    const double a = amplitude(k) * scale;
    if (a == 0) continue;
    for (std::size_t n = 0; n < length; ++n)
      w[at + n] += a * std::sin(kTwoPi * k * static_cast<double>(n) / static_cast<double>(length));
  }
}

// Voices that each run a whole number of cycles through `length` bytes, so the block loops
// seamlessly while its slightly detuned voices beat against each other.
Wave detuned_loop(std::size_t length, std::initializer_list<int> cycles,
                  const std::function<double(double)>& amplitude_at_hz, double rate_at_design) {
  Wave w(length, 0.0);
  int voice = 0;
  for (const int c : cycles) {
    // Multiplied by k below, this shifts a whole voice in time without changing its shape, so the
    // voices do not all start together.
    const double phase = 0.7 * voice++;
    // Keeps k * c under length / 2. With 8192 bytes and 128 cycles the top is 31, and 31 * 128 =
    // 3968 is below 4096.
    const int top = static_cast<int>(length) / (2 * c) - 1;
    for (int k = 1; k <= top; ++k) {
      const double hz = rate_at_design * k * c / static_cast<double>(length);
      // The 1 / k slope is that of a saw; the callback then shapes it by real frequency, which
      // holds at the design rate and moves with the note at others.
      const double a = amplitude_at_hz(hz) / k;
      for (std::size_t n = 0; n < length; ++n)
        w[n] += a * std::sin(kTwoPi * k * c * static_cast<double>(n) / static_cast<double>(length) + phase * k);
    }
  }
  return w;
}

// Gives 1 at the centre and one half a width away from it: centre 720 and width 130 give 0.5 at
// 850 Hz.
double resonance(double hz, double centre, double width) {
  const double d = (hz - centre) / width;
  return 1.0 / (1.0 + d * d);
}

// Sums plain squares of unrelated pitches, which gives a clangorous tone instead of a note. Six of
// them reach at most 6 either way, so callers scale the sum down before adding noise.
Wave square_bank(double rate, std::size_t n, std::initializer_list<double> hz) {
  Wave w(n, 0.0);
  for (const double f : hz)
    for (std::size_t i = 0; i < n; ++i) w[i] += std::fmod(f * static_cast<double>(i) / rate, 1.0) < 0.5 ? 1.0 : -1.0;
  return w;
}

Sample kick() {
  const double rate = kLowDrumRate;
  Wave w(frames(0.5, rate));
  Noise noise(0x1234u);
  Biquad click(Biquad::kLowPass, 3000, 0.7, rate);
  double phase = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // The pitch falls from 166 Hz towards 46. Phase is accumulated because the frequency changes
    // on each frame; sin(hz * t) would give the wrong pitch during the sweep.
    phase += kTwoPi * (46 + 120 * std::exp(-t / 0.032)) / rate;
    const double body = std::sin(phase) * std::exp(-t / 0.26) * std::min(1.0, t / 0.001);
    const double tick = click(noise.next()) * std::exp(-t / 0.003) * 0.6;
    // tanh rounds off the peaks, adding weight and holding the sum within 1.
    w[i] = std::tanh(1.6 * (body + tick));
  }
  return one_shot("kick", w, 64, 1.0);
}

Sample snare() {
  const double rate = kLowDrumRate;
  Wave w(frames(0.34, rate));
  Noise noise(0xBEEFu);
  Biquad hp(Biquad::kHighPass, 1700, 0.7, rate), body(Biquad::kBandPass, 4200, 0.8, rate);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double tone = (std::sin(kTwoPi * 188 * t) + 0.5 * std::sin(kTwoPi * 331 * t)) * std::exp(-t / 0.045);
    // Drawn once so that both filters shape the same noise; a second next() would give each its
    // own.
    const double n = noise.next();
    const double hiss = (hp(n) * 0.8 + body(n) * 0.9) * std::exp(-t / 0.11);
    w[i] = std::tanh(1.3 * (0.8 * tone + 1.1 * hiss));
  }
  return one_shot("snare", w, 56, 0.85);
}

// Makes both hats, which differ in length, decay, seed and share of noise. The two high-passes run
// in series for a steeper cut, and each needs its own history.
Wave metal(double seconds, double decay, std::uint32_t seed, double noise_part) {
  const double rate = kBrightDrumRate;
  const std::size_t n = frames(seconds, rate);
  const Wave sq = square_bank(rate, n, {205.3, 304.4, 369.6, 522.7, 540.0, 800.0});
  Noise noise(seed);
  Biquad hp1(Biquad::kHighPass, 7000, 0.7, rate), hp2(Biquad::kHighPass, 7000, 0.7, rate);
  Wave w(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = std::exp(-t / decay) * std::min(1.0, t / 0.0005);
    w[i] = hp2(hp1(sq[i] * 0.35 + noise.next() * noise_part)) * env;
  }
  return w;
}

Sample crash() {
  const double rate = kBrightDrumRate;
  const std::size_t n = frames(1.9, rate);
  const Wave sq = square_bank(rate, n, {245.0, 333.7, 417.2, 587.3, 674.1, 932.8});
  Noise noise(0xC0FFEEu);
  Biquad hp(Biquad::kHighPass, 3500, 0.6, rate), lp(Biquad::kLowPass, 12000, 0.6, rate);
  Wave w(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The two decays add up to 1 at the start: a short burst over a long wash.
    const double env = std::exp(-t / 0.55) * 0.8 + 0.2 * std::exp(-t / 0.08);
    w[i] = lp(hp(sq[i] * 0.25 + noise.next())) * env;
  }
  return one_shot("crash", w, 40, 0.6);
}

// A swell of noise that rises in pitch and loudness, cut off at its top; started part-way
// in (sample offset), it ends on the next downbeat sooner.
Sample riser() {
  const double rate = kRiserRate;
  Wave w(kRiserBytes);
  Noise noise(0x51DEu);
  Biquad bp(Biquad::kBandPass, 300, 2.0, rate);
  double phase = 0;
  const double len = static_cast<double>(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double x = static_cast<double>(i) / len;
    // Rises evenly in pitch from 250 Hz towards 6000, passing about 1225 halfway.
    const double hz = 250 * std::pow(24.0, x);
    bp.set(Biquad::kBandPass, hz, 2.0, rate);
    // The sine follows an octave below the centre of the noise band.
    phase += kTwoPi * hz * 0.5 / rate;
    // Closes the last 4 ms, where x * x has brought the swell to its loudest.
    const double tail = std::min(1.0, (len - static_cast<double>(i)) / (0.004 * rate));
    w[i] = (bp(noise.next()) * 2.2 + 0.25 * std::sin(phase)) * x * x * tail;
  }
  return one_shot("riser", w, 40, 0.7);
}

// A saw through a closing low-pass: bright for the first cycles, then a darker loop.
Sample bass() {
  constexpr std::size_t kCycle = 128;  // C-2 = 65.4 Hz
  Wave w;
  for (int c = 0; c < 40; ++c) {
    // The cutoff is a harmonic number, not hertz: 24.6 in the first cycle, about 10.7 in the
    // eighth, settling near 2.6.
    const double cutoff = 2.6 + 22.0 * std::exp(-c / 7.0);
    add_cycle(w, kCycle, [&](int k) {
      const double r = k / cutoff;
      return (k == 1 ? 1.6 : 1.0) / k / (1 + r * r * r * r);
    });
  }
  // Loops the last four of 40 cycles, from byte 4608 of 5120. The cutoff has almost stopped moving
  // there, so the jump back hardly changes the tone.
  const std::size_t loop_at = w.size() - 4 * kCycle;
  return looped("bass", w, loop_at, 52, 0.8);
}

Sample pad() {
  // The voices differ by one cycle per block, so neighbouring fundamentals beat once in each loop.
  const Wave w = detuned_loop(
      8192, {128, 129, 127}, [](double hz) { return 1.0 / (1.0 + std::pow(hz / 1400.0, 2)); }, kA2Rate);
  return looped("pad", w, 0, 36, 0.55);
}

// Sung "ah": harmonics weighted by its formants, placed for notes around A3.
Sample choir() {
  const Wave w = detuned_loop(
      8192, {127, 129},
      [](double hz) {
        // The constant 0.15 keeps harmonics between the formants from vanishing.
        return 0.15 + resonance(hz, 720, 130) * 1.2 + resonance(hz, 1180, 150) * 0.7 + resonance(hz, 2650, 220) * 0.35;
      },
      kA2Rate);
  return looped("choir", w, 0, 40, 0.75);
}

// A pulse wave, a little brighter and breathier in its first cycles.
Sample lead() {
  constexpr std::size_t kCycle = 32;  // C-2 = C4
  Wave w;
  Noise noise(0x1EADu);
  for (int c = 0; c < 40; ++c) {
    const double bright = 1.0 + 1.5 * std::exp(-c / 8.0);
    add_cycle(w, kCycle, [&](int k) {
      // sin(pi * k * 0.32) / k is the spectrum of a pulse 32% wide. The limit leaves harmonics up
      // to 8 whole in the first cycle, but only up to 2 once bright nears 1. The fundamental gets
      // an extra 0.3.
      return std::sin(std::numbers::pi * k * 0.32) / k * std::min(1.0, bright * 4.0 / (k + 2.0)) + (k == 1 ? 0.3 : 0);
    });
    // The breath fades out over 12 cycles, well before the two looped ones, which would otherwise
    // repeat it as a buzz.
    if (c < 12)
      for (std::size_t n = w.size() - kCycle; n < w.size(); ++n) w[n] += noise.next() * 0.08 * (12 - c) / 12.0;
  }
  return looped("lead", w, w.size() - 2 * kCycle, 44, 0.7);
}

// The plain square of the old chip trackers: the arpeggio chords.
Sample chip() {
  Wave w;
  for (int c = 0; c < 8; ++c)
    for (int n = 0; n < 32; ++n) w.push_back(n < 16 ? 1.0 : -1.0);
  return looped("chip", w, w.size() - 32, 24, 0.3);
}

Sample bell() {
  const double rate = kA2Rate;  // designed for A-2 = 440 Hz: 32 bytes a cycle
  Wave w(frames(2.2, rate));
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double p = kTwoPi * static_cast<double>(i) / 32.0;
    // The modulation depth falls from 2.5 to 0.3, so the strike is rich in overtones and the ring
    // nearly pure.
    const double index = 2.2 * std::exp(-t / 0.25) + 0.3;
    w[i] = std::sin(p + index * std::sin(3.5 * p)) * std::exp(-t / 0.8) * std::min(1.0, t / 0.002) +
           0.25 * std::sin(2.76 * p) * std::exp(-t / 0.35);
  }
  return one_shot("bell", w, 44, 0.8);
}

Sample click() {
  const double rate = kLowDrumRate;
  Wave w(frames(0.06, rate));
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    w[i] = (std::sin(kTwoPi * 1480 * t) + 0.6 * std::sin(kTwoPi * 3710 * t)) * std::exp(-t / 0.009);
  }
  return one_shot("click", w, 44, 0.7);
}

// Stick and slip: uneven pulses through the ringing of wood, as a hinge groans.
Sample creak() {
  constexpr std::size_t kCycle = 128, kCycles = 24;
  const double rate = kC2Rate;
  Noise noise(0xD00Du);
  std::vector<double> pulses(kCycles);
  // Strengths lie between 0.45 and 1, so no pulse drops out.
  for (double& p : pulses) p = 0.45 + 0.55 * std::abs(noise.next());
  Biquad r1(Biquad::kBandPass, 520, 6, rate), r2(Biquad::kBandPass, 1150, 7, rate),
      r3(Biquad::kBandPass, 2300, 5, rate);
  Wave w(kCycle * kCycles);
  // Filter state carries over and the second pass overwrites the first, so the loop's end runs
  // into its start without a break.
  for (int pass = 0; pass < 2; ++pass)  // the second pass starts from the ringing the first left
    for (std::size_t i = 0; i < w.size(); ++i) {
      const double x =
          (i % kCycle == 0 ? pulses[i / kCycle] : 0.0) + (i % kCycle == 3 ? -0.5 * pulses[i / kCycle] : 0.0);
      w[i] = r1(x) * 1.0 + r2(x) * 0.7 + r3(x) * 0.4;
    }
  return looped("creak", w, 0, 44, 0.75);
}

Sample sub() {
  Wave w;
  for (int c = 0; c < 8; ++c)
    add_cycle(w, 128, [](int k) { return k == 1 ? 1.0 : k == 2 ? 0.3 : k == 3 ? 0.12 : 0.0; });
  return looped("sub", w, 0, 56, 0.7);
}

Sample tom() {
  const double rate = kLowDrumRate;
  Wave w(frames(0.5, rate));
  double phase = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    phase += kTwoPi * (92 + 90 * std::exp(-t / 0.07)) / rate;
    w[i] = std::tanh(1.4 * std::sin(phase) * std::exp(-t / 0.3));
  }
  return one_shot("tom", w, 52, 0.9);
}

Sample clap() {
  const double rate = kLowDrumRate;
  Wave w(frames(0.36, rate));
  Noise noise(0xC1A9u);
  Biquad bp(Biquad::kBandPass, 1300, 1.4, rate);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // The long tail waits until 24 ms, when the three 8 ms bursts below have passed.
    double env = std::exp(-t / 0.11) * (t > 0.024 ? 1.0 : 0.0);
    for (int b = 0; b < 3; ++b) {
      const double tb = t - 0.008 * b;
      if (tb >= 0 && tb < 0.008) env = std::max(env, std::exp(-tb / 0.003));
    }
    w[i] = bp(noise.next()) * env;
  }
  return one_shot("clap", w, 44, 0.75);
}

Sample impact() {
  const double rate = kLowDrumRate;
  const Sample k = kick();
  const std::size_t n = frames(1.6, rate);
  const Wave sq = square_bank(rate, n, {245.0, 333.7, 417.2, 587.3, 674.1, 932.8});
  Noise noise(0x1A9Au);
  Biquad hp(Biquad::kHighPass, 2500, 0.6, rate);
  Wave w(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Dividing by 124 undoes the scaling in to_bytes, which holds because kick uses level 1.0.
    // Both sounds share a rate, so frames match one to one; past the kick's end the body is
    // silent.
    const double body = i < k.data.size() ? k.data[i] / 124.0 : 0.0;
    w[i] = body * 0.8 + hp(sq[i] * 0.25 + noise.next()) * std::exp(-t / 0.5) * 0.45;
  }
  return one_shot("impact", w, 60, 1.0);
}

}  // namespace

std::vector<Sample> make_instruments() {
  std::vector<Sample> s(kInstrumentCount);
  s[kKick] = kick();
  s[kSnare] = snare();
  // The fixed seed makes this the same waveform as the snare above; only name and volume differ.
  s[kSnareSoft] = snare();
  s[kSnareSoft].name = "snare soft";
  s[kSnareSoft].volume = 20;
  s[kHat] = one_shot("hat", metal(0.12, 0.022, 0x4A7u, 0.9), 36, 0.5);
  s[kOpenHat] = one_shot("open hat", metal(0.7, 0.2, 0x0BE7u, 0.7), 34, 0.45);
  s[kCrash] = crash();
  s[kRiser] = riser();
  s[kBass] = bass();
  s[kPad] = pad();
  s[kChoir] = choir();
  s[kLead] = lead();
  s[kChip] = chip();
  s[kBell] = bell();
  s[kBellEcho] = bell();
  s[kBellEcho].name = "bell echo";
  s[kBellEcho].volume = 18;
  s[kClick] = click();
  s[kCreak] = creak();
  s[kSub] = sub();
  s[kTom] = tom();
  s[kClap] = clap();
  s[kImpact] = impact();
  return s;
}

}  // namespace tools::music
