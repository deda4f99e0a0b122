/*
 * Plays the sound it is handed through an SDL audio device. Sound already at the device's rate
 * goes straight into a ring; other rates pass through an SDL converter first. The device's
 * callback empties the ring on SDL's audio thread, so the ring is all the two threads share. The
 * sink must be opened before sound can play, and its destructor undoes however much of the opening
 * succeeded.
 */
#include "host/live/audio_sdl.h"

#include <SDL.h>

#include <vector>

#include "host/live/audio_ring.h"

namespace platform {
namespace {

// The device's own buffer: about 17 ms at the show's rate.
constexpr Uint16 kDeviceBufferFrames = 512;
// The ring holds back 30 ms before playing, and never more than 50 ms.
constexpr std::uint32_t kRingPrimeMs = 30;
constexpr std::uint32_t kRingCapacityMs = 50;

// Multiplies in 64 bits so a high rate cannot overflow, and rounds down: 44100 Hz for 30 ms gives
// 1323 frames.
std::size_t frames_for_ms(std::uint32_t rate_hz, std::uint32_t ms) {
  return static_cast<std::size_t>(static_cast<std::uint64_t>(rate_hz) * ms / 1000);
}

class SdlAudioSink final : public AudioSink {
 public:
  explicit SdlAudioSink(std::uint32_t rate_hz)
      : rate_hz_(rate_hz), ring_(frames_for_ms(rate_hz, kRingCapacityMs), frames_for_ms(rate_hz, kRingPrimeMs)) {}
  // The device holds the address of ring_, so the sink must stay where it was built.
  SdlAudioSink(const SdlAudioSink&) = delete;
  SdlAudioSink& operator=(const SdlAudioSink&) = delete;

  ~SdlAudioSink() override {
    // Closed first: the callback must have stopped before ring_ is destroyed.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (stream_ != nullptr) SDL_FreeAudioStream(stream_);
    if (audio_up_) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      // The last one out shuts SDL down entirely, with the helpers it started.
      if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
  }

  bool open(std::string* why) {
    // Set before SDL starts, so that SDL leaves SIGINT and SIGTERM to the program's own handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(why);
    audio_up_ = true;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate_hz_);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceBufferFrames;
    want.callback = &SdlAudioSink::callback;
    want.userdata = &ring_;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return fail(why);
    // A device opens paused; from here the callback runs, and gets silence until the ring is
    // primed.
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override {
    if (rate_hz == 0) return;
    if (rate_hz == rate_hz_ && stream_ == nullptr) {
      ring_.push(stereo);
      return;
    }
    if (rate_hz != stream_rate_hz_) {
      // The card changed rate: play out what the old converter holds, then start anew.
      finish_stream();
      if (rate_hz == rate_hz_) {
        ring_.push(stereo);
        return;
      }
      stream_ =
          SDL_NewAudioStream(AUDIO_S16SYS, 2, static_cast<int>(rate_hz), AUDIO_S16SYS, 2, static_cast<int>(rate_hz_));
      // stream_rate_hz_ is still 0 here, so the next call tries again.
      if (stream_ == nullptr) return;  // this stretch is silence; the clock goes on
      stream_rate_hz_ = rate_hz;
    }
    SDL_AudioStreamPut(stream_, stereo.data(), static_cast<int>(stereo.size_bytes()));
    drain_stream();
  }

 private:
  static void SDLCALL callback(void* userdata, Uint8* bytes, int len) {
    auto* ring = static_cast<AudioRing*>(userdata);
    auto* samples = reinterpret_cast<std::int16_t*>(bytes);
    // len counts bytes: 2048 of them are 1024 samples, or 512 stereo frames.
    ring->pull(std::span<std::int16_t>(samples, static_cast<std::size_t>(len) / sizeof(std::int16_t)));
  }

  bool fail(std::string* why) const {
    if (why != nullptr) *why = SDL_GetError();
    return false;
  }

  void drain_stream() {
    const int available = SDL_AudioStreamAvailable(stream_);
    if (available <= 0) return;
    scratch_.resize(static_cast<std::size_t>(available) / sizeof(std::int16_t));
    const int got = SDL_AudioStreamGet(stream_, scratch_.data(), available);
    // A stereo frame is 4 bytes and 2 samples, so dividing first keeps whole frames only: 4098
    // bytes give 2048 samples.
    if (got > 0) ring_.push(std::span<const std::int16_t>(scratch_.data(), static_cast<std::size_t>(got) / 4 * 2));
  }

  void finish_stream() {
    if (stream_ == nullptr) return;
    // The converter holds back its last input until flushed; without this the tail would be lost.
    SDL_AudioStreamFlush(stream_);
    drain_stream();
    SDL_FreeAudioStream(stream_);
    stream_ = nullptr;
    stream_rate_hz_ = 0;
  }

  std::uint32_t rate_hz_;
  AudioRing ring_;
  bool audio_up_ = false;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioStream* stream_ = nullptr;
  // The converter's input rate; 0 while there is none.
  std::uint32_t stream_rate_hz_ = 0;
  std::vector<std::int16_t> scratch_;
};

}  // namespace

std::unique_ptr<AudioSink> open_sdl_audio(std::uint32_t rate_hz, std::string* why) {
  auto sink = std::make_unique<SdlAudioSink>(rate_hz);
  if (!sink->open(why)) return nullptr;
  return sink;
}

}  // namespace platform
