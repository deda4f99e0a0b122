#include "host/record/recorder.h"

#include <sndfile.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/audio_rates.h"
#include "platform/output_file.h"
#include "host/record/rate_converter.h"
#include "host/record/video_recorder.h"

namespace platform {
namespace {

// The card's sound as a 16-bit stereo WAV or FLAC at one rate; stretches at another rate
// (the power-on one, or all of it when another rate is asked for) are resampled to it.
class WavRecorder final : public Recorder {
 public:
  WavRecorder(std::uint32_t rate_hz, int container) : rate_hz_(rate_hz), container_(container), converter_(rate_hz) {}
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;
  ~WavRecorder() override {
    if (file_ != nullptr) sf_close(file_);
  }

  bool open(const std::string& path, std::string* error) {
    if (!out_.open(path)) {
      if (error != nullptr) *error = out_.error();
      return false;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate_hz_);
    info.channels = 2;
    info.format = container_ | SF_FORMAT_PCM_16;
    file_ = sf_open(out_.path().c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
      out_.fail(sf_strerror(nullptr));
      if (error != nullptr) *error = out_.error();
      return false;
    }
    return true;
  }

  bool failed() const override { return out_.failed(); }

  void on_retrace(Nanos, const Frame&, const Palette&) override {}

  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override {
    if (out_.failed() || file_ == nullptr) return;
    pending_.clear();
    std::string why;
    if (!converter_.convert(stereo, rate_hz, pending_, &why)) return out_.fail(why);
    write_pending();
  }

  bool finish(std::string* error) override {
    if (file_ != nullptr) {
      if (!out_.failed()) {
        pending_.clear();
        converter_.flush(pending_);
        write_pending();
      }
      // The header's sizes are written at the close.
      const int rc = sf_close(file_);
      file_ = nullptr;
      if (rc != 0) out_.fail(sf_error_number(rc));
      out_.commit();
    }
    if (out_.failed() && error != nullptr) *error = out_.error();
    return !out_.failed();
  }

  std::string summary() const override {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(written_) / rate_hz_);
    return text;
  }

 private:
  void write_pending() {
    const auto frames = static_cast<sf_count_t>(pending_.size() / 2);
    if (frames == 0) return;
    errno = 0;
    if (sf_writef_short(file_, pending_.data(), frames) != frames) {
      // The FLAC encoder writes its head with the first samples and calls a failed write a
      // failure of its own set-up; the system's reason says what happened.
      const int e = errno;
      out_.fail(e != 0 ? std::strerror(e) : sf_strerror(file_));
      return;
    }
    written_ += static_cast<std::uint64_t>(frames);
  }

  OutputFile out_;
  std::uint32_t rate_hz_;
  int container_;
  RateConverter converter_;
  SNDFILE* file_ = nullptr;
  std::vector<std::int16_t> pending_;
  std::uint64_t written_ = 0;  // sound frames
};

}  // namespace

bool is_sound_file_name(const std::string& path) {
  const std::string ext = lower_extension(path);
  return ext == ".wav" || ext == ".flac";
}

std::unique_ptr<Recorder> open_sound_recorder(const std::string& path, std::uint32_t rate_hz, std::string* error) {
  if (!is_sound_file_name(path)) {
    if (error != nullptr) *error = "cannot write sound to " + path + ": the name must end in .wav or .flac";
    return nullptr;
  }
  auto file = std::make_unique<WavRecorder>(rate_hz, lower_extension(path) == ".flac" ? SF_FORMAT_FLAC : SF_FORMAT_WAV);
  if (!file->open(path, error)) return nullptr;
  return file;
}

std::optional<VideoSize> parse_video_size(const std::string& text) {
  if (text == "native") return VideoSize{kFrameWidth, kFrameHeight, true};
  const auto x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  int w = 0;
  int h = 0;
  const char* end = text.data() + text.size();
  auto [pw, ew] = std::from_chars(text.data(), text.data() + x, w);
  auto [ph, eh] = std::from_chars(text.data() + x + 1, end, h);
  if (ew != std::errc{} || eh != std::errc{} || pw != text.data() + x || ph != end) return std::nullopt;
  // Even sides: the common 4:2:0 picture halves both.
  const auto fits = [](int v) { return v >= 16 && v <= 4096 && v % 2 == 0; };
  if (!fits(w) || !fits(h)) return std::nullopt;
  return VideoSize{w, h, false};
}

std::unique_ptr<Recorder> open_recorder(const std::string& path, std::string* error, const VideoSize& size) {
  const std::string ext = lower_extension(path);
  if (ext == ".wav") {
    auto wav = std::make_unique<WavRecorder>(kShowCardRateHz, SF_FORMAT_WAV);
    if (!wav->open(path, error)) return nullptr;
    return wav;
  }
  if (ext == ".mp4") return open_video_recorder(path, VideoKind::Mp4, size, error);
  if (ext == ".mkv")
    return open_video_recorder(path, VideoKind::Matroska, VideoSize{kFrameWidth, kFrameHeight, true}, error);
  if (error != nullptr) *error = "cannot record to " + path + ": the name must end in .wav, .mp4 or .mkv";
  return nullptr;
}

}  // namespace platform
