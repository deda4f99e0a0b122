/*
 * Resamples interleaved 16-bit frames through soxr's float interface while keeping an exact frame
 * count. Both public conversions go through convert_from, which makes floats of the input, runs
 * the resampler, rounds its output into held_ and releases no more than the input so far has
 * earned. A change of input rate flushes the old stretch first, so its tail lands in out ahead of
 * the new sound. The last stretch needs a flush by the caller, or its tail stays behind. At equal
 * rates there is no resampler and the samples are copied.
 */
#include "host/record/rate_converter.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <soxr.h>

namespace platform {

void RateConverter::SoxrFree::operator()(soxr* s) const { soxr_delete(s); }

RateConverter::RateConverter(std::uint32_t out_rate_hz, int channels)
    : out_rate_hz_(out_rate_hz), channels_(channels) {}

RateConverter::~RateConverter() = default;

void RateConverter::release(std::vector<std::int16_t>& out, std::size_t frames) {
  const std::size_t n = channels_;
  // The resampler's delay can leave fewer frames here than are due. The shortfall is not lost:
  // stretch_out_ counts only what really went out, so a later call asks for it again.
  frames = std::min(frames, held_.size() / n);
  stretch_out_ += static_cast<std::int64_t>(frames);
  if (out.empty() && n * frames == held_.size()) {
    // All of it, into nothing yet: the buffers change places instead of a copy.
    out.swap(held_);
    held_.clear();
    return;
  }
  out.insert(out.end(), held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n * frames));
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n * frames));
}

void RateConverter::keep(std::size_t frames) {
  const std::size_t n = static_cast<std::size_t>(channels_) * frames;
  const std::size_t had = held_.size();
  held_.resize(had + n);
  std::int16_t* to = held_.data() + had;
  const float* from = float_out_.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Rounded to nearest, ties to even (the conversion's default), and clipped by the
  // saturating pack: eight samples at a time.
  const __m128 scale = _mm_set1_ps(32768.0F);
  for (; i + 8 <= n; i += 8) {
    // A full-scale 1.0 scales to 32768, one more than 16 bits hold, and the pack below brings it
    // to 32767.
    const __m128i a = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(from + i), scale));
    const __m128i b = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(from + i + 4), scale));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packs_epi32(a, b));
  }
#endif
  for (; i < n; ++i) {
    // The same: clipped, then rounded to nearest, ties to even, by adding and taking away
    // 1.5 * 2^23, which leaves no fraction in a float.
    constexpr float kRound = 12'582'912.0F;
    // The clip must come first: the rounding works only while the sum stays between 2^23 and 2^24,
    // where floats are whole numbers. For 2.5 the sum 12582914.5 rounds to the even 12582914,
    // leaving 2.
    const float x = std::clamp(from[i] * 32768.0F, -32768.0F, 32767.0F);
    to[i] = static_cast<std::int16_t>(static_cast<std::int32_t>((x + kRound) - kRound));
  }
}

bool RateConverter::start_resampler(std::string* error) {
  // In floats, converted here four samples an instruction (the library's own 16-bit
  // conversion is slower than its filter); rounded to 16 bits without dither.
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t failure = nullptr;
  soxr_.reset(
      soxr_create(in_rate_hz_, out_rate_hz_, static_cast<unsigned>(channels_), &failure, &io, &quality, &runtime));
  if (failure == nullptr && soxr_) return true;
  soxr_.reset();
  if (error != nullptr) {
    *error =
        "cannot resample " + std::to_string(in_rate_hz_) + " Hz: " + (failure != nullptr ? failure : "no resampler");
  }
  // 0 matches no valid rate, so another call at the refused rate tries again. Were the rate kept,
  // that call would find no resampler and copy the samples as if the rates were equal.
  in_rate_hz_ = 0;
  return false;
}

void RateConverter::to_floats(std::span<const std::int16_t> in, std::size_t frames, std::size_t stride,
                              std::size_t first) {
  const std::size_t n = channels_;
  float_in_.resize(n * frames);
  float* to = float_in_.data();
  const std::int16_t* from = in.data() + first;
  constexpr float kToFloat = 1.0F / 32768.0F;
  if (stride == n) {
    const std::size_t total = n * frames;
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128 to_float = _mm_set1_ps(kToFloat);
    for (; j + 8 <= total; j += 8) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j));
      // Pairing each sample with itself puts it in the upper half of a 32-bit lane, and the
      // arithmetic shift brings it down with its sign: -2 is FFFE, then FFFEFFFE, then FFFFFFFE.
      const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
      const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
      _mm_storeu_ps(to + j, _mm_mul_ps(_mm_cvtepi32_ps(low), to_float));
      _mm_storeu_ps(to + j + 4, _mm_mul_ps(_mm_cvtepi32_ps(high), to_float));
    }
#endif
    for (; j < total; ++j) to[j] = static_cast<float>(from[j]) * kToFloat;
    return;
  }
  std::size_t i = 0;  // frames done
#if defined(__SSE2__)
  if (n == 1 && stride == 2) {
    const __m128 to_float = _mm_set1_ps(kToFloat);
    // One channel of stereo: each 32-bit lane holds a frame, the channel wanted in its low half.
    for (; i + 8 <= frames && first + 2 * (i + 8) <= in.size(); i += 8) {
      // The two loads read 16 samples from the wanted channel on, so for the second channel they
      // end one past the eighth frame. With 8 frames in all, 1 + 16 exceeds the 16 samples there,
      // and the loop's second bound leaves them to the plain loop below.
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i + 8));
      // The left shift drops the other channel; the arithmetic one back restores the sign.
      const __m128i lo = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
      const __m128i hi = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
      _mm_storeu_ps(to + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), to_float));
      _mm_storeu_ps(to + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), to_float));
    }
  }
