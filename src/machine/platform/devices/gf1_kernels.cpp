#include "platform/devices/gf1_kernels.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform::gf1 {
namespace {

void fill_portable(double* __restrict left, double* __restrict right, std::size_t n, double l, double r) {
  for (std::size_t j = 0; j < n; ++j) {
    left[j] = l;
    right[j] = r;
  }
}

void add_constant_portable(double* __restrict left, double* __restrict right, std::size_t n, double l, double r) {
  for (std::size_t j = 0; j < n; ++j) {
    left[j] += l;
    right[j] += r;
  }
}

[[gnu::noinline]] void mix_moving_portable(const std::int8_t* __restrict mem, std::uint32_t pos, std::uint32_t step,
                                           std::size_t n, double gl, double gr, double* __restrict left,
                                           double* __restrict right) {
  for (std::size_t j = 0; j < n; ++j) {
    const double s = sample_at(mem, pos);
    left[j] += s * gl;
    right[j] += s * gr;
    pos += step;
  }
}

// In doubles, exactly: scaled by 2^-25 and offset by 32768.5 every sum is non-negative
// where it is in range, so truncating rounds it as to_output does.
void convert_output_portable(const double* __restrict left, const double* __restrict right, std::size_t n,
                             std::int16_t* __restrict out) {
  constexpr double kScale = 1.0 / static_cast<double>(std::int64_t{1} << kMixShift);
  constexpr double kBias = 32768.5;
  for (std::size_t j = 0; j < n; ++j) {
    const double l = left[j] * kScale + kBias;
    const double r = right[j] * kScale + kBias;
    out[2 * j] = static_cast<std::int16_t>(static_cast<std::int32_t>(std::min(std::max(l, 0.0), 65535.0)) - 32768);
    out[2 * j + 1] = static_cast<std::int16_t>(static_cast<std::int32_t>(std::min(std::max(r, 0.0), 65535.0)) - 32768);
  }
}

constexpr Kernels kPortableKernels{&fill_portable, &add_constant_portable, &mix_moving_portable,
                                   &convert_output_portable};

#if defined(__x86_64__)
// The vector loops store whole groups of frames: the sums and the output have room past
// the chunk for the last one, and frames past n inside it take 0. Stores and later loads
// of the sums keep one width, so each load takes its value straight from the store.
[[gnu::target("avx2,fma")]] void fill_avx2(double* left, double* right, std::size_t n, double l, double r) {
  const __m256d vl = _mm256_set1_pd(l);
  const __m256d vr = _mm256_set1_pd(r);
  for (std::size_t j = 0; j < n; j += 4) {
    _mm256_storeu_pd(left + j, vl);
    _mm256_storeu_pd(right + j, vr);
  }
}

[[gnu::target("avx2,fma")]] void add_constant_avx2(double* left, double* right, std::size_t n, double l, double r) {
  const __m256i lanes = _mm256_setr_epi64x(0, 1, 2, 3);
  const __m256d vl = _mm256_set1_pd(l);
  const __m256d vr = _mm256_set1_pd(r);
  for (std::size_t j = 0; j < n; j += 4) {
    const __m256d live =
        _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<std::int64_t>(n - j)), lanes));
    _mm256_storeu_pd(left + j, _mm256_add_pd(_mm256_loadu_pd(left + j), _mm256_and_pd(vl, live)));
    _mm256_storeu_pd(right + j, _mm256_add_pd(_mm256_loadu_pd(right + j), _mm256_and_pd(vr, live)));
  }
}

// Eight frames at a time. The first two bytes of the word under each position go to the
// high bytes of its two 16-bit halves, and one multiply-add of 16-bit pairs interpolates
// them, a * (512 - f) + b * f, which is the portable a * 512 + (b - a) * f. The last
// group's frames past n add 0 to the sums' spare room or to later frames, which leaves
// them as they are.
struct Avx2Group {
  __m256i lanes;
  __m256i advance;
  __m256i fraction_mask;
  __m256i whole;
  __m256d gain_l;
  __m256d gain_r;

