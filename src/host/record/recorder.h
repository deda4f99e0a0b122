#pragma once
// Offline recording: the card's sound to a WAV file, or picture and sound to a video file
// (host/recording.h chooses which by the name).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/record/gain.h"
#include "platform/sinks.h"

namespace platform {

// The file is made under a temporary name when the recorder opens; finish() completes it
// and puts it in place. A recorder dropped without finish() leaves nothing behind.
class Recorder : public VideoSink, public AudioSink {
 public:
  // Finishes the file; false (and a message in error) when it could not be written.
  virtual bool finish(std::string* error) = 0;
  // True once a write has failed: the rest of the run would be wasted.
  virtual bool failed() const = 0;
  // What the finished file holds, for the closing line: "104.3 s, 7310 frames".
  virtual std::string summary() const = 0;
  // How long it plays, in seconds.
  virtual double seconds() const = 0;
};

// The picture of an .mp4: the frames blown up to width x height, or as they are (native:
// 320x200 with pixels 5:6). Either way it shows at 4:3.
struct VideoSize {
  int width = 1280;
  int height = 960;
  bool native = false;
  bool operator==(const VideoSize&) const = default;
};

// The largest .mp4 picture: the frame H.264 level 5.2 allows, 36,864 macroblocks of 16 x 16
// (4096x2304, or 3200x2400 at 4:3), which every player that plays 4K takes. The encoder
// holds dozens of pictures in its look-ahead: much larger ones take gigabytes.
constexpr int kMaxVideoPixels = 36'864 * 16 * 16;

// "WxH" (even sides, 16 to 4096, at most kMaxVideoPixels) or "native"; without a size,
// why in words, to follow "--video-size ".
std::optional<VideoSize> parse_video_size(const std::string& text, std::string* why = nullptr);

// The most sound bytes a plain WAV's 32-bit sizes count, in whole 16-bit stereo frames,
// with room for the header.
constexpr std::uint64_t kWavDataLimitBytes = (0xFFFF'FFFFull - 1024) / 4 * 4;

struct SoundFileOptions {
  double gain_db = 0;           // every sample scaled by it, held at full scale; 0 leaves them as they are
  GainControl* told = nullptr;  // when given, told what the gain did (its own gain is not used)
  // A .wav whose sound grows past this is rewritten as RF64, whose sizes have 64 bits;
  // below it the file is a plain WAV.
  std::uint64_t wav_limit_bytes = kWavDataLimitBytes;
};

// Sound only, 16-bit stereo at rate_hz, by the extension: .wav or .flac.
std::unique_ptr<Recorder> open_sound_recorder(const std::string& path, std::uint32_t rate_hz, std::string* error,
                                              const SoundFileOptions& options = {});

// The card's sound brought to rate_hz and measured, written nowhere: the first pass of a
// normalized render.
class SoundMeter final : public AudioSink {
 public:
  explicit SoundMeter(std::uint32_t rate_hz);
  ~SoundMeter() override;
  SoundMeter(const SoundMeter&) = delete;
  SoundMeter& operator=(const SoundMeter&) = delete;
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override;
  // The largest sample magnitude of everything heard, the converter's tail included.
  std::uint32_t peak();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};
// Whether open_sound_recorder takes a file of this name.
bool is_sound_file_name(const std::string& path);

}  // namespace platform
