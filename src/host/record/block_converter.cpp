#include "host/record/block_converter.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "host/record/rate_converter.h"

namespace platform {

// One channel's resampler on a thread of its own: blocks in, converted blocks out, in order.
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

  // Channel `channel` of the interleaved stereo block, at rate_hz; the block must stay as
  // it is until its result is taken. With end, the stretch ends after it.
  void start(std::span<const std::int16_t> stereo, int channel, std::uint32_t rate_hz, bool end) {
    const std::lock_guard g(lock_);
    jobs_.push_back(Job{stereo, static_cast<std::size_t>(channel), rate_hz, end});
    wake_.notify_all();
  }

  // Waits for the oldest block's result; false (with why) when it could not be converted.
  bool result(std::vector<std::int16_t>& out, std::string* why) {
    std::unique_lock g(lock_);
    wake_.wait(g, [this] { return !done_.empty(); });
    Done d = std::move(done_.front());
    done_.pop_front();
    out.swap(d.samples);
    spare_.push_back(std::move(d.samples));  // the caller's old buffer, for a later block
    if (!d.ok && why != nullptr) *why = d.why;
    return d.ok;
  }

 private:
  struct Job {
    std::span<const std::int16_t> stereo;
    std::size_t channel;
    std::uint32_t rate_hz;
    bool end;
  };
  struct Done {
    std::vector<std::int16_t> samples;
    bool ok;
    std::string why;
  };

  void run() {
    std::unique_lock g(lock_);
    while (true) {
      wake_.wait(g, [this] { return quit_ || !jobs_.empty(); });
      if (quit_) return;
      const Job job = jobs_.front();
      jobs_.pop_front();
      Done d{{}, true, {}};
      if (!spare_.empty()) {
        d.samples = std::move(spare_.back());
        spare_.pop_back();
      }
      g.unlock();
      in_.resize(job.stereo.size() / 2);
      for (std::size_t i = 0; i < in_.size(); ++i) in_[i] = job.stereo[2 * i + job.channel];
      d.samples.clear();
      if (!in_.empty()) d.ok = converter_.convert(in_, job.rate_hz, d.samples, &d.why);
      if (job.end) converter_.flush(d.samples);
      g.lock();
      done_.push_back(std::move(d));
      wake_.notify_all();
    }
  }

  RateConverter converter_;  // the worker's alone
  std::vector<std::int16_t> in_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::deque<Done> done_;
  std::vector<std::vector<std::int16_t>> spare_;  // buffers back from the caller, kept for their size
  bool quit_ = false;
  std::thread thread_;  // last: it starts on a whole object
};

BlockConverter::BlockConverter(std::uint32_t out_rate_hz, Out out) : out_rate_hz_(out_rate_hz), out_(std::move(out)) {}

BlockConverter::~BlockConverter() {
  // The workers stop before the blocks they read go.
  left_.reset();
  right_.reset();
}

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
  if (!raw_.empty()) return submit(true, why) && collect_all(why);
  if (resampling_) start_workers(raw_rate_hz_, true);  // with no sound: only the tail
  return collect_all(why);
}

void BlockConverter::start_workers(std::uint32_t rate_hz, bool end) {
  if (!left_) {
    left_ = std::make_unique<ChannelWorker>(out_rate_hz_);
    right_ = std::make_unique<ChannelWorker>(out_rate_hz_);
  }
  // The workers read the block while the card fills raw_ again.
  in_flight_.push_back(std::move(raw_));
  raw_.clear();
  if (!spare_.empty()) {
    raw_ = std::move(spare_.back());
    spare_.pop_back();
  }
  left_->start(in_flight_.back(), 0, rate_hz, end);
  right_->start(in_flight_.back(), 1, rate_hz, end);
  resampling_ = !end;
}

bool BlockConverter::submit(bool end, std::string* why) {
  if (raw_rate_hz_ == out_rate_hz_) {
    // Whatever was resampled before goes first, the stretch ended.
    if (resampling_) {
      std::vector<std::int16_t> held;
      held.swap(raw_);
      start_workers(out_rate_hz_, true);
      raw_.swap(held);
    }
    if (!collect_all(why)) return false;
    out_(std::span<std::int16_t>(raw_));
    raw_.clear();
    return true;
  }
  start_workers(raw_rate_hz_, end);
  // A few blocks ahead, so that neither side waits for the other's every step.
  while (in_flight_.size() > kBlocksAhead) {
    if (!collect_one(why)) return false;
  }
  return true;
}

bool BlockConverter::collect_all(std::string* why) {
  while (!in_flight_.empty()) {
    if (!collect_one(why)) return false;
  }
  return true;
}

bool BlockConverter::collect_one(std::string* why) {
  // The buffers go back and forth between here and the workers, keeping their size.
  const bool left_ok = left_->result(left_out_, why);
  const bool right_ok = right_->result(right_out_, why);
  spare_.push_back(std::move(in_flight_.front()));
  spare_.back().clear();
  in_flight_.pop_front();
  if (!left_ok || !right_ok) return false;
  const std::size_t frames = std::min(left_out_.size(), right_out_.size());
  mixed_.resize(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    mixed_[2 * i] = left_out_[i];
    mixed_[2 * i + 1] = right_out_[i];
  }
  if (frames > 0) out_(std::span<std::int16_t>(mixed_));
  return true;
}

}  // namespace platform
