#pragma once
// Where the machine's picture and sound go. Null sinks are real code paths: the offline
// mode is made of a video sink that captures frames and audio sinks that write files.

#include <cstdint>
#include <functional>
#include <span>

#include "platform/clock.h"
#include "platform/frame.h"

namespace platform {

// Receives the frame as it is shown, once per vertical retrace.
class VideoSink {
 public:
  virtual ~VideoSink() = default;
  virtual void on_retrace(Nanos t, const Frame& frame, const Palette& palette) = 0;
};

// Receives the sound card's output: interleaved stereo 16-bit frames at rate_hz.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) = 0;
  // False when the sound goes nowhere: a source may then skip making it, and keep only
  // what it does besides (the card: its voices' motion).
  virtual bool listening() const { return true; }
};

// Something that produces sound in step with the clock (the sound card).
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Produces every output frame that falls before time t and hands it to the sinks.
  virtual void render_until(Nanos t) = 0;
  // Time has reached t: the frames before it are due, but may be made later, at the latest
  // when something needs them (a sink, through render_until, or the source itself, when a
  // change to it takes effect at its present).
  virtual void advance_to(Nanos t) { render_until(t); }
};

// The live front end: a window and its events. Lives on the foreground thread.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual void present(const Frame& frame, const Palette& palette) = 0;
  // Pumps window events; true when the user asked to quit (closed the window, Ctrl-C).
  virtual bool poll_quit() = 0;
  // Called, on the front end's own thread, the moment the user asks to quit.
  virtual void set_quit_handler(std::function<void()> on_quit) = 0;
};

// The 8-bit RGB picture of a frame through its colour table (320x200x3 bytes).
void frame_to_rgb(const Frame& frame, const Palette& palette, std::span<std::uint8_t> rgb);

}  // namespace platform