  [[gnu::target("avx2,fma")]] Avx2Group(std::uint32_t step, double gl, double gr)
      : lanes(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
        advance(_mm256_set1_epi32(static_cast<int>(step * static_cast<std::uint32_t>(kMixGroupFrames)))),
        fraction_mask(_mm256_set1_epi32(static_cast<int>(kFractionMask))),
        whole(_mm256_set1_epi32(1 << kFractionBits)),
        gain_l(_mm256_set1_pd(gl)),
        gain_r(_mm256_set1_pd(gr)) {}

  [[gnu::target("avx2,fma")]] __m256i positions(std::uint32_t pos, std::uint32_t step) const {
    return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(pos)),
                            _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(step))));
  }
  [[gnu::target("avx2,fma")]] __m256i live(std::size_t remaining) const {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(std::min(remaining, kMixGroupFrames))), lanes);
  }
  // ab: a and b of each frame, as the two 16-bit halves of its lane.
  [[gnu::target("avx2,fma")]] void add(__m256i ab, __m256i p, double* left, double* right) const {
    const __m256i f = _mm256_and_si256(p, fraction_mask);
    const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(whole, f), _mm256_slli_epi32(f, 16));
    add_samples(_mm256_madd_epi16(ab, weights), left, right);
  }
  [[gnu::target("avx2,fma")]] void add_some(__m256i ab, __m256i p, std::size_t remaining, double* left,
                                            double* right) const {
    const __m256i f = _mm256_and_si256(p, fraction_mask);
    const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(whole, f), _mm256_slli_epi32(f, 16));
    add_samples(_mm256_and_si256(_mm256_madd_epi16(ab, weights), live(remaining)), left, right);
  }
  [[gnu::target("avx2,fma")]] void add_samples(__m256i s, double* left, double* right) const {
    const __m256d s_low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(s));
    const __m256d s_high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(s, 1));
    _mm256_storeu_pd(left, _mm256_fmadd_pd(s_low, gain_l, _mm256_loadu_pd(left)));
    _mm256_storeu_pd(left + 4, _mm256_fmadd_pd(s_high, gain_l, _mm256_loadu_pd(left + 4)));
    _mm256_storeu_pd(right, _mm256_fmadd_pd(s_low, gain_r, _mm256_loadu_pd(right)));
    _mm256_storeu_pd(right + 4, _mm256_fmadd_pd(s_high, gain_r, _mm256_loadu_pd(right + 4)));
  }
};

// At up to two bytes a frame, eight frames fall within 16 bytes of memory: one load, and
// a byte shuffle picks each frame's pair out of it. Going down the window ends at the
// first frame's byte pair, or starts at address 0.
constexpr std::uint32_t kShuffleMaxStep = 2 << kFractionBits;
constexpr std::uint32_t kShuffleReach = 14;

template <bool kDown>
[[gnu::target("avx2,fma")]] __m256i shuffled_pairs(const std::int8_t* mem, std::uint32_t first_pos, __m256i p) {
  const std::uint32_t first = first_pos >> kFractionBits;
  const std::uint32_t base = !kDown ? first : (first > kShuffleReach ? first - kShuffleReach : 0);
  const __m256i window = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mem + base)));
  const __m256i r = _mm256_sub_epi32(_mm256_srli_epi32(p, kFractionBits), _mm256_set1_epi32(static_cast<int>(base)));
  // Byte 0 of a lane zero, byte 1 the pair's a, byte 2 zero, byte 3 its b.
  const __m256i control = _mm256_add_epi32(_mm256_or_si256(_mm256_slli_epi32(r, 8), _mm256_slli_epi32(r, 24)),
                                           _mm256_set1_epi32(0x01800080));
  return _mm256_srai_epi16(_mm256_shuffle_epi8(window, control), 8);
}

