#include "host/live/audio_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "host/live/audio_ring.h"
#include "host/live/ring_events.h"
#include "host/live/take_schedule.h"
#include "host/steering/fill_steering.h"

namespace platform {
namespace {

// What the ring holds before the device plays, beyond a device buffer (65 ms in all with
// the show's): as the device takes a buffer at a time the level swings by a buffer around
// about this, and a 20 ms delay of the pacing thread on top of its 10 ms batch still
// leaves sound in it.
constexpr std::uint32_t kRingBeyondBufferMs = 32;
// Room for the device stalling for a while; it is never meant to fill.
constexpr std::uint32_t kRingCapacityMs = 400;
// The device plays steadily once it has taken this many buffers.
constexpr int kSteadyBuffers = 3;
// The ratio's correction is applied over this stretch and renewed with every batch.
constexpr std::uint32_t kCompensationSeconds = 10;
constexpr double kSmoothingSeconds = 1.0;
// How long the ring's level is watched, once playing, before it is held there.
constexpr double kWatchSeconds = 2.0;
// Within 15 ms of that level the ratio is left at 1: the level wanders with the
// device's takes, and on a sound server the device may take a little more than it plays
// (about 80 ppm measured on a PulseAudio null sink, with nothing lost in what it played),
// which steering would turn into drift. Its correction is at its limit 20 ms further: a
// drift of 0.1 % between the clocks settles 25 ms off it.
constexpr std::uint32_t kDeadBandMs = 15;
constexpr std::uint32_t kFullCorrectionMs = 20;

std::size_t frames_for_ms(std::uint32_t rate_hz, std::uint32_t ms) {
  return static_cast<std::size_t>(static_cast<std::uint64_t>(rate_hz) * ms / 1000);
}

struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

class SdlSpeaker final : public LiveSpeaker {
 public:
  SdlSpeaker(std::uint32_t rate_hz, std::uint32_t buffer_frames)
      : rate_hz_(rate_hz),
        requested_frames_(buffer_frames),
        target_ms_(kRingBeyondBufferMs + buffer_frames * 1000 / rate_hz),
        ring_(frames_for_ms(rate_hz, kRingCapacityMs), frames_for_ms(rate_hz, target_ms_)),
        steering_(kWatchSeconds * rate_hz, kSmoothingSeconds * rate_hz,
                  static_cast<double>(frames_for_ms(rate_hz, kDeadBandMs)),
                  static_cast<double>(frames_for_ms(rate_hz, kFullCorrectionMs))) {}
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;

  ~SdlSpeaker() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (audio_up_) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      // The last one out shuts SDL down entirely, with the helpers it started.
      if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
  }

