#include "host/record/rate_converter.h"

#include <algorithm>

#include <soxr.h>

namespace platform {

void RateConverter::SoxrFree::operator()(soxr* s) const { soxr_delete(s); }

RateConverter::RateConverter(std::uint32_t out_rate_hz, int channels)
    : out_rate_hz_(out_rate_hz), channels_(channels) {}

RateConverter::~RateConverter() = default;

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
    flush(out);
    in_rate_hz_ = in_rate_hz;
    stretch_in_ = 0;
    stretch_out_ = 0;
    if (in_rate_hz != out_rate_hz_) {
      // 16-bit in and out, no dither: the same sound gives the same file.
      soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
      io.flags |= SOXR_NO_DITHER;
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ, 0);
      const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
      soxr_error_t failure = nullptr;
      soxr_.reset(soxr_create(in_rate_hz, out_rate_hz_, static_cast<unsigned>(channels_), &failure, &io, &quality,
                              &runtime));
      if (failure != nullptr || !soxr_) {
        soxr_.reset();
        in_rate_hz_ = 0;
        if (error != nullptr) {
          *error = "cannot resample " + std::to_string(in_rate_hz) + " Hz: " + (failure != nullptr ? failure : "no resampler");
        }
        return false;
      }
    }
  }
  const std::size_t n = channels_;
  const std::size_t frames = in.size() / n;
  if (!soxr_) {
    out.insert(out.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n * frames));
    return true;
  }
  if (frames == 0) return true;
  stretch_in_ += static_cast<std::int64_t>(frames);
  // Room for what this input makes, and a little of what the resampler held from before.
  const std::size_t room = frames * out_rate_hz_ / in_rate_hz_ + 64;
  std::size_t taken = 0;
  while (taken < frames) {
    const std::size_t had = held_.size();
    held_.resize(had + n * room);
    std::size_t used = 0;
    std::size_t got = 0;
    soxr_process(soxr_.get(), in.data() + n * taken, frames - taken, &used, held_.data() + had, room, &got);
    held_.resize(had + n * got);
    taken += used;
    if (used == 0 && got == 0) break;
  }
  const std::int64_t due = stretch_in_ * out_rate_hz_ / in_rate_hz_;
  release(out, static_cast<std::size_t>(std::max<std::int64_t>(0, due - stretch_out_)));
  return true;
}

void RateConverter::flush(std::vector<std::int16_t>& out) {
  if (!soxr_) return;
  const std::int64_t due = stretch_in_ * out_rate_hz_ / in_rate_hz_;
  constexpr std::size_t kTailRoom = 4096;
  while (true) {
    const std::size_t had = held_.size();
    held_.resize(had + static_cast<std::size_t>(channels_) * kTailRoom);
    std::size_t got = 0;
    soxr_process(soxr_.get(), nullptr, 0, nullptr, held_.data() + had, kTailRoom, &got);
    held_.resize(had + static_cast<std::size_t>(channels_) * got);
    // Enough for the count: the rest of the tail is the filter's ringing after the end.
    if (got == 0 || static_cast<std::int64_t>(held_.size() / static_cast<std::size_t>(channels_)) >= due - stretch_out_) {
      break;
    }
  }
  release(out, static_cast<std::size_t>(std::max<std::int64_t>(0, due - stretch_out_)));
  // A resampler that gave a frame too few is made up with silence.
  const std::int64_t missing = due - stretch_out_;
  if (missing > 0) {
    out.insert(out.end(), static_cast<std::size_t>(channels_) * static_cast<std::size_t>(missing), std::int16_t{0});
  }
  held_.clear();
  soxr_.reset();
  in_rate_hz_ = 0;
  stretch_in_ = 0;
  stretch_out_ = 0;
}

}  // namespace platform
