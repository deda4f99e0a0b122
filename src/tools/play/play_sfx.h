#pragma once
// vostrel play --sfx SOUND.wav --sfx-at MS,...: one WAV sound played through the player's
// sound-effect bank over the module, at given times from the start of the music.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tools/tools.h"

namespace player {
class Player;
}

namespace tools {

// A sound as the bank takes it: 8-bit samples, then one silent byte for the voice to rest
// on when it has played through.
struct SfxSound {
  std::vector<std::uint8_t> bytes;
  std::uint8_t conversion = 0;  // 0x80 when the bytes are unsigned, as 8-bit WAV files hold them
  std::uint16_t rate_hz = 0;
};

// 8- or 16-bit PCM WAV, any number of channels (mixed to one). Nothing, and the reason in
// error, for a file the bank cannot play.
std::optional<SfxSound> read_sfx_wav(const std::string& path, std::string& error);

// The sound a request names, with its times checked against the length to play (0: no
// end). False, with the reason on stderr, when it cannot be played; true and nothing read
// when the request names no sound.
bool read_sfx_request(const SfxRequest& request, double seconds, std::optional<SfxSound>& sound);

// Whether every time falls within a song of that length; false with the message written,
// naming the file, for a time the song never reaches.
bool sfx_times_within(const std::vector<std::uint32_t>& at_ms, platform::Nanos length, const std::string& file);

// Uploads the sound into the player's bank on the current machine; before the module is
// loaded, so that it sits below it. Its bank index, or -1 if the bank refused it.
std::int16_t register_sfx(player::Player& music, const SfxSound& sound);

// The times to play the registered sound at, in order.
class SfxCues {
 public:
  SfxCues() = default;
  SfxCues(player::Player& music, std::vector<std::uint32_t> at_ms, std::uint16_t index, std::uint16_t rate_hz);
  // The next cue's time from the start, or none.
  std::optional<platform::Nanos> next() const;
  // Plays every cue due by elapsed.
  void play_due(platform::Nanos elapsed);

 private:
  player::Player* music_ = nullptr;
  std::vector<std::uint32_t> at_ms_;
  std::size_t next_ = 0;
  std::uint16_t index_ = 0;
  std::uint16_t rate_hz_ = 0;
};

}  // namespace tools