template <bool kDown>
[[gnu::target("avx2,fma")]] void mix_shuffled(const Avx2Group& g, const std::int8_t* mem, std::uint32_t pos,
                                              std::uint32_t step, std::size_t n, double* left, double* right) {
  __m256i p = g.positions(pos, step);
  const std::uint32_t advance = step * static_cast<std::uint32_t>(kMixGroupFrames);
  std::size_t j = 0;
  for (; j + kMixGroupFrames <= n; j += kMixGroupFrames) {
    g.add(shuffled_pairs<kDown>(mem, pos, p), p, left + j, right + j);
    p = _mm256_add_epi32(p, g.advance);
    pos += advance;
  }
  if (j < n) g.add_some(shuffled_pairs<kDown>(mem, pos, p), p, n - j, left + j, right + j);
}

[[gnu::target("avx2,fma")]] void mix_moving_avx2(const std::int8_t* mem, std::uint32_t pos, std::uint32_t step,
                                                 std::size_t n, double gl, double gr, double* left, double* right) {
  const Avx2Group g(step, gl, gr);
  const bool down = static_cast<std::int32_t>(step) < 0;
  const std::uint32_t stride = down ? 0u - step : step;
  if (stride <= kShuffleMaxStep) {
    if (down) {
      mix_shuffled<true>(g, mem, pos, step, n, left, right);
    } else {
      mix_shuffled<false>(g, mem, pos, step, n, left, right);
    }
    return;
  }
  // Faster voices: the word under each position gathered.
  __m256i p = g.positions(pos, step);
  const __m256i spread = _mm256_setr_epi8(-128, 0, -128, 1, -128, 4, -128, 5, -128, 8, -128, 9, -128, 12, -128, 13,
                                          -128, 0, -128, 1, -128, 4, -128, 5, -128, 8, -128, 9, -128, 12, -128, 13);
  const auto* words = reinterpret_cast<const int*>(mem);
  for (std::size_t j = 0; j < n; j += kMixGroupFrames) {
    const __m256i live = g.live(n - j);
    const __m256i index = _mm256_srli_epi32(p, kFractionBits);
    const __m256i word = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), words, index, live, 1);
    const __m256i ab = _mm256_srai_epi16(_mm256_shuffle_epi8(word, spread), 8);
    g.add_some(ab, p, n - j, left + j, right + j);
    p = _mm256_add_epi32(p, g.advance);
  }
}

// Four frames at a time: floor(sum * 2^-25 + 1/2) is exact in doubles, and the saturating
// pack to 16 bits is the clip. The last group may write up to three frames past n.
[[gnu::target("avx2,fma")]] void convert_output_avx2(const double* left, const double* right, std::size_t n,
                                                     std::int16_t* out) {
  const __m256d scale = _mm256_set1_pd(1.0 / static_cast<double>(std::int64_t{1} << kMixShift));
  const __m256d half = _mm256_set1_pd(0.5);
  for (std::size_t j = 0; j < n; j += 4) {
    const __m256d l = _mm256_floor_pd(_mm256_fmadd_pd(_mm256_loadu_pd(left + j), scale, half));
    const __m256d r = _mm256_floor_pd(_mm256_fmadd_pd(_mm256_loadu_pd(right + j), scale, half));
    const __m128i li = _mm256_cvttpd_epi32(l);
    const __m128i ri = _mm256_cvttpd_epi32(r);
    const __m128i frames = _mm_packs_epi32(_mm_unpacklo_epi32(li, ri), _mm_unpackhi_epi32(li, ri));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), frames);
  }
}

constexpr Kernels kAvx2Kernels{&fill_avx2, &add_constant_avx2, &mix_moving_avx2, &convert_output_avx2};

// AVX-512 (F, BW and VL): sixteen frames a group, each half of eight from a 16-byte window
// of its own, and the sums eight doubles a load and a store, half the loads and stores of
// the AVX2 loop. The last, partial groups take eight frames under a mask, so nothing past
// n is read or written.
#define VOSTREL_AVX512 gnu::target("avx512f,avx512bw,avx512vl,avx2,fma")
// GCC 12's AVX-512 headers start many intrinsics from an undefined register, which its
// flow analysis takes for an uninitialised read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

