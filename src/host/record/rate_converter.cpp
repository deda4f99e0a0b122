/*
 * Resamples interleaved 16-bit sound with libswresample and controls how many frames each stretch
 * gives. What the resampler returns is gathered in held_, and convert releases from there only as
 * many frames as the input so far is worth. A change of input rate ends the stretch through flush
 * and sets up a new resampler; at equal rates there is none and the samples are copied. The caller
 * must call flush after the last convert to get the tail.
 */
#include "host/record/rate_converter.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform {

void RateConverter::SwrFree::operator()(SwrContext* s) const { swr_free(&s); }

RateConverter::RateConverter(std::uint32_t out_rate_hz, int channels)
    : out_rate_hz_(out_rate_hz), channels_(channels) {}

RateConverter::~RateConverter() = default;

// Moves frames from the front of held_ to out, fewer if held_ runs short. Only what really went is
// counted, so a shortfall stays due for the next call.
void RateConverter::release(std::vector<std::int16_t>& out, std::size_t frames) {
  const std::size_t n = channels_;
  frames = std::min(frames, held_.size() / n);
  out.insert(out.end(), held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n * frames));
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n * frames));
  stretch_out_ += static_cast<std::int64_t>(frames);
}

bool RateConverter::convert(std::span<const std::int16_t> in, std::uint32_t in_rate_hz, std::vector<std::int16_t>& out,
                            std::string* error) {
  if (in_rate_hz == 0) {
    if (error != nullptr) *error = "sound at a rate of 0 Hz";
    return false;
  }
  if (in_rate_hz != in_rate_hz_) {
    // The old stretch must end first: flush works out its last frames from the old rate and
    // counters, which are replaced below.
    flush(out);
    in_rate_hz_ = in_rate_hz;
    stretch_in_ = 0;
    stretch_out_ = 0;
    if (in_rate_hz != out_rate_hz_) {
      AVChannelLayout layout{};
      av_channel_layout_default(&layout, channels_);
      SwrContext* s = nullptr;
      int rc = swr_alloc_set_opts2(&s, &layout, AV_SAMPLE_FMT_S16, static_cast<int>(out_rate_hz_), &layout,
                                   AV_SAMPLE_FMT_S16, static_cast<int>(in_rate_hz), 0, nullptr);
      swr_.reset(s);
      if (rc >= 0) {
        // Filter in floating point: the card's full-scale sound is not clipped twice.
        av_opt_set_sample_fmt(s, "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0);
        // A filter for every phase the rates' ratio needs (the card's rates against the
        // common ones need up to 1,600), instead of blending neighbouring ones: more exact
        // and about twice as fast.
        av_opt_set_int(s, "phase_shift", 11, 0);
        av_opt_set_int(s, "exact_rational", 1, 0);
        av_opt_set_int(s, "linear_interp", 0, 0);
        rc = swr_init(s);
      }
      if (rc < 0) {
        swr_.reset();
        // Forgets the rate, so that another call with it tries again instead of taking the absent
        // resampler for equal rates.
        in_rate_hz_ = 0;
        if (error != nullptr) {
          char text[AV_ERROR_MAX_STRING_SIZE] = {};
          av_strerror(rc, text, sizeof text);
          *error = "cannot resample " + std::to_string(in_rate_hz) + " Hz: " + text;
        }
        return false;
      }
    }
  }
  const std::size_t n = channels_;
  const std::size_t frames = in.size() / n;
  if (!swr_) {
    out.insert(out.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n * frames));
    return true;
  }
  if (frames == 0) return true;
  stretch_in_ += static_cast<std::int64_t>(frames);
  const int room = swr_get_out_samples(swr_.get(), static_cast<int>(frames));
  if (room > 0) {
    scratch_.resize(n * static_cast<std::size_t>(room));
    auto* dst = reinterpret_cast<std::uint8_t*>(scratch_.data());
    const auto* src = reinterpret_cast<const std::uint8_t*>(in.data());
    const int got = swr_convert(swr_.get(), &dst, room, &src, static_cast<int>(frames));
    if (got > 0) held_.insert(held_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(n) * got);
  }
  // Counted from the start of the stretch, so rounding does not add up. From 48000 to 44100 Hz,
  // 1,000 frames make 918 due; after 2,000 it is 1,837, so the second call may release 919.
  const std::int64_t due = stretch_in_ * out_rate_hz_ / in_rate_hz_;
  release(out, static_cast<std::size_t>(std::max<std::int64_t>(0, due - stretch_out_)));
  return true;
}

void RateConverter::flush(std::vector<std::int16_t>& out) {
  if (!swr_) return;
  const std::int64_t due = stretch_in_ * out_rate_hz_ / in_rate_hz_;
  while (true) {
    // At least 256 frames of room, so that an estimate of 0 does not end the draining early.
    const int room = std::max(swr_get_out_samples(swr_.get(), 0), 256);
    scratch_.resize(static_cast<std::size_t>(channels_) * static_cast<std::size_t>(room));
    auto* dst = reinterpret_cast<std::uint8_t*>(scratch_.data());
    // Null input asks the resampler for what it still holds; the loop repeats until nothing comes.
    const int got = swr_convert(swr_.get(), &dst, room, nullptr, 0);
    if (got <= 0) break;
    held_.insert(held_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(channels_) * got);
  }
  release(out, static_cast<std::size_t>(std::max<std::int64_t>(0, due - stretch_out_)));
  // A resampler that gave a frame too few is made up with silence.
  const std::int64_t missing = due - stretch_out_;
  if (missing > 0) {
    out.insert(out.end(), static_cast<std::size_t>(channels_) * static_cast<std::size_t>(missing), std::int16_t{0});
  }
  // Frames beyond the due count are dropped here, which keeps the stretch's length exact.
  held_.clear();
  swr_.reset();
  in_rate_hz_ = 0;
  stretch_in_ = 0;
  stretch_out_ = 0;
}

}  // namespace platform
