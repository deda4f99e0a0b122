#pragma once
// Brings the card's sound, whatever rate it runs at, to one fixed rate for a file.
// Each stretch at one input rate yields exactly floor(frames_in * out / in) frames, so a
// long recording stays in step with the clock; the resampler's own delay is absorbed by
// holding back the excess and padding the tail when a stretch ends. The resampler is
// libsoxr at its 16-bit quality: flat to 93 % of the lower rate's Nyquist frequency, every
// image or alias at least 96 dB down beyond it (bench/resampler_bench.cpp measures it
// beside libswresample, which needs a filter four times as long, three times the time,
// for images 96 dB down, and even then not right at the Nyquist frequency).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct soxr;

namespace platform {

class RateConverter {
 public:
  // Interleaved frames of this many channels (two: stereo).
  explicit RateConverter(std::uint32_t out_rate_hz, int channels = 2);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  // Appends the interleaved frames of in, taken at in_rate_hz, to out at the
  // output rate. False (with error) when no resampler can be made for that rate.
  bool convert(std::span<const std::int16_t> in, std::uint32_t in_rate_hz, std::vector<std::int16_t>& out,
               std::string* error);
  // The same for one channel of in, whose frames have stride samples each: a one-channel
  // converter fed straight from stereo, with no copy of its channel first.
  bool convert_channel(std::span<const std::int16_t> in, std::size_t stride, std::size_t channel,
                       std::uint32_t in_rate_hz, std::vector<std::int16_t>& out, std::string* error);
  // Ends the current stretch: appends the resampler's tail, making the count exact.
  void flush(std::vector<std::int16_t>& out);

 private:
  struct SoxrFree {
    void operator()(soxr* s) const;
  };
  void release(std::vector<std::int16_t>& out, std::size_t frames);

  std::uint32_t out_rate_hz_;
  int channels_;
  std::uint32_t in_rate_hz_ = 0;
  std::unique_ptr<soxr, SoxrFree> soxr_;
  std::int64_t stretch_in_ = 0;   // input frames in the current stretch
  std::int64_t stretch_out_ = 0;  // output frames released for it
  bool convert_from(std::span<const std::int16_t> in, std::size_t stride, std::size_t first, std::uint32_t in_rate_hz,
                    std::vector<std::int16_t>& out, std::string* error);
  // A resampler from in_rate_hz_; false (with error) when there is none for it.
  bool start_resampler(std::string* error);
  // frames of in (stride samples each, channels_ of them from first on) as floats, into float_in_.
  void to_floats(std::span<const std::int16_t> in, std::size_t frames, std::size_t stride, std::size_t first);
  // Converts the resampler's output, appended to held_.
  void keep(std::size_t frames);

  std::vector<std::int16_t> held_;
  std::vector<float> float_in_;
  std::vector<float> float_out_;
};

}  // namespace platform
