#pragma once
// The card's sound on its way to a file: gathered into large blocks, so that the file is
// written a block at a time, and brought to the file's rate. Sound at the file's own rate
// passes straight through; sound at another is resampled on two threads of its own, one
// channel each, while the card renders the next block. Every block reaches the callback
// in order on a thread of the converter's (one at a time, done by the end of flush), and
// the result is the same as one resampler's.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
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
  // Ends the converter's thread, what it still holds handed on; nothing more is taken.
  void stop();

  // Frames gathered before a block goes on: 256 KiB of 16-bit stereo.
  static constexpr std::size_t kBlockFrames = 1 << 16;

 private:
  class ChannelWorker;
  static constexpr std::size_t kBlocksAhead = 4;

  struct Item {
    std::vector<std::int16_t> block;  // at the output rate, or the workers' input
    bool resampled;                   // the workers' results are the block to hand on
  };

  bool failed(std::string* why);
  void submit(bool end);
  void start_workers(std::uint32_t rate_hz, bool end);
  void push(Item item);
  std::vector<std::int16_t> fresh_block();
  void run_output();
  bool hand_on(Item& item, std::string* why);

  std::uint32_t out_rate_hz_;
  Out out_;
  // The caller's side.
  std::uint32_t raw_rate_hz_ = 0;
  std::vector<std::int16_t> raw_;  // as the card gave it
  bool resampling_ = false;        // the workers' resamplers are inside a stretch
  std::unique_ptr<ChannelWorker> left_, right_;
  // Shared with the output thread, under lock_.
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  std::vector<std::vector<std::int16_t>> spare_;  // blocks done with, kept for their size
  bool busy_ = false;
  bool quit_ = false;
  std::string error_;
  std::atomic<bool> failed_{false};
  // The output thread's own.
  std::vector<std::int16_t> left_out_, right_out_, mixed_;
  std::thread output_;  // last: it starts on a whole object
};

}  // namespace platform