template <bool kDown>
[[VOSTREL_AVX512]] inline std::uint32_t window_base(std::uint32_t pos) {
  const std::uint32_t first = pos >> kFractionBits;
  return !kDown ? first : (first > kShuffleReach ? first - kShuffleReach : 0);
}

[[VOSTREL_AVX512]] inline __m256i window_at(const std::int8_t* mem, std::uint32_t base) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mem + base)));
}

struct Avx512Sums {
  __m512d gain_l;
  __m512d gain_r;
  [[VOSTREL_AVX512]] void add(__m256i s, double* left, double* right) const {
    const __m512d d = _mm512_cvtepi32_pd(s);
    _mm512_storeu_pd(left, _mm512_fmadd_pd(d, gain_l, _mm512_loadu_pd(left)));
    _mm512_storeu_pd(right, _mm512_fmadd_pd(d, gain_r, _mm512_loadu_pd(right)));
  }
  [[VOSTREL_AVX512]] void add_some(__m256i s, __mmask8 live, double* left, double* right) const {
    const __m512d d = _mm512_cvtepi32_pd(s);
    _mm512_mask_storeu_pd(left, live, _mm512_fmadd_pd(d, gain_l, _mm512_maskz_loadu_pd(live, left)));
    _mm512_mask_storeu_pd(right, live, _mm512_fmadd_pd(d, gain_r, _mm512_maskz_loadu_pd(live, right)));
  }
};

template <bool kDown>
[[VOSTREL_AVX512]] void mix_shuffled_avx512(const std::int8_t* mem, std::uint32_t pos, std::uint32_t step,
                                            std::size_t n, double* left, double* right, const Avx512Sums& sums) {
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i fraction_mask = _mm512_set1_epi32(static_cast<int>(kFractionMask));
  const __m512i whole = _mm512_set1_epi32(1 << kFractionBits);
  const __m512i pair_bytes = _mm512_set1_epi32(0x01800080);
  const std::uint32_t half = step * static_cast<std::uint32_t>(kMixGroupFrames);
  const __m512i advance = _mm512_set1_epi32(static_cast<int>(2 * half));
  __m512i p = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(pos)),
                               _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(step))));
  std::size_t j = 0;
  for (; j + 2 * kMixGroupFrames <= n; j += 2 * kMixGroupFrames) {
    const std::uint32_t base0 = window_base<kDown>(pos);
    const std::uint32_t base1 = window_base<kDown>(pos + half);
    const __m512i window = _mm512_inserti64x4(_mm512_castsi256_si512(window_at(mem, base0)), window_at(mem, base1), 1);
    const __m512i base =
        _mm512_inserti64x4(_mm512_set1_epi32(static_cast<int>(base0)), _mm256_set1_epi32(static_cast<int>(base1)), 1);
    // As in the AVX2 loop: byte 1 of each lane the pair's a, byte 3 its b, the others zero.
    const __m512i r = _mm512_sub_epi32(_mm512_srli_epi32(p, kFractionBits), base);
    const __m512i control =
        _mm512_add_epi32(_mm512_or_si512(_mm512_slli_epi32(r, 8), _mm512_slli_epi32(r, 24)), pair_bytes);
    const __m512i ab = _mm512_srai_epi16(_mm512_shuffle_epi8(window, control), 8);
    const __m512i f = _mm512_and_si512(p, fraction_mask);
    const __m512i weights = _mm512_or_si512(_mm512_sub_epi32(whole, f), _mm512_slli_epi32(f, 16));
    const __m512i s = _mm512_madd_epi16(ab, weights);
    sums.add(_mm512_castsi512_si256(s), left + j, right + j);
    sums.add(_mm512_extracti64x4_epi64(s, 1), left + j + kMixGroupFrames, right + j + kMixGroupFrames);
    p = _mm512_add_epi32(p, advance);
    pos += 2 * half;
  }
  const __m256i lanes8 = _mm512_castsi512_si256(lanes);
  __m256i p8 = _mm512_castsi512_si256(p);
  for (; j < n; j += kMixGroupFrames) {
    const std::uint32_t base = window_base<kDown>(pos);
    const __m256i r = _mm256_sub_epi32(_mm256_srli_epi32(p8, kFractionBits), _mm256_set1_epi32(static_cast<int>(base)));
    const __m256i control = _mm256_add_epi32(_mm256_or_si256(_mm256_slli_epi32(r, 8), _mm256_slli_epi32(r, 24)),
                                             _mm512_castsi512_si256(pair_bytes));
    const __m256i ab = _mm256_srai_epi16(_mm256_shuffle_epi8(window_at(mem, base), control), 8);
    const __m256i f = _mm256_and_si256(p8, _mm512_castsi512_si256(fraction_mask));
    const __m256i weights =
        _mm256_or_si256(_mm256_sub_epi32(_mm512_castsi512_si256(whole), f), _mm256_slli_epi32(f, 16));
    const __mmask8 live =
        _mm256_cmpgt_epi32_mask(_mm256_set1_epi32(static_cast<int>(std::min(n - j, kMixGroupFrames))), lanes8);
    sums.add_some(_mm256_madd_epi16(ab, weights), live, left + j, right + j);
    p8 = _mm256_add_epi32(p8, _mm256_set1_epi32(static_cast<int>(half)));
    pos += half;
  }
}

