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
  if (machine_ != nullptr) tell(read, write - read, frames - n);
}

void RingOut::tell(std::uint32_t read, std::uint32_t fill, std::uint32_t dropped) {
  Shared& s = shared();
  const auto ms_of = [](std::uint32_t frames) { return 1000.0 * frames / kCardRateHz; };
  const double at = platform::nanos_to_ms(machine_->interrupt_time());
  if (!started_ && read != 0) {
    // What stood in the ring then is how far the first sound heard is behind the card.
    started_ = true;
    const bool heard = s.speaker.load(std::memory_order_relaxed) == 1;
    machine_->trace().event(at, "audio",
                            {{"what", std::string_view(heard ? "started" : "silent")}, {"length_ms", ms_of(fill)}});
  }
  const std::uint32_t dry = s.ring_dry.load(std::memory_order_relaxed);
  if (dry != dry_told_) {
    dry_told_ = dry;
    machine_->trace().event(at, "audio", {{"what", std::string_view("ran dry")}, {"length_ms", 0.0}});
  }
  if (dropped > 0)
    machine_->trace().event(at, "audio", {{"what", std::string_view("overflowed")}, {"length_ms", ms_of(dropped)}});
}

void wait_for_speaker() {
  constexpr auto kLimit = std::chrono::seconds(3);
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
  const std::lock_guard g(lock_);
  text_ += line;
}

}  // namespace web
