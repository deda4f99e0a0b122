// The two resamplers a recording could use, from the card's rate (30,870 Hz at 20 voices)
// to 48 kHz, one channel as each of the recorder's workers has it: libswresample as the
// recorder sets it up, and libsoxr at its 16-bit quality, linear phase. Each reports its
// speed ("x_real_time": seconds of sound a second of one core) and its quality, measured
// on white noise through the same code: the pass band's ripple (the output's power against
// the input's, 0 .. 90 % of the input's Nyquist frequency) and the worst image left above
// it (the output's power in any band above the input's Nyquist frequency, against the pass
// band's), from averaged, Kaiser-windowed FFTs.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
}
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

constexpr int kIn = 30'870;
constexpr int kOut = 48'000;

using Resample = std::function<std::vector<float>(const std::vector<float>&)>;

// filter_size 0: as the recorder has it; otherwise that length, with the cutoff and
// window that give the 96 dB images of the soxr setting below.
std::vector<float> with_swr(const std::vector<float>& in, int filter_size) {
  AVChannelLayout mono{};
  av_channel_layout_default(&mono, 1);
  SwrContext* s = nullptr;
  swr_alloc_set_opts2(&s, &mono, AV_SAMPLE_FMT_FLT, kOut, &mono, AV_SAMPLE_FMT_FLT, kIn, 0, nullptr);
  // As the recorder has it.
  av_opt_set_sample_fmt(s, "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0);
  av_opt_set_int(s, "phase_shift", 11, 0);
  av_opt_set_int(s, "exact_rational", 1, 0);
  av_opt_set_int(s, "linear_interp", 0, 0);
  if (filter_size != 0) {
    av_opt_set_int(s, "filter_size", filter_size, 0);
    av_opt_set_double(s, "cutoff", 0.91, 0);
    av_opt_set_double(s, "kaiser_beta", 10.5, 0);
  }
  swr_init(s);
  std::vector<float> out(static_cast<std::size_t>(swr_get_out_samples(s, static_cast<int>(in.size()))) + 4096);
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
  const auto* src = reinterpret_cast<const std::uint8_t*>(in.data());
  int got = swr_convert(s, &dst, static_cast<int>(out.size()), &src, static_cast<int>(in.size()));
  auto* tail = reinterpret_cast<std::uint8_t*>(out.data() + got);
  got += std::max(0, swr_convert(s, &tail, static_cast<int>(out.size()) - got, nullptr, 0));
  out.resize(static_cast<std::size_t>(std::max(got, 0)));
  swr_free(&s);
  return out;
}

// The 16-bit quality (or another of the library's recipes); a pass band ending at
// passband_end (of the Nyquist frequency) if given.
std::vector<float> with_soxr(const std::vector<float>& in, double passband_end, unsigned long recipe = SOXR_16_BITQ) {
  soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
  if (passband_end > 0) quality.passband_end = passband_end;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_error_t error = nullptr;
  soxr_t s = soxr_create(kIn, kOut, 1, &error, &io, &quality, nullptr);
  std::vector<float> out(in.size() * kOut / kIn + 4096);
  std::size_t done = 0;
  std::size_t got = 0;
  soxr_process(s, in.data(), in.size(), &done, out.data(), out.size(), &got);
  std::size_t tail = 0;
  soxr_process(s, nullptr, 0, nullptr, out.data() + got, out.size() - got, &tail);
  out.resize(got + tail);
  soxr_delete(s);
  return out;
}

// The resampler's response: impulses far apart, each at another phase of the two rates,
// and the power spectra of the output around each, averaged. The response dies out well
// inside the transform's length, so no window is needed and nothing leaks.
constexpr int kFft = 4096;
constexpr std::size_t kSpacing = 8192;
constexpr int kImpulses = 300;

std::vector<double> response(const Resample& resample) {
  std::vector<float> x(kSpacing * (kImpulses + 2), 0.0F);
  for (int k = 1; k <= kImpulses; ++k)
    x[kSpacing * static_cast<std::size_t>(k) + 7 * static_cast<std::size_t>(k)] = 0.5F;
  const std::vector<float> y = resample(x);
  AVTXContext* tx = nullptr;
  av_tx_fn fft = nullptr;
  const float scale = 1.0F;
  av_tx_init(&tx, &fft, AV_TX_FLOAT_RDFT, 0, kFft, &scale, 0);
  // The transform's own SIMD code wants its buffers aligned as av_malloc gives them.
  auto* in = static_cast<float*>(av_malloc(sizeof(float) * kFft));
  auto* out = static_cast<float*>(av_malloc(sizeof(float) * (kFft + 2)));
  std::vector<double> power(kFft / 2 + 1, 0.0);
  for (int k = 1; k <= kImpulses; ++k) {
    const double at =
        static_cast<double>(kSpacing * static_cast<std::size_t>(k) + 7 * static_cast<std::size_t>(k)) * kOut / kIn;
    const auto start = static_cast<std::size_t>(at) - kFft / 2;
    if (start + kFft > y.size()) break;
    std::copy_n(y.begin() + static_cast<std::ptrdiff_t>(start), kFft, in);
    fft(tx, out, in, sizeof(AVComplexFloat));
    for (int b = 0; b <= kFft / 2; ++b) {
      const double re = out[2 * b];
      const double im = out[2 * b + 1];
      power[static_cast<std::size_t>(b)] += re * re + im * im;
    }
  }
  av_tx_uninit(&tx);
  av_free(in);
  av_free(out);
  return power;
}

struct Quality {
  double ripple_db;       // the largest deviation of the gain up to 90 % of the input's Nyquist frequency
  double flat_to_hz;      // up to where the gain stays within 0.1 dB
  double stop_from_hz;    // from where every image is at least 96 dB down
  double worst_image_db;  // the strongest image above the input's Nyquist frequency
};

Quality measure(const Resample& resample) {
  const std::vector<double> p = response(resample);
  const double bin = static_cast<double>(kOut) / kFft;
  const auto at = [&](double hz) { return p[static_cast<std::size_t>(std::lround(hz / bin))]; };
  double ref = 0;
  int n = 0;
  for (double f = 500; f < 7000; f += bin, ++n) ref += at(f);
  ref /= n;
  const auto db = [&](double hz) { return 10 * std::log10(at(hz) / ref); };
  const double nyquist = kIn / 2.0;
  Quality q{0, 0, 0, -400};
  bool flat = true;
  for (double f = bin; f < nyquist; f += bin) {
    if (f < 0.9 * nyquist) q.ripple_db = std::max(q.ripple_db, std::abs(db(f)));
    if (flat && std::abs(db(f)) > 0.1) {
      flat = false;
      q.flat_to_hz = f;
    }
  }
  // Not the top bin, the Nyquist frequency itself: the transform leaves it out.
  for (double f = kOut / 2.0 - bin; f > nyquist; f -= bin) {
    q.worst_image_db = std::max(q.worst_image_db, db(f));
    if (q.stop_from_hz == 0 && db(f) > -96) q.stop_from_hz = f;
  }
  return q;
}

std::vector<float> noise(std::size_t n) {
  std::vector<float> x(n);
  std::uint32_t seed = 12345;
  for (float& v : x) {
    seed = seed * 1'664'525u + 1'013'904'223u;
    v = static_cast<float>(static_cast<std::int32_t>(seed) / 2147483648.0 * 0.5);
  }
  return x;
}

void run(benchmark::State& state, const Resample& resample) {
  const std::vector<float> x = noise(static_cast<std::size_t>(kIn) * 10);
  for (auto _ : state) benchmark::DoNotOptimize(resample(x).data());
  state.counters["x_real_time"] =
      benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  const Quality q = measure(resample);
  state.counters["ripple_db"] = q.ripple_db;
  state.counters["flat_to_hz"] = q.flat_to_hz;
  state.counters["stop_96db_from_hz"] = q.stop_from_hz;
  state.counters["worst_image_db"] = q.worst_image_db;
}

// Arg 0: as the recorder had it; others the filter length that meets the soxr setting's
// quality (96 dB from the input's Nyquist frequency).
void BM_ResampleSwresample(benchmark::State& state) {
  const auto size = static_cast<int>(state.range(0));
  run(state, [size](const std::vector<float>& in) { return with_swr(in, size); });
}
BENCHMARK(BM_ResampleSwresample)->Arg(0)->Arg(64)->Arg(96)->Arg(128)->Unit(benchmark::kMillisecond);

// Arg: the pass band's end in thousandths of the Nyquist frequency, 0 for the library's own.
void BM_ResampleSoxr(benchmark::State& state) {
  const double end = static_cast<double>(state.range(0)) / 1000;
  run(state, [end](const std::vector<float>& in) { return with_soxr(in, end); });
}
BENCHMARK(BM_ResampleSoxr)->Arg(0)->Arg(850)->Arg(800)->Unit(benchmark::kMillisecond);

// Arg: the library's cheaper recipes, quick (cubic, 0), low (1) and medium (2) quality,
// beside its 16-bit one (3): what they save and what they give up.
void BM_ResampleSoxrRecipe(benchmark::State& state) {
  const auto recipe = static_cast<unsigned long>(state.range(0));
  run(state, [recipe](const std::vector<float>& in) { return with_soxr(in, 0, recipe); });
}
BENCHMARK(BM_ResampleSoxrRecipe)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
