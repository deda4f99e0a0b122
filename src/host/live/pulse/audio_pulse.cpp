#include "host/live/audio_pulse.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "host/live/audio_ring.h"
#include "host/live/ring_events.h"
#include "host/live/take_schedule.h"
#include "host/record/rate_converter.h"
#include "host/steering/fill_steering.h"

namespace platform {
namespace {

// The ring as the SDL speaker has it: a period and this much more before playing starts,
// room for the server stalling for a while.
constexpr std::uint32_t kRingBeyondPeriodMs = 32;
constexpr std::uint32_t kRingCapacityMs = 400;
// The server holds this many periods: it asks for the next one as soon as one has played,
// so a request answered late by up to a period still leaves it sound.
constexpr std::uint32_t kServerPeriods = 2;
constexpr int kSteadyPeriods = 3;
// The steering as the SDL speaker's (the same reasons); its correction is applied as the
// stream's rate, in whole hertz.
constexpr double kSmoothingSeconds = 1.0;
constexpr double kWatchSeconds = 2.0;
constexpr std::uint32_t kDeadBandMs = 15;
constexpr std::uint32_t kFullCorrectionMs = 20;
constexpr std::size_t kFrameBytes = 2 * sizeof(std::int16_t);
// How long the server may take to play out the end.
constexpr auto kDrainLimit = std::chrono::milliseconds(1500);

std::size_t frames_for_ms(std::uint32_t rate_hz, std::uint32_t ms) {
  return static_cast<std::size_t>(static_cast<std::uint64_t>(rate_hz) * ms / 1000);
}

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class PulseSpeaker final : public LiveSpeaker {
 public:
  PulseSpeaker(std::uint32_t rate_hz, std::uint32_t period_frames)
      : rate_hz_(rate_hz),
        period_frames_(period_frames),
        target_ms_(kRingBeyondPeriodMs + period_frames * 1000 / rate_hz),
        ring_(frames_for_ms(rate_hz, kRingCapacityMs), frames_for_ms(rate_hz, target_ms_)),
        steering_(kWatchSeconds * rate_hz, kSmoothingSeconds * rate_hz,
                  static_cast<double>(frames_for_ms(rate_hz, kDeadBandMs)),
                  static_cast<double>(frames_for_ms(rate_hz, kFullCorrectionMs))),
        converter_(rate_hz),
        stream_rate_(rate_hz) {}
  PulseSpeaker(const PulseSpeaker&) = delete;
  PulseSpeaker& operator=(const PulseSpeaker&) = delete;

  ~PulseSpeaker() override {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) {
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  bool open(std::string* why) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return fail(why, "no main loop");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vostrel");
    if (context_ == nullptr) return fail(why, "no context");
    pa_context_set_state_callback(context_, &PulseSpeaker::on_state, this);
    // A server that is not running is not started for us: SDL's devices are tried next.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return fail(why, pa_strerror(pa_context_errno(context_)));
    if (pa_threaded_mainloop_start(loop_) < 0) return fail(why, "no main loop thread");
    pa_threaded_mainloop_lock(loop_);
    const bool ok = connect_stream(why);
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

  bool wait_playing(std::chrono::milliseconds limit) override {
    const auto end = std::chrono::steady_clock::now() + limit;
    const std::uint64_t steady = static_cast<std::uint64_t>(kSteadyPeriods) * period_frames_;
    while (pulled_.load(std::memory_order_relaxed) < steady) {
      if (std::chrono::steady_clock::now() >= end || lost()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  void finish() override {
    converter_.flush(converted_);
    push_converted();
    ring_.end_of_sound();
    finishing_.store(true, std::memory_order_release);
    // What the ring holds goes to the server, and what the server holds is played out.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRingCapacityMs + 100);
    while (ring_.frames() > 0 && !lost() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (lost()) return;
    pa_threaded_mainloop_lock(loop_);
    pa_operation* drain = pa_stream_drain(stream_, nullptr, nullptr);
    pa_threaded_mainloop_unlock(loop_);
    if (drain == nullptr) return;
    const auto drained_by = std::chrono::steady_clock::now() + kDrainLimit;
    while (true) {
      pa_threaded_mainloop_lock(loop_);
      const bool running = pa_operation_get_state(drain) == PA_OPERATION_RUNNING;
      if (!running || std::chrono::steady_clock::now() >= drained_by) {
        if (running) pa_operation_cancel(drain);
        pa_operation_unref(drain);
        pa_threaded_mainloop_unlock(loop_);
        return;
      }
      pa_threaded_mainloop_unlock(loop_);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  Report report() const override { return ring_report(ring_.counts(), rate_hz_); }

  void set_event_handler(EventHandler handler) override { on_event_ = std::move(handler); }
  double ratio_ppm() const override { return steering_.correction() * 1e6; }

  std::int64_t clock_ns() const override {
    const std::int64_t taken = taken_at_.load(std::memory_order_acquire);
    const std::uint64_t frames = pulled_.load(std::memory_order_relaxed);
    const std::int64_t take_ns =
        static_cast<std::int64_t>(last_take_frames_.load(std::memory_order_relaxed)) * 1'000'000'000 / rate_hz_;
    // As with SDL's device: the take last made plays from the moment it was made, and the
    // clock stops at its end until the server asks again.
    // From the moment the server is lost the clock goes on with the wall clock.
    const std::int64_t now = steady_ns();
    const std::int64_t lost_at = lost_at_.load(std::memory_order_acquire);
    const std::int64_t at = lost_at != 0 ? std::min(now, lost_at) : now;
    const std::int64_t played = static_cast<std::int64_t>(frames * 1'000'000'000 / rate_hz_) - take_ns +
                                std::clamp<std::int64_t>(at - taken, 0, take_ns) + (now - at);
    std::int64_t last = last_clock_.load(std::memory_order_relaxed);
    while (played > last && !last_clock_.compare_exchange_weak(last, played)) {}
    return std::max(played, last);
  }

  std::chrono::steady_clock::time_point next_take(std::chrono::steady_clock::time_point now,
                                                  std::chrono::nanoseconds ahead) const override {
    const std::int64_t period = static_cast<std::int64_t>(period_frames_) * 1'000'000'000 / rate_hz_;
    const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const std::int64_t at = next_take_ns(taken_at_.load(std::memory_order_acquire), period, now_ns, ahead.count());
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at));
  }

  std::int64_t cushion_ns() const override { return static_cast<std::int64_t>(target_ms_) * 1'000'000; }

  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override {
    if (rate_hz == 0) return;
    steer();
    // The card's own rate goes to the server as it is; another (a song with another number
    // of voices) is brought to the stream's.
    if (!converter_.convert(stereo, rate_hz, converted_, nullptr)) return;  // silence; the clock goes on
    push_converted();
    tell_events();
  }

 private:
  bool fail(std::string* why, const char* what) const {
    if (why != nullptr) *why = std::string("sound server: ") + what;
    return false;
  }

  // With the main loop locked: the context ready, then the stream playing.
  bool connect_stream(std::string* why) {
    while (true) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) return fail(why, pa_strerror(pa_context_errno(context_)));
      pa_threaded_mainloop_wait(loop_);
    }
    const pa_sample_spec spec{PA_SAMPLE_S16NE, rate_hz_, 2};
    stream_ = pa_stream_new(context_, "vostrel", &spec, nullptr);
    if (stream_ == nullptr) return fail(why, pa_strerror(pa_context_errno(context_)));
    pa_stream_set_state_callback(stream_, &PulseSpeaker::on_stream_state, this);
    pa_stream_set_write_callback(stream_, &PulseSpeaker::on_writable, this);
    // Large requests, a period each, so that the client wakes once a period; the server
    // holds two, and starts playing once it has them.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = kServerPeriods * period_frames_ * kFrameBytes;
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = period_frames_ * kFrameBytes;
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // A variable rate: the steering's correction is the stream's rate.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_VARIABLE_RATE);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
      return fail(why, pa_strerror(pa_context_errno(context_)));
    while (true) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return fail(why, pa_strerror(pa_context_errno(context_)));
      pa_threaded_mainloop_wait(loop_);
    }
    // The period is what the server asks for at a time, which it may have changed.
    if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_); got != nullptr && got->minreq >= kFrameBytes)
      period_frames_ = static_cast<std::uint32_t>(got->minreq / kFrameBytes);
    return true;
  }

  // A server gone while playing asks for nothing more: the clock then goes on with the
  // wall clock, so that the run still ends when it should.
  static void on_state(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseSpeaker*>(userdata);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) self->lose();
    pa_threaded_mainloop_signal(self->loop_, 0);
  }
  static void on_stream_state(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseSpeaker*>(userdata);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) self->lose();
    pa_threaded_mainloop_signal(self->loop_, 0);
  }
  bool lost() const { return lost_at_.load(std::memory_order_acquire) != 0; }
  void lose() {
    std::int64_t none = 0;
    lost_at_.compare_exchange_strong(none, steady_ns(), std::memory_order_acq_rel);
  }