  bool open(std::string* why) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(why);
    audio_up_ = true;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate_hz_);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(requested_frames_);
    want.callback = &SdlSpeaker::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return fail(why);
    buffer_frames_ = have.samples > 0 ? have.samples : requested_frames_;
    // Running from here on: silence until the program's first sound.
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  bool wait_playing(std::chrono::milliseconds limit) override {
    const auto end = std::chrono::steady_clock::now() + limit;
    const std::uint64_t steady = static_cast<std::uint64_t>(kSteadyBuffers) * buffer_frames_;
    // Only at the start, and never longer than the limit.
    while (pulled_.load(std::memory_order_relaxed) < steady) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  void finish() override {
    if (swr_) {
      flush_resampler();
      swr_.reset();
    }
    ring_.end_of_sound();
    // What is still held plays out, so the sound's end is heard.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRingCapacityMs + 100);
    while (ring_.frames() > 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  Report report() const override { return ring_report(ring_.counts(), rate_hz_); }

  void set_event_handler(EventHandler handler) override { on_event_ = std::move(handler); }
  double ratio_ppm() const override { return steering_.correction() * 1e6; }

  std::int64_t clock_ns() const override {
    const std::uint64_t taken = taken_at_.load(std::memory_order_acquire);
    const std::uint64_t frames = pulled_.load(std::memory_order_relaxed);
    const std::int64_t buffer_ns = static_cast<std::int64_t>(buffer_frames_) * 1'000'000'000 / rate_hz_;
    const std::int64_t since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count() -
        static_cast<std::int64_t>(taken);
    // The buffer last taken plays from the moment it was taken; the clock stops at its
    // end until the device takes the next.
    const std::int64_t played = static_cast<std::int64_t>(frames * 1'000'000'000 / rate_hz_) - buffer_ns +
                                std::clamp<std::int64_t>(since, 0, buffer_ns);
    std::int64_t last = last_clock_.load(std::memory_order_relaxed);
    while (played > last && !last_clock_.compare_exchange_weak(last, played)) {}
    return std::max(played, last);
  }

  std::chrono::steady_clock::time_point next_take(std::chrono::steady_clock::time_point now,
                                                  std::chrono::nanoseconds ahead) const override {
    const std::int64_t period = static_cast<std::int64_t>(buffer_frames_) * 1'000'000'000 / rate_hz_;
    const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const std::int64_t at = next_take_ns(static_cast<std::int64_t>(taken_at_.load(std::memory_order_acquire)), period,
                                         now_ns, ahead.count());
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at));
  }

  std::int64_t cushion_ns() const override { return static_cast<std::int64_t>(target_ms_) * 1'000'000; }

  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override {
    if (rate_hz == 0) return;
    if (rate_hz != in_rate_hz_ && !start_resampler(rate_hz)) return;  // this stretch is silence; the clock goes on
    const std::size_t frames = stereo.size() / 2;
    steer();
    const int room = swr_get_out_samples(swr_.get(), static_cast<int>(frames));
    if (room <= 0) return;
    scratch_.resize(2 * static_cast<std::size_t>(room));
    auto* dst = reinterpret_cast<std::uint8_t*>(scratch_.data());
    const auto* src = reinterpret_cast<const std::uint8_t*>(stereo.data());
    const int got = swr_convert(swr_.get(), &dst, room, &src, static_cast<int>(frames));
    if (got > 0) ring_.push(std::span<const std::int16_t>(scratch_.data(), 2 * static_cast<std::size_t>(got)));
    tell_events();
  }

 private:
  static void SDLCALL callback(void* userdata, Uint8* bytes, int len) {
    auto* self = static_cast<SdlSpeaker*>(userdata);
    auto* samples = reinterpret_cast<std::int16_t*>(bytes);
    const std::size_t count = static_cast<std::size_t>(len) / sizeof(std::int16_t);
    self->seen_fill_.store(self->ring_.frames(), std::memory_order_relaxed);
    self->ring_.pull(std::span<std::int16_t>(samples, count));
    self->pulled_.fetch_add(count / 2, std::memory_order_relaxed);
    self->takes_.fetch_add(1, std::memory_order_release);
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    self->taken_at_.store(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                          std::memory_order_release);
  }

  bool fail(std::string* why) const {
    if (why != nullptr) *why = SDL_GetError();
    return false;
  }

  // One resampler from the card's rate to the device's, always resampling (also at the same
  // rate) so that the ratio can be steered.
  bool start_resampler(std::uint32_t rate_hz) {
    if (swr_) flush_resampler();
    swr_.reset();
    in_rate_hz_ = 0;
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    SwrContext* s = nullptr;
    if (swr_alloc_set_opts2(&s, &stereo, AV_SAMPLE_FMT_S16, static_cast<int>(rate_hz_), &stereo, AV_SAMPLE_FMT_S16,
                            static_cast<int>(rate_hz), 0, nullptr) < 0)
      return false;
    swr_.reset(s);
    av_opt_set_int(s, "flags", SWR_FLAG_RESAMPLE, 0);
    // Filter in floating point: the card's full-scale sound is not clipped twice.
    av_opt_set_sample_fmt(s, "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0);
    if (swr_init(s) < 0) {
      swr_.reset();
      return false;
    }
    in_rate_hz_ = rate_hz;
    applied_delta_ = 0;
    return true;
  }

  void flush_resampler() {
    const int room = std::max(swr_get_out_samples(swr_.get(), 0), 64);
    scratch_.resize(2 * static_cast<std::size_t>(room));
    auto* dst = reinterpret_cast<std::uint8_t*>(scratch_.data());
    const int got = swr_convert(swr_.get(), &dst, room, nullptr, 0);
    if (got > 0) ring_.push(std::span<const std::int16_t>(scratch_.data(), 2 * static_cast<std::size_t>(got)));
  }

  // Before the device has started playing the ring only fills; after that its level
  // steers the ratio. The level is the one the device found at each take: seen where the
  // sound is handed over it would depend on how the handing over falls.
  void steer() {
    if (!ring_.primed() && ring_.counts().dry_runs == 0) return;
    const std::uint64_t takes = takes_.load(std::memory_order_acquire);
    if (takes == steered_takes_) return;
    const std::uint64_t pulled = pulled_.load(std::memory_order_relaxed);
    const double correction = steering_.update(seen_fill_.load(std::memory_order_relaxed),
                                               static_cast<std::size_t>(pulled - steered_pulled_));
    steered_takes_ = takes;
    steered_pulled_ = pulled;
    const int distance = static_cast<int>(kCompensationSeconds * rate_hz_);
    const int delta = static_cast<int>(std::lround(correction * distance));
    if (delta == applied_delta_) return;
    if (swr_set_compensation(swr_.get(), delta, distance) >= 0) applied_delta_ = delta;
  }

  void tell_events() { events_.tell(ring_.counts(), rate_hz_, on_event_); }

  std::uint32_t rate_hz_;
  std::uint32_t requested_frames_;
  std::uint32_t target_ms_;  // what the ring holds before the device plays
  AudioRing ring_;
  FillSteering steering_;
  bool audio_up_ = false;
  SDL_AudioDeviceID device_ = 0;
  std::uint32_t buffer_frames_ = kDeviceBufferFrames;
  std::atomic<std::uint64_t> pulled_{0};
  std::atomic<std::uint64_t> takes_{0};
  std::atomic<std::size_t> seen_fill_{0};   // what the ring held at the device's last take
  std::atomic<std::uint64_t> taken_at_{0};  // steady-clock ns of the device's last take
  mutable std::atomic<std::int64_t> last_clock_{0};

  // The producer's.
  std::unique_ptr<SwrContext, SwrFree> swr_;
  std::uint32_t in_rate_hz_ = 0;
  int applied_delta_ = 0;
  std::uint64_t steered_takes_ = 0;
  std::uint64_t steered_pulled_ = 0;
  std::vector<std::int16_t> scratch_;
  EventHandler on_event_;
  RingEvents events_;
};

}  // namespace

std::unique_ptr<LiveSpeaker> open_sdl_audio(std::uint32_t rate_hz, std::string* why, std::uint32_t buffer_frames) {
  auto sink = std::make_unique<SdlSpeaker>(rate_hz, buffer_frames);
  if (!sink->open(why)) return nullptr;
  return sink;
}

}  // namespace platform