[[VOSTREL_AVX512]] void mix_moving_avx512(const std::int8_t* mem, std::uint32_t pos, std::uint32_t step, std::size_t n,
                                          double gl, double gr, double* left, double* right) {
  const bool down = static_cast<std::int32_t>(step) < 0;
  const std::uint32_t stride = down ? 0u - step : step;
  // Faster voices are rare (above two octaves over the sample's own rate): the AVX2 gather.
  if (stride > kShuffleMaxStep) {
    mix_moving_avx2(mem, pos, step, n, gl, gr, left, right);
    return;
  }
  const Avx512Sums sums{_mm512_set1_pd(gl), _mm512_set1_pd(gr)};
  if (down) {
    mix_shuffled_avx512<true>(mem, pos, step, n, left, right, sums);
  } else {
    mix_shuffled_avx512<false>(mem, pos, step, n, left, right, sums);
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

constexpr Kernels kAvx512Kernels{&fill_avx2, &add_constant_avx2, &mix_moving_avx512, &convert_output_avx2};

bool cpu_has_avx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
bool cpu_has_avx512() {
  return cpu_has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl");
}
#else
bool cpu_has_avx2() { return false; }
bool cpu_has_avx512() { return false; }
#endif

const Kernels* kernels_for(MixingLoops loops) {
  switch (loops) {
#if defined(__x86_64__)
    case MixingLoops::Avx512:
      return &kAvx512Kernels;
    case MixingLoops::Avx2:
      return &kAvx2Kernels;
#endif
    default:
      return &kPortableKernels;
  }
}

std::atomic<const Kernels*> g_kernels{kernels_for(best_mixing_loops())};

}  // namespace

const Kernels& mixing_kernels() { return *g_kernels.load(std::memory_order_relaxed); }

const Kernels& silent_kernels() {
  static constexpr Kernels kSilent{
      [](double*, double*, std::size_t, double, double) {}, [](double*, double*, std::size_t, double, double) {},
      [](const std::int8_t*, std::uint32_t, std::uint32_t, std::size_t, double, double, double*, double*) {},
      [](const double*, const double*, std::size_t, std::int16_t*) {}};
  return kSilent;
}

bool mixing_loops_available(MixingLoops loops) {
  switch (loops) {
    case MixingLoops::Avx512:
      return cpu_has_avx512();
    case MixingLoops::Avx2:
      return cpu_has_avx2();
    default:
      return true;
  }
}

MixingLoops best_mixing_loops() {
  if (cpu_has_avx512()) return MixingLoops::Avx512;
  if (cpu_has_avx2()) return MixingLoops::Avx2;
  return MixingLoops::Portable;
}

bool use_mixing_loops(MixingLoops loops) {
  if (!mixing_loops_available(loops)) return false;
  g_kernels.store(kernels_for(loops), std::memory_order_relaxed);
  return true;
}

}  // namespace platform::gf1
