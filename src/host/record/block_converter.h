#pragma once
// The card's sound on its way to a file: gathered into large blocks, so that the file is
// written a block at a time, and brought to the file's rate. Sound at the file's own rate
// passes straight through; sound at another is resampled on two threads of its own, one
// channel each, while the card renders the next block. Every block reaches the callback
// in order, on the caller's thread, and the result is the same as one resampler's.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

class BlockConverter {
 public:
  // Receives each finished block of interleaved stereo at the output rate; it may change
  // the samples in place.
  using Out = std::function<void(std::span<std::int16_t>)>;

  BlockConverter(std::uint32_t out_rate_hz, Out out);
  ~BlockConverter();
  BlockConverter(const BlockConverter&) = delete;
  BlockConverter& operator=(const BlockConverter&) = delete;

  // Takes interleaved stereo at rate_hz. False (with why) when it cannot be brought to the
  // output rate; what was taken before is kept.
  bool take(std::span<const std::int16_t> stereo, std::uint32_t rate_hz, std::string* why);
  // Hands on everything still held, the resampler's tail included.
  bool flush(std::string* why);

  // Frames gathered before a block goes on: 256 KiB of 16-bit stereo.
  static constexpr std::size_t kBlockFrames = 1 << 16;

 private:
  class ChannelWorker;
  static constexpr std::size_t kBlocksAhead = 3;

  bool submit(bool end, std::string* why);
  bool collect_one(std::string* why);
  bool collect_all(std::string* why);
  void start_workers(std::uint32_t rate_hz, bool end);

  std::uint32_t out_rate_hz_;
  Out out_;
  std::uint32_t raw_rate_hz_ = 0;
  std::vector<std::int16_t> raw_;                    // as the card gave it
  std::deque<std::vector<std::int16_t>> in_flight_;  // read by the workers, oldest first
  std::vector<std::vector<std::int16_t>> spare_;     // blocks done with, kept for their size
  std::unique_ptr<ChannelWorker> left_, right_;
  bool resampling_ = false;  // the workers' resamplers are inside a stretch
  std::vector<std::int16_t> left_out_, right_out_, mixed_;
};

}  // namespace platform
