#include "host/record/block_converter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/record/rate_converter.h"

namespace platform {
namespace {

void interleave(const std::int16_t* left, const std::int16_t* right, std::size_t frames, std::int16_t* to) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= frames; i += 8) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i), _mm_unpacklo_epi16(l, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i + 8), _mm_unpackhi_epi16(l, r));
  }
#endif
  for (; i < frames; ++i) {
    to[2 * i] = left[i];
    to[2 * i + 1] = right[i];
  }
}

}  // namespace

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
      d.samples.clear();
      if (job.stereo.size() >= 2)
        d.ok = converter_.convert_channel(job.stereo, 2, job.channel, job.rate_hz, d.samples, &d.why);
      if (job.end) converter_.flush(d.samples);
      g.lock();
      done_.push_back(std::move(d));
      wake_.notify_all();
    }
  }

  RateConverter converter_;  // the worker's alone
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::deque<Done> done_;
  std::vector<std::vector<std::int16_t>> spare_;  // buffers back from the caller, kept for their size
  bool quit_ = false;
  std::thread thread_;  // last: it starts on a whole object
};

BlockConverter::BlockConverter(std::uint32_t out_rate_hz, Out out)
    : out_rate_hz_(out_rate_hz), out_(std::move(out)), output_([this] { run_output(); }) {}

BlockConverter::~BlockConverter() {
  stop();
  // The workers stop before the blocks they read go.
  left_.reset();
  right_.reset();
}

void BlockConverter::stop() {
  if (!output_.joinable()) return;
  {
    const std::lock_guard g(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  output_.join();
}

bool BlockConverter::failed(std::string* why) {
  if (!failed_.load()) return false;
  const std::lock_guard g(lock_);
  if (why != nullptr) *why = error_;
  return true;
}

bool BlockConverter::take(std::span<const std::int16_t> stereo, std::uint32_t rate_hz, std::string* why) {
  if (rate_hz == 0) {
    if (why != nullptr) *why = "sound at a rate of 0 Hz";
    return false;
  }
  if (failed(why)) return false;
  if (rate_hz != raw_rate_hz_ && !raw_.empty()) submit(false);
  raw_rate_hz_ = rate_hz;
  raw_.insert(raw_.end(), stereo.begin(), stereo.end());
  if (raw_.size() >= 2 * kBlockFrames) submit(false);
  return true;
}

bool BlockConverter::flush(std::string* why) {
  if (!raw_.empty()) {
    submit(true);
  } else if (resampling_) {
    start_workers(raw_rate_hz_, true);  // with no sound: only the tail
  }
  std::unique_lock g(lock_);
  wake_.wait(g, [this] { return queue_.empty() && !busy_; });
  g.unlock();
  return !failed(why);
}

void BlockConverter::push(Item item) {
  std::unique_lock g(lock_);
  // A few blocks ahead, so that neither side waits for the other's every step.
  wake_.wait(g, [this] { return queue_.size() < kBlocksAhead; });
  queue_.push_back(std::move(item));
  wake_.notify_all();
}

std::vector<std::int16_t> BlockConverter::fresh_block() {
  const std::lock_guard g(lock_);
  std::vector<std::int16_t> b;
  if (!spare_.empty()) {
    b = std::move(spare_.back());
    spare_.pop_back();
  }
  b.clear();
  return b;
}

void BlockConverter::start_workers(std::uint32_t rate_hz, bool end) {
  if (!left_) {
    left_ = std::make_unique<ChannelWorker>(out_rate_hz_);
    right_ = std::make_unique<ChannelWorker>(out_rate_hz_);
  }
  // The workers read the block while the card fills a new one; the output thread lets it
  // go once both are done with it.
  Item item{std::move(raw_), true};
  raw_ = fresh_block();
  left_->start(item.block, 0, rate_hz, end);
  right_->start(item.block, 1, rate_hz, end);
  resampling_ = !end;
  push(std::move(item));
}

void BlockConverter::submit(bool end) {
  if (raw_rate_hz_ == out_rate_hz_) {
    // Whatever was resampled before goes first, the stretch ended.
    if (resampling_) {
      std::vector<std::int16_t> held = std::move(raw_);
      raw_.clear();
      start_workers(out_rate_hz_, true);
      raw_ = std::move(held);
    }
    Item item{std::move(raw_), false};
    raw_ = fresh_block();
    push(std::move(item));
    return;
  }
  start_workers(raw_rate_hz_, end);
}

void BlockConverter::run_output() {
  std::unique_lock g(lock_);
  while (true) {
    wake_.wait(g, [this] { return quit_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    g.unlock();
    std::string why;
    const bool ok = hand_on(item, &why);
    g.lock();
    busy_ = false;
    if (!ok && !failed_.load()) {
      error_ = why;
      failed_.store(true);
    }
    spare_.push_back(std::move(item.block));
    wake_.notify_all();
  }
}

bool BlockConverter::hand_on(Item& item, std::string* why) {
  if (!item.resampled) {
    if (!failed_.load() && !item.block.empty()) out_(std::span<std::int16_t>(item.block));
    return true;
  }
  // The buffers go back and forth between here and the workers, keeping their size.
  const bool left_ok = left_->result(left_out_, why);
  const bool right_ok = right_->result(right_out_, why);
  if (!left_ok || !right_ok) return false;
  const std::size_t frames = std::min(left_out_.size(), right_out_.size());
  mixed_.resize(2 * frames);
  interleave(left_out_.data(), right_out_.data(), frames, mixed_.data());
  if (frames > 0 && !failed_.load()) out_(std::span<std::int16_t>(mixed_));
  return true;
}

}  // namespace platform
