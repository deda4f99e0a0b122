#pragma once
// Inside the GF1 model: the loops over a chunk's frames that the mixer runs, in portable
// code and with the CPU's vector instructions. All give the same sums, bit for bit.

#include <cstddef>
#include <cstdint>

#include "platform/devices/gf1_card_private.h"

namespace platform::gf1 {

// The sample under a position times 512: a + (b - a) * f / 512, kept exact.
inline std::int32_t sample_at(const std::int8_t* mem, std::uint32_t pos) {
  const std::uint32_t i = pos >> kFractionBits;
  const std::int32_t a = mem[i];      // NOLINT(bugprone-signed-char-misuse): samples are signed bytes
  const std::int32_t b = mem[i + 1];  // NOLINT(bugprone-signed-char-misuse)
  return a * 512 + (b - a) * static_cast<std::int32_t>(pos & kFractionMask);
}

// The loops over a chunk's frames, in portable code, AVX2 or AVX-512. Each adds to (or, fill,
// sets) the sums of frames 0 .. n - 1.
struct Kernels {
  void (*fill)(double* left, double* right, std::size_t n, double l, double r);
  void (*add_constant)(double* left, double* right, std::size_t n, double l, double r);
  // A moving voice at one gain, frame j taking the sample under pos + j * step. There is
  // no boundary inside the run and so no wrap of the position either (runs end where the
  // address space wraps).
  void (*mix_moving)(const std::int8_t* mem, std::uint32_t pos, std::uint32_t step, std::size_t n, double gl, double gr,
                     double* left, double* right);
  // The sums as output, rounded half up and clipped as to_output does.
  void (*convert_output)(const double* left, const double* right, std::size_t n, std::int16_t* out);
};

// The kernels in use: the best the CPU has, unless others were asked for.
const Kernels& mixing_kernels();
// Loops that leave the sums and the output as they are, for sound nobody hears.
const Kernels& silent_kernels();
bool mixing_loops_available(MixingLoops loops);
MixingLoops best_mixing_loops();
// False, and nothing changed, where the CPU lacks them.
bool use_mixing_loops(MixingLoops loops);

}  // namespace platform::gf1
