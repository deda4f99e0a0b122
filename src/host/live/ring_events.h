#pragma once
// What a speaker that plays from an AudioRing says of it, the same for every device: its
// report, and each dropout and stretch of lost sound once, when it is over, with its length.

#include <cstdint>

#include "host/live/audio_ring.h"
#include "host/live/audio_sdl.h"

namespace platform {

inline LiveSpeaker::Report ring_report(const AudioRing::Counts& c, std::uint32_t rate_hz) {
  LiveSpeaker::Report r;
  r.dry_runs = c.dry_runs;
  r.longest_dry_ms = 1000.0 * static_cast<double>(c.longest_dry_frames) / rate_hz;
  r.overflows = c.overflows;
  r.lost_ms = 1000.0 * static_cast<double>(c.dropped_frames) / rate_hz;
  return r;
}

// Kept by the thread that hands the sound over.
class RingEvents {
 public:
  void tell(const AudioRing::Counts& c, std::uint32_t rate_hz, const LiveSpeaker::EventHandler& on_event) {
    if (!on_event) return;
    if (c.overflows != told_.overflows) {
      losing_ = true;
    } else if (losing_) {
      on_event("overflowed", 1000.0 * static_cast<double>(c.dropped_frames - told_.dropped_frames) / rate_hz);
      losing_ = false;
      told_.dropped_frames = c.dropped_frames;
    }
    told_.overflows = c.overflows;
    if (c.dry_ended != told_.dry_ended) on_event("ran dry", 1000.0 * static_cast<double>(c.last_dry_frames) / rate_hz);
    told_.dry_ended = c.dry_ended;
  }

 private:
  AudioRing::Counts told_;
  bool losing_ = false;
};

}  // namespace platform