  // On the main loop's thread: the server asks for nbytes, and gets them from the ring
  // (silence where it holds none, as a device plays), in the server's own memory.
  static void on_writable(pa_stream* stream, std::size_t nbytes, void* userdata) {
    auto* self = static_cast<PulseSpeaker*>(userdata);
    std::size_t frames = nbytes / kFrameBytes;
    const std::size_t held = self->ring_.frames();
    // At the end only what is left is sent, so that the server can play out and be done.
    if (self->finishing_.load(std::memory_order_acquire)) frames = std::min(frames, held);
    if (frames == 0) return;
    self->seen_fill_.store(held, std::memory_order_relaxed);
    std::size_t left = frames;
    while (left > 0) {
      void* data = nullptr;
      std::size_t bytes = left * kFrameBytes;
      if (pa_stream_begin_write(stream, &data, &bytes) < 0 || data == nullptr || bytes < kFrameBytes) break;
      const std::size_t n = std::min(left, bytes / kFrameBytes);
      self->ring_.pull(std::span<std::int16_t>(static_cast<std::int16_t*>(data), 2 * n));
      if (pa_stream_write(stream, data, n * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
      left -= n;
    }
    self->last_take_frames_.store(frames - left, std::memory_order_relaxed);
    self->pulled_.fetch_add(frames - left, std::memory_order_relaxed);
    self->takes_.fetch_add(1, std::memory_order_release);
    self->taken_at_.store(steady_ns(), std::memory_order_release);
  }

  void push_converted() {
    if (converted_.empty()) return;
    ring_.push(converted_);
    converted_.clear();
  }

  // As the SDL speaker steers its resampler: by the level the server's requests found.
  void steer() {
    if (!ring_.primed() && ring_.counts().dry_runs == 0) return;
    const std::uint64_t takes = takes_.load(std::memory_order_acquire);
    if (takes == steered_takes_) return;
    const std::uint64_t pulled = pulled_.load(std::memory_order_relaxed);
    const double correction = steering_.update(seen_fill_.load(std::memory_order_relaxed),
                                               static_cast<std::size_t>(pulled - steered_pulled_));
    steered_takes_ = takes;
    steered_pulled_ = pulled;
    // More frames out than in is the stream played a little slower.
    const auto rate = static_cast<std::uint32_t>(std::lround(rate_hz_ / (1.0 + correction)));
    if (rate == stream_rate_) return;
    pa_threaded_mainloop_lock(loop_);
    if (pa_operation* op = pa_stream_update_sample_rate(stream_, rate, nullptr, nullptr); op != nullptr) {
      pa_operation_unref(op);
      stream_rate_ = rate;
    }
    pa_threaded_mainloop_unlock(loop_);
  }

  void tell_events() { events_.tell(ring_.counts(), rate_hz_, on_event_); }

  std::uint32_t rate_hz_;
  std::uint32_t period_frames_;
  std::uint32_t target_ms_;  // what the ring holds before the server plays
  AudioRing ring_;
  FillSteering steering_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::atomic<bool> finishing_{false};
  std::atomic<std::int64_t> lost_at_{0};  // steady-clock ns the server was lost at
  std::atomic<std::uint64_t> pulled_{0};
  std::atomic<std::uint64_t> takes_{0};
  std::atomic<std::size_t> last_take_frames_{0};
  std::atomic<std::size_t> seen_fill_{0};  // what the ring held at the server's last request
  std::atomic<std::int64_t> taken_at_{0};  // steady-clock ns of the server's last request
  mutable std::atomic<std::int64_t> last_clock_{0};

  // The producer's.
  RateConverter converter_;
  std::vector<std::int16_t> converted_;
  std::uint32_t stream_rate_;
  std::uint64_t steered_takes_ = 0;
  std::uint64_t steered_pulled_ = 0;
  EventHandler on_event_;
  RingEvents events_;
};

const PulseModule kModule{
    [](std::uint32_t rate_hz, std::string* why, std::uint32_t period_frames) -> LiveSpeaker* {
      return open_pulse_audio(rate_hz, why, period_frames).release();
    },
};

}  // namespace

std::unique_ptr<LiveSpeaker> open_pulse_audio(std::uint32_t rate_hz, std::string* why, std::uint32_t period_frames) {
  auto speaker = std::make_unique<PulseSpeaker>(rate_hz, period_frames);
  if (!speaker->open(why)) return nullptr;
  return speaker;
}

}  // namespace platform

extern "C" __attribute__((visibility("default"))) const platform::PulseModule* vostrel_pulse_module() {
  return &platform::kModule;
}