#endif
  for (; i < frames; ++i) {
    for (std::size_t c = 0; c < n; ++c) to[n * i + c] = static_cast<float>(from[stride * i + c]) * kToFloat;
  }
}

bool RateConverter::convert(std::span<const std::int16_t> in, std::uint32_t in_rate_hz, std::vector<std::int16_t>& out,
                            std::string* error) {
  return convert_from(in, channels_, 0, in_rate_hz, out, error);
}

// With one channel, stride 2 and channel 1, this takes samples 1, 3, 5 and so on.
bool RateConverter::convert_channel(std::span<const std::int16_t> in, std::size_t stride, std::size_t channel,
                                    std::uint32_t in_rate_hz, std::vector<std::int16_t>& out, std::string* error) {
  return convert_from(in, stride, channel, in_rate_hz, out, error);
}

bool RateConverter::convert_from(std::span<const std::int16_t> in, std::size_t stride, std::size_t first,
                                 std::uint32_t in_rate_hz, std::vector<std::int16_t>& out, std::string* error) {
  if (in_rate_hz == 0) {
    if (error != nullptr) *error = "sound at a rate of 0 Hz";
    return false;
  }
  if (in_rate_hz != in_rate_hz_) {
    // Must run before the new rate is stored, since it works out the old stretch's due count from
    // in_rate_hz_.
    flush(out);
    in_rate_hz_ = in_rate_hz;
    stretch_in_ = 0;
    stretch_out_ = 0;
    if (in_rate_hz != out_rate_hz_ && !start_resampler(error)) return false;
  }
  const std::size_t n = channels_;
  // The last frame needs only its wanted samples, not a full stride: 6 samples at stride 2 from
  // channel 1 give (6 - 1 - 1) / 2 + 1 = 3. An incomplete frame at the end is dropped, and the
  // size test keeps the unsigned subtraction from wrapping.
  const std::size_t frames = in.size() >= first + n ? (in.size() - first - n) / stride + 1 : 0;
  // Past the rate check above, having no resampler means that the two rates are equal.
  if (!soxr_) {
    if (stride == n) {
      out.insert(out.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n * frames));
    } else {
      for (std::size_t i = 0; i < frames; ++i)
        out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(first + stride * i),
                   in.begin() + static_cast<std::ptrdiff_t>(first + stride * i + n));
    }
    return true;
  }
  if (frames == 0) return true;
  stretch_in_ += static_cast<std::int64_t>(frames);
  to_floats(in, frames, stride, first);
  // Room for what this input makes, and a little of what the resampler held from before.
  const std::size_t room = frames * out_rate_hz_ / in_rate_hz_ + 64;
  float_out_.resize(n * room);
  std::size_t taken = 0;
  // The resampler may take only part of the input in one call. Each pass moves its output to held_
  // at once, so float_out_ is filled from its start again.
  while (taken < frames) {
    std::size_t used = 0;
    std::size_t got = 0;
    soxr_process(soxr_.get(), float_in_.data() + n * taken, frames - taken, &used, float_out_.data(), room, &got);
    keep(got);
    taken += used;
    // A call that neither takes nor gives would repeat forever.
    if (used == 0 && got == 0) break;
  }
  // Reckoned from the stretch's totals, so fractions do not add up over many calls. From 44100 to
  // 48000 Hz, a first 100 frames make 108 due; after 100 more the total is 217, so the second call
  // may release 109.
  const std::int64_t due = stretch_in_ * out_rate_hz_ / in_rate_hz_;
  release(out, static_cast<std::size_t>(std::max<std::int64_t>(0, due - stretch_out_)));
  return true;
}

void RateConverter::flush(std::vector<std::int16_t>& out) {
  // Without a resampler nothing is held back, as equal-rate sound was copied out at once.
  if (!soxr_) return;
  const std::int64_t due = stretch_in_ * out_rate_hz_ / in_rate_hz_;
  constexpr std::size_t kTailRoom = 4096;
  float_out_.resize(static_cast<std::size_t>(channels_) * kTailRoom);
  while (true) {
    std::size_t got = 0;
    // Null input tells soxr that the sound has ended, and it then gives out what it still holds.
    // It takes no more input after that, hence the reset below.
    soxr_process(soxr_.get(), nullptr, 0, nullptr, float_out_.data(), kTailRoom, &got);
    keep(got);
    // Enough for the count: the rest of the tail is the filter's ringing after the end.
    if (got == 0 ||
        static_cast<std::int64_t>(held_.size() / static_cast<std::size_t>(channels_)) >= due - stretch_out_) {
      break;
    }
  }
  release(out, static_cast<std::size_t>(std::max<std::int64_t>(0, due - stretch_out_)));
  // A resampler that gave a frame too few is made up with silence.
  const std::int64_t missing = due - stretch_out_;
  if (missing > 0) {
    out.insert(out.end(), static_cast<std::size_t>(channels_) * static_cast<std::size_t>(missing), std::int16_t{0});
  }
  // Frames beyond the due count would otherwise come out at the head of the next stretch.
  held_.clear();
  soxr_.reset();
  // Makes the next convert begin a new stretch with a new resampler, even at the same rate.
  in_rate_hz_ = 0;
  stretch_in_ = 0;
  stretch_out_ = 0;
}

}  // namespace platform
