#include "host/record/recorder.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/record/block_converter.h"
#include "host/record/gain.h"
#include "platform/audio_rates.h"
#include "platform/output_file.h"

namespace platform {
namespace {

// The card's sound as a 16-bit stereo WAV (RF64 past a plain WAV's limit) or FLAC at one
// rate; stretches at another rate (the power-on one, or all of it when another rate is
// asked for) are resampled to it.
class WavRecorder final : public Recorder {
 public:
  // The callback captures this and runs on another thread; blocks_ is built last, so every member
  // that write uses exists by then. The factor is worked out once, and 0 dB gives exactly 1.
  WavRecorder(std::uint32_t rate_hz, int container, const SoundFileOptions& options)
      : rate_hz_(rate_hz),
        container_(container),
        options_(options),
        factor_(gain_factor(options.gain_db)),
        blocks_(rate_hz, [this](std::span<std::int16_t> block) { write(block); }) {}
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;
  // stop hands on what is still held, so write may yet need file_; the close must follow it.
  // Nothing is committed here.
  ~WavRecorder() override {
    blocks_.stop();
    if (file_ != nullptr) sf_close(file_);
  }

  bool open(const std::string& path, std::string* error) {
    if (!out_.open(path)) {
      if (error != nullptr) *error = out_.error();
      return false;
    }
    // libsndfile opens the file by its path and writes it through a handle of its own; out_ keeps
    // the names, the failure and the commit.
    file_ = open_sound(out_, container_);
    if (file_ == nullptr) {
      if (error != nullptr) *error = out_.error();
      return false;
    }
    open_ = true;
    return true;
  }

  // Read while the writer writes: its failure is told through the flag.
  bool failed() const override { return write_failed_.load() || !take_error_.empty(); }

  void on_retrace(Nanos, const Frame&, const Palette&) override {}

  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override {
    // After a failure the remaining sound is dropped, and finish reports the reason.
    if (failed() || !open_) return;
    std::string why;
    if (!blocks_.take(stereo, rate_hz, &why)) take_error_ = why;
  }

  bool finish(std::string* error) override {
    if (open_) {
      // Cleared first, so a second call neither flushes nor closes again and just repeats the
      // result.
      open_ = false;
      std::string why;
      // flush returns once the last block has gone through write, so all the sound is in the file
      // before it is closed.
      if (!failed() && !blocks_.flush(&why)) take_error_ = why;
      if (!take_error_.empty()) out_.fail(take_error_);
      // The header's sizes are written at the close.
      const int rc = file_ != nullptr ? sf_close(file_) : 0;
      file_ = nullptr;
      if (rc != 0) out_.fail(sf_error_number(rc));
      out_.commit();
    }
    if (out_.failed() && error != nullptr) *error = out_.error();
    return !out_.failed();
  }

  std::string summary() const override {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds());
    return text;
  }
  // Counts frames already written, not those still gathered: 441,000 frames at 44100 Hz are 10
  // seconds.
  double seconds() const override { return static_cast<double>(written_) / rate_hz_; }

 private:
  SNDFILE* open_sound(OutputFile& out, int container) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate_hz_);
    info.channels = 2;
    info.format = container | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(out.path().c_str(), SFM_WRITE, &info);
    if (f == nullptr) out.fail(sf_strerror(nullptr));
    return f;
  }

  // On the converter's thread, which owns file_ and out_ until finish.
  void write(std::span<std::int16_t> block) {
    if (out_.failed()) return;
    if (factor_ != 1.0) {
      const std::uint32_t peak = peak_of(block);
      const std::uint64_t held = apply_gain(block, factor_);
      if (options_.told != nullptr) options_.told->add(held, peak);
    }
    write_block(block);
    if (out_.failed()) write_failed_.store(true);
  }

  void write_block(std::span<std::int16_t> block) {
    const auto frames = static_cast<sf_count_t>(block.size() / 2);
    // A stereo frame takes 4 bytes, and the test comes before the write, so no block carries a
    // plain WAV past its limit. The default limit is 4,294,966,268 bytes: 1,073,741,567 frames
    // fit, and a block reaching one more moves the sound to RF64.
    if (container_ == SF_FORMAT_WAV && (written_ + static_cast<std::uint64_t>(frames)) * 4 > options_.wav_limit_bytes &&
        !become_rf64())
      return;
    // Cleared so that an error left by an earlier call is not taken for this write's reason.
    errno = 0;
    if (sf_writef_short(file_, block.data(), frames) != frames) {
      // The FLAC encoder writes its head with the first samples and calls a failed write a
      // failure of its own set-up; the system's reason says what happened.
      const int e = errno;
      out_.fail(e != 0 ? std::strerror(e) : sf_strerror(file_));
      return;
    }
    written_ += static_cast<std::uint64_t>(frames);
  }

  // A plain WAV counts its sizes in 32 bits; the sound so far moves to an RF64 file, which
  // takes the rest. Only a long render comes here, once.
  bool become_rf64() {
    const std::string too_long = "the sound passes the 4 GiB a WAV file holds; write .flac instead";
    // The old file is read back while the new one is written, so they need different names. A file
    // written directly under its target name cannot be moved this way.
    if (out_.path() == out_.target()) {
      out_.fail(too_long);
      return false;
    }
    // Closing completes the old header, so the file can be opened again for reading. The null
    // pointer keeps a failure below from leading to a second close.
    sf_close(file_);
    file_ = nullptr;
    OutputFile next;
    if (!next.open(out_.target())) {
      out_.fail(next.error());
      return false;
    }
    SNDFILE* rf64 = open_sound(next, SF_FORMAT_RF64);
    SF_INFO info{};
    SNDFILE* old = rf64 != nullptr ? sf_open(out_.path().c_str(), SFM_READ, &info) : nullptr;
    bool ok = rf64 != nullptr && old != nullptr;
    constexpr auto kFrames = static_cast<sf_count_t>(BlockConverter::kBlockFrames);
    std::vector<std::int16_t> copy(2 * BlockConverter::kBlockFrames);
    // Reading 0 frames ends the copy with ok still true; a short write ends it with ok false.
    for (sf_count_t n = 0; ok && (n = sf_readf_short(old, copy.data(), kFrames)) > 0;)
      ok = sf_writef_short(rf64, copy.data(), n) == n;
    if (old != nullptr) sf_close(old);
    if (!ok) {
      if (rf64 != nullptr) sf_close(rf64);
      out_.fail(next.failed() ? next.error() : too_long);
      return false;
    }
    out_.discard();
    // The output, its handle and the container change together. written_ stays, since the copied
    // frames are already counted, and the new container keeps write_block from coming here again.
    out_ = std::move(next);
    file_ = rf64;
    container_ = SF_FORMAT_RF64;
    return true;
  }

  OutputFile out_;
  std::uint32_t rate_hz_;
  int container_;
  SoundFileOptions options_;
  double factor_;
  SNDFILE* file_ = nullptr;
  std::uint64_t written_ = 0;  // sound frames
  bool open_ = false;          // on the caller's side: file_ belongs to the writer until finish
  std::atomic<bool> write_failed_{false};
  std::string take_error_;  // the sound could not be brought to the file's rate
  BlockConverter blocks_;   // last: its thread stops first
};

}  // namespace

