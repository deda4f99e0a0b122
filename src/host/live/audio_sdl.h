#pragma once
// Live sound through an SDL2 audio device. The machine's pacing thread hands the card's
// frames to the speaker; the device's callback plays them from a short ring, so the clock
// never waits for the device and the device never waits for the clock.
//
// The device runs on a clock of its own, which drifts from the wall clock the machine is
// paced to. The speaker keeps the two together by resampling the card's sound with a
// ratio a fraction of a percent from 1, steered by how full the ring is, so the ring
// neither runs dry nor fills up however long the sound plays.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sinks.h"

namespace platform {

class LiveSpeaker : public AudioSink {
 public:
  struct Report {
    std::uint64_t dry_runs = 0;  // times the device found the ring empty while playing
    double longest_dry_ms = 0;
    std::uint64_t overflows = 0;  // times sound was lost because the ring was full
    double lost_ms = 0;
  };
  // A dropout that has just ended ("ran dry", with how long the device played silence) or
  // sound that was lost ("overflowed"); told on the thread that hands the sound over.
  using EventHandler = std::function<void(std::string_view what, double ms)>;

  // Waits (at most limit) until the device takes sound at its steady pace, so that the
  // first frames the card makes are the first it plays; false when it never did.
  virtual bool wait_playing(std::chrono::milliseconds limit) = 0;
  // The sound has ended: what the ring holds plays out, and its running dry is no dropout.
  virtual void finish() = 0;
  virtual Report report() const = 0;
  virtual void set_event_handler(EventHandler handler) = 0;
  // The correction to the resampling ratio in use, in parts per million (for tests and traces).
  virtual double ratio_ppm() const = 0;
  // The device's own clock: how much sound it has played, in ns, moving smoothly between
  // the device's takes and never backwards.
  virtual std::int64_t clock_ns() const = 0;
  // The first moment after now at which the device will next take sound, less ahead: one
  // device period after its last take, and every period after that; a moment not after now
  // before its first take.
  virtual std::chrono::steady_clock::time_point next_take(std::chrono::steady_clock::time_point now,
                                                          std::chrono::nanoseconds ahead) const = 0;
  // How much sound the ring holds before the device plays, in ns: how far ahead of the
  // device's clock the sound is made when the machine is paced to it.
  virtual std::int64_t cushion_ns() const = 0;
};

// The device's buffer, taken at once by its thread: about 33 ms at the show's rate, to keep
// the sound close to the picture; with no picture, four times that, for a quarter of the
// wake-ups at 100 ms more latency.
constexpr std::uint32_t kDeviceBufferFrames = 1024;
constexpr std::uint32_t kSoundOnlyBufferFrames = 4096;

// Opens the default sound device at rate_hz (SDL converts if the hardware cannot);
// nullptr, with the reason in why, when there is none.
std::unique_ptr<LiveSpeaker> open_sdl_audio(std::uint32_t rate_hz, std::string* why,
                                            std::uint32_t buffer_frames = kDeviceBufferFrames);

// The lines said at the end of a run: one when the device ran dry, one when sound was
// lost; none when neither happened.
std::vector<std::string> dropout_summary(const LiveSpeaker::Report& report);

}  // namespace platform
