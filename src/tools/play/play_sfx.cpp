#include "tools/play/play_sfx.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/console.h"
#include "platform/output_file.h"
#include "player/bank/bank.h"
#include "tools/play/play_module.h"

namespace tools {
namespace {

// The bank's lengths are 16-bit, and one byte goes to the silence after the sound.
constexpr sf_count_t kLongestFrames = 65'535 - 1;
// The card steps by rate / 30: below that a voice stands still. The rate itself is 16-bit.
constexpr int kSlowestHz = 30;
constexpr int kFastestHz = 65'535;
constexpr std::uint8_t kVolume = 63;
constexpr std::uint16_t kPanCentre = 7;
constexpr std::uint16_t kPlayOnce = 0;
constexpr std::uint32_t kLongestPlayMs = 24u * 3600u * 1000u;  // as --seconds allows

const char* describe(int subformat) {
  switch (subformat) {
    case SF_FORMAT_PCM_24:
      return "24-bit";
    case SF_FORMAT_PCM_32:
      return "32-bit";
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
      return "floating-point";
    default:
      return "compressed";
  }
}

std::uint32_t little(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Why a WAV file libsndfile would not open cannot be played, from its own head: for a
// format chunk of zeros its messages name its internals ("SF_INFO struct incomplete"), not
// the file's fault. Empty when the file is no WAV or its head shows nothing wrong.
std::string wav_head_problem(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> head(4096);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const auto is = [&](std::size_t at, const char* id) {
    return at + 4 <= head.size() && std::equal(id, id + 4, head.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (!is(0, "RIFF") || !is(8, "WAVE")) return {};  // libsndfile's words do for a file of another kind
  for (std::size_t at = 12; at + 8 <= head.size();) {
    const std::uint32_t size = little(&head[at + 4], 4);
    if (is(at, "fmt ") && size >= 16 && at + 8 + 16 <= head.size()) {
      const std::uint8_t* fmt = &head[at + 8];
      if (little(fmt + 2, 2) == 0) return "says it has no channels";
      if (little(fmt + 4, 4) == 0) return "says it plays at 0 Hz";
      if (little(fmt + 14, 2) == 0) return "says its samples have 0 bits";
      return {};
    }
    at += 8 + std::size_t{size} + (size & 1);
  }
  return "has no format chunk in its first 4 KB";
}

// 16-bit to 8-bit, rounded.
std::int8_t to_signed8(int s) { return static_cast<std::int8_t>(std::clamp((s + 128) >> 8, -128, 127)); }

}  // namespace

std::optional<SfxSound> read_sfx_wav(const std::string& path, std::string& error) {
  // A device or a pipe could go on for ever.
  if (!platform::is_regular_input(path, error)) return std::nullopt;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) {
    const std::string why = wav_head_problem(path);
    error = why.empty() ? "cannot read the sound " + path + ": " + sf_strerror(nullptr)
                        : "the sound " + path + " " + why + "; the bank takes 8-bit or 16-bit PCM WAV";
    return std::nullopt;
  }
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int sub = info.format & SF_FORMAT_SUBMASK;
  const bool eight_bit = sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8;
  if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) {
    error = "the sound " + path + " is not a WAV file";
  } else if (!eight_bit && sub != SF_FORMAT_PCM_16) {
    error = "the sound " + path + " is " + describe(sub) + "; the sound-effect bank takes 8-bit or 16-bit PCM";
  } else if (info.frames == 0) {
    error = "the sound " + path + " holds no samples";
  } else if (info.frames > kLongestFrames) {
    error = "the sound " + path + " is " + std::to_string(info.frames) + " samples long; the bank holds at most " +
            std::to_string(kLongestFrames);
  } else if (info.samplerate < kSlowestHz || info.samplerate > kFastestHz) {
    error = "the sound " + path + " plays at " + std::to_string(info.samplerate) + " Hz; the card takes " +
            std::to_string(kSlowestHz) + " to " + std::to_string(kFastestHz) + " Hz";
  }
  if (!error.empty()) {
    sf_close(f);
    return std::nullopt;
  }

  const auto frames = static_cast<std::size_t>(info.frames);
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<short> pcm(frames * channels);
  const sf_count_t got = sf_readf_short(f, pcm.data(), info.frames);
  sf_close(f);
  if (got != info.frames) {
    error = "the sound " + path + " is cut short: " + std::to_string(got) + " of " + std::to_string(info.frames) +
            " samples";
    return std::nullopt;
  }

  // Unsigned 8-bit data goes to the bank as it was stored, for the upload to convert.
  SfxSound sound;
  sound.conversion = sub == SF_FORMAT_PCM_U8 ? player::kUnsignedToSigned : std::uint8_t{0};
  sound.rate_hz = static_cast<std::uint16_t>(info.samplerate);
  sound.bytes.reserve(frames + 1);
  for (std::size_t i = 0; i < frames; ++i) {
    int sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += pcm[i * channels + c];
    const auto mixed = static_cast<int>(std::lround(static_cast<double>(sum) / static_cast<double>(channels)));
    sound.bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(to_signed8(mixed)) ^ sound.conversion));
  }
  sound.bytes.push_back(sound.conversion);  // silence in either form
  return sound;
}

