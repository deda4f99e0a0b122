#include "host/record/block_converter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "host/record/rate_converter.h"

namespace platform {

// One channel's resampler on a thread of its own: a block in, the converted block out.
class BlockConverter::ChannelWorker {
 public:
  explicit ChannelWorker(std::uint32_t out_rate_hz) : converter_(out_rate_hz, 1), thread_([this] { run(); }) {}
  ~ChannelWorker() {
    {
      const std::lock_guard g(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  ChannelWorker(const ChannelWorker&) = delete;
  ChannelWorker& operator=(const ChannelWorker&) = delete;

  // Channel `channel` of the interleaved stereo block, at rate_hz, which must stay as it
  // is until the result is taken; with end, the stretch ends after it.
  void start(std::span<const std::int16_t> stereo, int channel, std::uint32_t rate_hz, bool end) {
    const std::lock_guard g(lock_);
    stereo_ = stereo;
    channel_ = static_cast<std::size_t>(channel);
    rate_hz_ = rate_hz;
    end_ = end;
    busy_ = true;
    wake_.notify_all();
  }

  // Waits for the block; false (with why) when it could not be converted.
  bool result(std::vector<std::int16_t>& out, std::string* why) {
    std::unique_lock g(lock_);
    wake_.wait(g, [this] { return !busy_; });
    out.swap(out_);
    if (!ok_ && why != nullptr) *why = why_;
    return ok_;
  }

 private:
  void run() {
    std::unique_lock g(lock_);
    while (true) {
      wake_.wait(g, [this] { return quit_ || busy_; });
      if (quit_) return;
      in_.resize(stereo_.size() / 2);
      for (std::size_t i = 0; i < in_.size(); ++i) in_[i] = stereo_[2 * i + channel_];
      out_.clear();
      ok_ = in_.empty() || converter_.convert(in_, rate_hz_, out_, &why_);
      if (end_) converter_.flush(out_);
      busy_ = false;
      wake_.notify_all();
    }
  }

  RateConverter converter_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::span<const std::int16_t> stereo_;
  std::size_t channel_ = 0;
  std::vector<std::int16_t> in_, out_;
  std::uint32_t rate_hz_ = 0;
  bool end_ = false;
  bool busy_ = false;
  bool quit_ = false;
  bool ok_ = true;
  std::string why_;
  std::thread thread_;  // last: it starts on a whole object
};

BlockConverter::BlockConverter(std::uint32_t out_rate_hz, Out out) : out_rate_hz_(out_rate_hz), out_(std::move(out)) {}

BlockConverter::~BlockConverter() = default;

bool BlockConverter::take(std::span<const std::int16_t> stereo, std::uint32_t rate_hz, std::string* why) {
  if (rate_hz == 0) {
    if (why != nullptr) *why = "sound at a rate of 0 Hz";
    return false;
  }
  if (rate_hz != raw_rate_hz_ && !raw_.empty() && !submit(false, why)) return false;
  raw_rate_hz_ = rate_hz;
  raw_.insert(raw_.end(), stereo.begin(), stereo.end());
  return raw_.size() < 2 * kBlockFrames || submit(false, why);
}

bool BlockConverter::flush(std::string* why) {
  if (!raw_.empty()) return submit(true, why) && collect(why);
  if (resampling_) {
    if (!collect(why)) return false;
    start_workers(raw_rate_hz_, true);
  }
  return collect(why);
}

void BlockConverter::start_workers(std::uint32_t rate_hz, bool end) {
  if (!left_) {
    left_ = std::make_unique<ChannelWorker>(out_rate_hz_);
    right_ = std::make_unique<ChannelWorker>(out_rate_hz_);
  }
  // The workers read the block while the card fills raw_ again.
  block_.swap(raw_);
  raw_.clear();
  left_->start(block_, 0, rate_hz, end);
  right_->start(block_, 1, rate_hz, end);
  in_flight_ = true;
  resampling_ = !end;
}

bool BlockConverter::submit(bool end, std::string* why) {
  if (!collect(why)) return false;
  if (raw_rate_hz_ == out_rate_hz_) {
    // The stretch before, resampled, ends first.
    if (resampling_) {
      std::vector<std::int16_t> held;
      held.swap(raw_);
      start_workers(out_rate_hz_, true);  // with no sound: only the tail
      raw_.swap(held);
      if (!collect(why)) return false;
    }
    out_(std::span<std::int16_t>(raw_));
    raw_.clear();
    return true;
  }
  start_workers(raw_rate_hz_, end);
  return true;
}

bool BlockConverter::collect(std::string* why) {
  if (!in_flight_) return true;
  in_flight_ = false;
  // The buffers go back and forth between here and the workers, keeping their size.
  std::vector<std::int16_t>& left = left_out_;
  std::vector<std::int16_t>& right = right_out_;
  const bool left_ok = left_->result(left, why);
  const bool right_ok = right_->result(right, why);
  if (!left_ok || !right_ok) return false;
  const std::size_t frames = std::min(left.size(), right.size());
  mixed_.resize(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    mixed_[2 * i] = left[i];
    mixed_[2 * i + 1] = right[i];
  }
  if (frames > 0) out_(std::span<std::int16_t>(mixed_));
  return true;
}

}  // namespace platform
