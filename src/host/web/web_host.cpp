#include "host/web/web_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/machine.h"
#include "platform/trace.h"

namespace web {

Shared& shared() {
  static Shared s;
  return s;
}

void FrameOut::on_retrace(platform::Nanos t, const platform::Frame& frame, const platform::Palette& palette) {
  Shared& s = shared();
  const bool changed = !any_ || frame != last_frame_ || palette != last_palette_;
  const std::uint32_t seq = s.frame_seq.load(std::memory_order_relaxed);
  s.frame_seq.store(seq + 1, std::memory_order_relaxed);
  // The odd number before any byte of the frame: a release store would let the writes
  // below move ahead of it, and a reader could take half a frame for a whole one.
  std::atomic_thread_fence(std::memory_order_release);
  s.frame_ms.store(platform::nanos_to_ms(t), std::memory_order_relaxed);
  if (changed) platform::frame_to_rgb(frame, palette, s.rgb);
  s.frame_seq.store(seq + 2, std::memory_order_release);
  if (!changed) return;
  any_ = true;
  last_frame_ = frame;
  last_palette_ = palette;
  s.picture.fetch_add(1, std::memory_order_release);
}

namespace {

// The steering's settings, at the card's rate: the level is watched for 2 s once the sound
// plays, smoothed over a second, left alone within 1 ms of where it settled and corrected
// fully 3 ms further. The ring is small, so the band is much narrower than the desktop's: a
// drift of 0.15 % settles 3.3 ms off the level.
constexpr double kWatchFrames = 2.0 * kCardRateHz;
constexpr double kSmoothingFrames = 1.0 * kCardRateHz;
constexpr double kDeadFrames = 0.001 * kCardRateHz;
constexpr double kFullFrames = 0.003 * kCardRateHz;
// Where it settled is brought within 24 to 28 ms: through a sound server the audio thread
// takes in bursts, and the ring's level swings by 30 ms about its mean (17 ms below it,
// 15 above, in chromium through a PulseAudio null sink); lower, a fast output would run it
// dry at a burst; higher, a slow one would hold the sound more than 50 ms behind the picture.
constexpr double kFloorFrames = 0.024 * kCardRateHz;
constexpr double kCeilingFrames = 0.028 * kCardRateHz;

platform::Nanos steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SteeredClock::SteeredClock() : steering_(kWatchFrames, kSmoothingFrames, kDeadFrames, kFullFrames) {
  steady_at_ = steady_ns();
  steered_at_ = steady_at_;
}

platform::Nanos SteeredClock::now() const {
  const std::lock_guard g(lock_);
  return steered_at_ + std::llround(static_cast<double>(steady_ns() - steady_at_) * rate_);
}

void SteeredClock::follow() {
  const Shared& s = shared();
  // Only where the audio thread plays the sound: where the page empties the ring unheard
  // its level means nothing.
  if (s.speaker.load(std::memory_order_acquire) != 1) return;
  const std::uint32_t clock = s.speaker_clock.load(std::memory_order_acquire);
  if (clock == 0) return;  // not playing yet
  const std::lock_guard g(lock_);
  if (seen_ && clock == seen_clock_) return;
  const std::uint32_t fill = s.speaker_fill.load(std::memory_order_relaxed);
  const std::uint32_t elapsed = seen_ ? clock - seen_clock_ : 0;
  seen_ = true;
  seen_clock_ = clock;
  // Seen kFloorFrames higher (so never below 0), less what the level is moved by once it
  // has settled: then it is held where it settled, brought within the floor and ceiling.
  const double correction = steering_.update(static_cast<std::size_t>(fill + kFloorFrames - shift_), elapsed);
  watched_ += elapsed;
  if (!settled_ && watched_ >= kWatchFrames) {
    settled_ = true;
    const double settled = steering_.target() - kFloorFrames;
    shift_ = std::clamp(settled, kFloorFrames, kCeilingFrames) - settled;
  }
  const double rate = 1 + correction;
  if (rate == rate_) return;
  // The new rate from here on, so the clock stays continuous.
  const platform::Nanos steady = steady_ns();
  steered_at_ += std::llround(static_cast<double>(steady - steady_at_) * rate_);
  steady_at_ = steady;
  rate_ = rate;
  shared().steer_ppm.store(static_cast<std::int32_t>(std::lround(correction * 1e6)), std::memory_order_relaxed);
}

SteeredClock& steered_clock() {
  static SteeredClock clock;
  return clock;
}

RingOut::RingOut(platform::Machine& machine, TraceLog& log) : machine_(&machine), log_(&log) {
  dry_told_ = shared().dry_ended.load(std::memory_order_relaxed);
}

void RingOut::on_audio(std::span<const std::int16_t> stereo, std::uint32_t) {
  Shared& s = shared();
  const std::uint32_t frames = static_cast<std::uint32_t>(stereo.size() / 2);
  const std::uint32_t write = s.ring_write.load(std::memory_order_relaxed);
  const std::uint32_t read = s.ring_read.load(std::memory_order_acquire);
  const std::uint32_t room = kRingFrames - (write - read);
  const std::uint32_t n = std::min(frames, room);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t at = (write + i) % kRingFrames;
    s.ring[2 * at] = stereo[2 * i];
    s.ring[2 * at + 1] = stereo[2 * i + 1];
  }
  s.ring_write.store(write + n, std::memory_order_release);
  if (n < frames) s.ring_dropped.fetch_add(frames - n, std::memory_order_relaxed);
  steered_clock().follow();
  if (log_ != nullptr) tell(read, write - read, frames - n);
}

void RingOut::tell(std::uint32_t read, std::uint32_t fill, std::uint32_t dropped) {
  Shared& s = shared();
  const auto ms_of = [](std::uint32_t frames) { return 1000.0 * frames / kCardRateHz; };
  // Told as the sound is handed over: at the interrupt domain's time and the wall clock's
  // now, as the desktop tells them (the trace's own stamp would be the foreground's, which
  // may stand at the start of a long wait).
  const double at = platform::nanos_to_ms(machine_->interrupt_time());
  const double wall = platform::nanos_to_ms(machine_->wall_now());
  if (!started_ && read != 0) {
    // What stood in the ring then is how far the first sound heard is behind the card.
    started_ = true;
    const bool heard = s.speaker.load(std::memory_order_relaxed) == 1;
    log_->add(at, wall, "audio",
              {{"what", std::string_view(heard ? "started" : "silent")}, {"length_ms", ms_of(fill)}});
  }
  const std::uint32_t ended = s.dry_ended.load(std::memory_order_acquire);
  if (ended != dry_told_) {
    dry_told_ = ended;
    log_->add(
        at, wall, "audio",
        {{"what", std::string_view("ran dry")}, {"length_ms", ms_of(s.dry_frames.load(std::memory_order_relaxed))}});
  }
  if (dropped > 0)
    log_->add(at, wall, "audio", {{"what", std::string_view("overflowed")}, {"length_ms", ms_of(dropped)}});
}

void wait_for_speaker() {
  // Longer than the page waits for each of the output's steps before it gives up on sound
  // (and then says so here).
  constexpr auto kLimit = std::chrono::seconds(10);
  const auto until = std::chrono::steady_clock::now() + kLimit;
  while (shared().speaker.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TraceLog& trace_log() {
  static TraceLog log;
  return log;
}

void TraceLog::attach(platform::Machine& machine) {
  // The handler's events carry their interrupt's instant, the foreground's its own clock:
  // the times the desktop's trace file gives them.
  machine.trace().set_observer([&machine, this](std::string_view name, std::initializer_list<pc::TraceField> fields) {
    const platform::Nanos at = machine.in_interrupt() ? machine.interrupt_time() : machine.now();
    add(platform::nanos_to_ms(at), platform::nanos_to_ms(machine.wall_now()), name, fields);
  });
}

void TraceLog::clear() {
  const std::lock_guard g(lock_);
  text_.clear();
}

std::string TraceLog::since(std::size_t from) const {
  const std::lock_guard g(lock_);
  // An offset at or past the end gives an empty string. After clear() offsets start from 0 again.
  return from < text_.size() ? text_.substr(from) : std::string();
}

void TraceLog::add(double ms, double wall_ms, std::string_view name, std::initializer_list<pc::TraceField> fields) {
  char buf[64];
  std::string line;
  std::snprintf(buf, sizeof buf, "{\"ms\":%.3f,\"wall_ms\":%.3f,\"event\":\"", ms, wall_ms);
  line += buf;
  line += platform::json_escape(name);
  line += '"';
  for (const auto& f : fields) {
    line += ",\"";
    line += platform::json_escape(f.key);
    line += "\":";
    if (const auto* i = std::get_if<std::int64_t>(&f.value)) {
      line += std::to_string(*i);
    } else if (const auto* d = std::get_if<double>(&f.value)) {
      std::snprintf(buf, sizeof buf, "%.6g", *d);
      line += buf;
    } else {
      line += '"';
      line += platform::json_escape(std::get<std::string_view>(f.value));
      line += '"';
    }
  }
  line += "}\n";
  // The line is built before the lock is taken, so the lock is held briefly and readers get whole
  // lines.
  const std::lock_guard g(lock_);
  text_ += line;
}

}  // namespace web