bool read_sfx_request(const SfxRequest& request, double seconds, std::optional<SfxSound>& sound) {
  if (request.wav.empty()) return true;
  for (const std::uint32_t ms : request.at_ms) {
    if (seconds != 0.0 && static_cast<double>(ms) >= seconds * 1000.0) {
      platform::console::error("--sfx-at " + std::to_string(ms) + " is not within the " + number_text(seconds) +
                               " s played");
      return false;
    }
    // Before any song is measured: no song the tools play lasts longer.
    if (ms >= kLongestPlayMs) {
      platform::console::error("--sfx-at " + std::to_string(ms) + " is past the longest the tools play, a day (" +
                               std::to_string(kLongestPlayMs) + " ms)");
      return false;
    }
  }
  std::string error;
  sound = read_sfx_wav(request.wav, error);
  if (!sound) platform::console::error(error);
  return sound.has_value();
}

bool sfx_times_within(const std::vector<std::uint32_t>& at_ms, platform::Nanos length, const std::string& file) {
  for (const std::uint32_t ms : at_ms) {
    if (platform::ms_to_nanos(ms) < length) continue;
    platform::console::error("--sfx-at " + std::to_string(ms) + " is past the end of " + file + ", which plays " +
                             number_text(static_cast<double>(length) / 1e9) + " s; the sound would never play");
    return false;
  }
  return true;
}

std::int16_t register_sfx(const SfxSound& sound) {
  const auto length = static_cast<std::uint16_t>(sound.bytes.size());
  // Played once, the voice stops at the loop's end: on the silent byte.
  return player::bank_add_sample(sound.bytes.data(), length, kVolume, 0, static_cast<std::uint16_t>(length - 1),
                                 sound.conversion);
}

SfxCues::SfxCues(std::vector<std::uint32_t> at_ms, std::uint16_t index, std::uint16_t rate_hz)
    : at_ms_(std::move(at_ms)), index_(index), rate_hz_(rate_hz) {
  std::sort(at_ms_.begin(), at_ms_.end());
}

std::optional<platform::Nanos> SfxCues::next() const {
  if (next_ >= at_ms_.size()) return std::nullopt;
  return platform::ms_to_nanos(at_ms_[next_]);
}

void SfxCues::play_due(platform::Nanos elapsed) {
  for (; next_ < at_ms_.size() && platform::ms_to_nanos(at_ms_[next_]) <= elapsed; ++next_)
    player::bank_play(index_, rate_hz_, kPanCentre, kPlayOnce);
}

}  // namespace tools
