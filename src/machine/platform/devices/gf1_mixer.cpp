#include <algorithm>
#include <limits>

#include "platform/devices/gf1_card_private.h"
#include "platform/devices/gf1_kernels.h"

namespace platform::gf1 {
namespace {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

inline std::int32_t voice_gain(int volume, std::int32_t pan_q16) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(volume_gain_q24(volume)) * pan_q16) >> kPanGainBits);
}

// One chunk's sums, started from the voices at rest once a busy voice needs them.
struct Mix {
  const Kernels& k;
  double* left;
  double* right;
  std::size_t frames;
  bool cleared = false;
  std::int64_t constant_left = 0;
  std::int64_t constant_right = 0;

  void prepare() {
    if (cleared) return;
    k.fill(left, right, frames, static_cast<double>(constant_left), static_cast<double>(constant_right));
    cleared = true;
  }
  void add_constant(std::size_t at, std::size_t n, std::int64_t l, std::int64_t r) {
    k.add_constant(left + at, right + at, n, static_cast<double>(l), static_cast<double>(r));
  }
};

// Positions and steps fit 32 bits, where division is quicker.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

bool runs_on_past_end(const Voice& v) { return (v.ramp_control & kCtlRollover) != 0 && (v.control & kCtlLoop) == 0; }

struct Boundary {
  std::uint64_t frames;  // the move at the end of this many frames ...
  bool event;            // ... reaches the end or loop start (otherwise: just a bound for the run)
};

// When the voice's position next reaches its end (going up) or loop start (going down);
// kNever when that is beyond limit frames, which most runs settle without dividing.
Boundary next_boundary(Voice& v, std::size_t limit) {
  const std::uint32_t step = v.frequency >> 1;
  const bool down = (v.control & kCtlDown) != 0;
  const bool before = down ? v.position > v.loop_start : v.position < v.end;
  if (before) {
    const std::uint32_t distance = down ? v.position - v.loop_start : v.end - v.position;
    if (distance > static_cast<std::uint64_t>(limit) * step) return {kNever, false};
    return {ceil_div(distance, step), true};
  }
  if (!runs_on_past_end(v)) return {1, true};
  // Rolling over past the end: every move flags the IRQ and goes on, until the position
  // wraps round the memory and is before the end again.
  if ((v.control & kCtlIrqEnable) != 0) v.control |= kCtlIrqPending;
  if (step == 0) return {kNever, false};
  return {down ? v.position / step + 1 : ceil_div(kPositionRange - v.position, step), false};
}

// The move that reached the end or loop start; p is the position after it, unwrapped.
void boundary_event(Voice& v, std::int64_t p) {
  if ((v.control & kCtlIrqEnable) != 0) v.control |= kCtlIrqPending;
  const bool down = (v.control & kCtlDown) != 0;
  const std::int64_t start = v.loop_start;
  const std::int64_t end = v.end;
  if ((v.control & kCtlLoop) != 0) {
    if ((v.control & kCtlBidirectional) != 0) {
      v.control ^= kCtlDown;
      p = down ? 2 * start - p : 2 * end - p;
    } else {
      p = down ? end - (start - p) : start + (p - end);
    }
  } else if ((v.ramp_control & kCtlRollover) == 0) {
    v.control |= kCtlStopped;
    p = down ? start : end;
  }
  v.position = static_cast<std::uint32_t>(p) & kPositionMask;
}

void ramp_step(Voice& v) {
  const int increment = v.ramp_rate & 0x3F;
  const int low = v.ramp_start << kRampLimitShift;
  const int high = v.ramp_end << kRampLimitShift;
  const bool down = (v.ramp_control & kCtlDown) != 0;
  const int next = down ? v.volume - increment : v.volume + increment;
  if (down ? next > low : next < high) {
    v.volume = next;
    return;
  }
  if ((v.ramp_control & kCtlIrqEnable) != 0) v.ramp_control |= kCtlIrqPending;
  if ((v.ramp_control & kCtlLoop) == 0) {
    v.volume = down ? low : high;
    v.ramp_control |= kCtlStopped;
  } else if ((v.ramp_control & kCtlBidirectional) != 0) {
    v.volume = down ? low : high;
    v.ramp_control ^= kCtlDown;
  } else {
    v.volume = down ? high : low;
  }
}

// A voice at rest outputs the sample under its position at its gain, unchanging.
bool at_rest(const Voice& v) { return !v.moving() && !v.ramping(); }