// The callback updates peak on the converter's thread through this, so the object must stay at one
// address, which the unique_ptr in SoundMeter gives it. blocks comes last: it is destroyed first,
// while peak still exists for its last blocks.
struct SoundMeter::Parts {
  explicit Parts(std::uint32_t rate_hz)
      : blocks(rate_hz, [this](std::span<std::int16_t> block) { peak = std::max(peak, peak_of(block)); }) {}
  std::uint32_t peak = 0;
  bool failed = false;
  BlockConverter blocks;
};

SoundMeter::SoundMeter(std::uint32_t rate_hz) : parts_(std::make_unique<Parts>(rate_hz)) {}
SoundMeter::~SoundMeter() = default;

void SoundMeter::on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) {
  Parts& p = *parts_;
  // Once a rate has been refused, later sound is ignored.
  if (p.failed) return;
  p.failed = !p.blocks.take(stereo, rate_hz, nullptr);
}

std::uint32_t SoundMeter::peak() {
  Parts& p = *parts_;
  // Every block has been measured when flush returns, so peak can be read without a lock.
  p.blocks.flush(nullptr);
  return p.peak;
}

bool is_sound_file_name(const std::string& path) {
  const std::string ext = lower_extension(path);
  return ext == ".wav" || ext == ".flac";
}

std::unique_ptr<Recorder> open_sound_recorder(const std::string& path, std::uint32_t rate_hz, std::string* error,
                                              const SoundFileOptions& options) {
  if (!is_sound_file_name(path)) {
    if (error != nullptr) *error = "cannot write sound to " + path + ": the name must end in .wav or .flac";
    return nullptr;
  }
  auto file = std::make_unique<WavRecorder>(rate_hz, lower_extension(path) == ".flac" ? SF_FORMAT_FLAC : SF_FORMAT_WAV,
                                            options);
  // A recorder whose file did not open is destroyed here; open has already put the reason in
  // error.
  if (!file->open(path, error)) return nullptr;
  return file;
}

std::optional<VideoSize> parse_video_size(const std::string& text, std::string* why) {
  if (text == "native") return VideoSize{kFrameWidth, kFrameHeight, true};
  const auto refuse = [why](const std::string& reason) -> std::optional<VideoSize> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  const std::string form = "wants WxH (even sides, 16 to 4096) or native, not '" + text + "'";
  const auto x = text.find('x');
  if (x == std::string::npos) return refuse(form);
  int w = 0;
  int h = 0;
  const char* end = text.data() + text.size();
  // Both numbers must fill their side of the first x completely: "1280x960p" stops before the end,
  // "x960" has no width, and a number too large for int sets an error. All are refused.
  auto [pw, ew] = std::from_chars(text.data(), text.data() + x, w);
  auto [ph, eh] = std::from_chars(text.data() + x + 1, end, h);
  if (ew != std::errc{} || eh != std::errc{} || pw != text.data() + x || ph != end) return refuse(form);
  // Even sides: the common 4:2:0 picture halves both.
  const auto fits = [](int v) { return v >= 16 && v <= 4096 && v % 2 == 0; };
  if (!fits(w) || !fits(h)) return refuse(form);
  // The sides alone do not bound the area: 4096x4096 passes the test above but has 16,777,216
  // pixels, while 4096x2304 just fits with 9,437,184.
  if (static_cast<std::int64_t>(w) * h > kMaxVideoPixels) {
    return refuse(text + " is larger than an H.264 picture players take: at most 9,437,184 pixels (4096x2304, or " +
                  "3200x2400 at 4:3)");
  }
  return VideoSize{w, h, false};
}

}  // namespace platform