// One voice over a chunk: runs of frames at one gain between its events.
void render_voice(Voice& v, const std::int8_t* mem, Mix& mix) {
  std::size_t i = 0;
  const std::size_t n = mix.frames;
  while (i < n) {
    const bool moving = v.moving();
    const bool ramping = v.ramping();
    const std::int64_t gl = voice_gain(v.volume, kPanLeft[v.pan]);
    const std::int64_t gr = voice_gain(v.volume, kPanRight[v.pan]);
    if (!moving && !ramping) {
      // Come to rest inside the chunk: from the next chunk on it is a cached constant.
      const std::int64_t s = sample_at(mem, v.position);
      mix.prepare();
      mix.add_constant(i, n - i, s * gl, s * gr);
      return;
    }
    std::size_t run = n - i;
    std::uint32_t period = 0;
    if (ramping) {
      period = kRampPeriodFrames[v.ramp_rate >> 6];
      run = std::min<std::size_t>(run, v.ramp_frames >= period ? 1 : period - v.ramp_frames);
    }
    bool hit = false;
    if (moving) {
      const Boundary b = next_boundary(v, run);
      if (b.frames <= run) {
        run = static_cast<std::size_t>(b.frames);
        hit = b.event;
      }
    }
    mix.prepare();
    if (moving) {
      const std::uint32_t step = v.frequency >> 1;
      const bool down = (v.control & kCtlDown) != 0;
      mix.k.mix_moving(mem, v.position, down ? 0u - step : step, run, static_cast<double>(gl), static_cast<double>(gr),
                       mix.left + i, mix.right + i);
      const std::int64_t moved = static_cast<std::int64_t>(run) * step;
      const std::int64_t p = static_cast<std::int64_t>(v.position) + (down ? -moved : moved);
      if (hit) {
        boundary_event(v, p);
      } else {
        v.position = static_cast<std::uint32_t>(p) & kPositionMask;
      }
    } else {
      const std::int64_t s = sample_at(mem, v.position);
      mix.add_constant(i, run, s * gl, s * gr);
    }
    if (ramping) {
      v.ramp_frames += static_cast<std::uint32_t>(run);
      if (v.ramp_frames >= period) {
        ramp_step(v);
        v.ramp_frames = 0;
      }
    }
    i += run;
  }
}

inline std::int16_t to_output(std::int64_t sum) {
  const std::int64_t x = (sum + (std::int64_t{1} << (kMixShift - 1))) >> kMixShift;
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(x, -32768, 32767));
}

void fill_constant(CardState& s, std::size_t n, std::int16_t l, std::int16_t r) {
  const std::uint32_t packed =
      static_cast<std::uint16_t>(l) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(r)) << 16);
  if (packed != s.out_constant) {
    s.out_constant = packed;
    s.out_constant_frames = 0;
  }
  for (std::size_t j = s.out_constant_frames; j < n; ++j) {
    s.out[2 * j] = l;
    s.out[2 * j + 1] = r;
  }
  s.out_constant_frames = std::max(s.out_constant_frames, n);
}

// The sum of the voices at rest and the list of the others, kept until a write changes
// the card or a voice comes to rest.
void rebuild_rest(CardState& s) {
  const std::int8_t* mem = s.memory.data();
  s.rest_left = 0;
  s.rest_right = 0;
  s.busy_count = 0;
  for (int i = 0; i < s.active_voices; ++i) {
    const Voice& v = s.voices[static_cast<std::size_t>(i)];
    if (!at_rest(v)) {
      s.busy[static_cast<std::size_t>(s.busy_count++)] = static_cast<std::uint8_t>(i);
      continue;
    }
    if ((s.heard >> i & 1u) == 0) continue;
    const std::int64_t smp = sample_at(mem, v.position);
    s.rest_left += smp * voice_gain(v.volume, kPanLeft[v.pan]);
    s.rest_right += smp * voice_gain(v.volume, kPanRight[v.pan]);
  }
  s.rest_valid = true;
}

}  // namespace

void render_chunk(CardState& s, std::size_t n, bool heard) {
  if ((s.reset & kResetRun) == 0) {
    fill_constant(s, n, 0, 0);  // held in reset: nothing moves, nothing sounds
    return;
  }
  if (s.paused) {
    fill_constant(s, n, 0, 0);
    return;
  }
  if (!s.rest_valid) rebuild_rest(s);
  const Kernels& kernels = heard ? mixing_kernels() : silent_kernels();
  Mix mix{kernels, s.mix_left.data(), s.mix_right.data(), n};
  mix.constant_left = s.rest_left;
  mix.constant_right = s.rest_right;
  Mix unheard{kernels, s.unheard_left.data(), s.unheard_right.data(), n};
  const std::int8_t* mem = s.memory.data();
  for (int b = 0; b < s.busy_count; ++b) {
    const std::uint8_t i = s.busy[static_cast<std::size_t>(b)];
    Voice& v = s.voices[i];
    render_voice(v, mem, (s.heard >> i & 1u) != 0 ? mix : unheard);
    if (at_rest(v)) s.rest_valid = false;
  }

  const bool audible = (s.reset & kResetOutput) != 0 && (s.mix_control & kMixLineOutOff) == 0;
  if (!audible) {
    fill_constant(s, n, 0, 0);
    return;
  }
  if (!mix.cleared) {
    fill_constant(s, n, to_output(mix.constant_left), to_output(mix.constant_right));
    return;
  }
  kernels.convert_output(mix.left, mix.right, n, s.out.data());
  s.out_constant_frames = 0;
}

}  // namespace platform::gf1
