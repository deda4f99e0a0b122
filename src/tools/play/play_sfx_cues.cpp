// The sound effect in the bank and its cues: the part of --sfx that needs no file reader.

#include <algorithm>

#include "player/control/player.h"
#include "tools/play/play_sfx.h"

namespace tools {
namespace {

constexpr std::uint8_t kVolume = 63;
constexpr std::uint16_t kPanCentre = 7;
constexpr std::uint16_t kPlayOnce = 0;

}  // namespace

std::int16_t register_sfx(player::Player& music, const SfxSound& sound) {
  const auto length = static_cast<std::uint16_t>(sound.bytes.size());
  // Played once, the voice stops at the loop's end: on the silent byte.
  return music.bank_add_sample(sound.bytes.data(), length, kVolume, 0, static_cast<std::uint16_t>(length - 1),
                               sound.conversion);
}

SfxCues::SfxCues(player::Player& music, std::vector<std::uint32_t> at_ms, std::uint16_t index, std::uint16_t rate_hz)
    : music_(&music), at_ms_(std::move(at_ms)), index_(index), rate_hz_(rate_hz) {
  std::sort(at_ms_.begin(), at_ms_.end());
}

std::optional<platform::Nanos> SfxCues::next() const {
  if (next_ >= at_ms_.size()) return std::nullopt;
  return platform::ms_to_nanos(at_ms_[next_]);
}

void SfxCues::play_due(platform::Nanos elapsed) {
  for (; next_ < at_ms_.size() && platform::ms_to_nanos(at_ms_[next_]) <= elapsed; ++next_)
    music_->bank_play(index_, rate_hz_, kPanCentre, kPlayOnce);
}

}  // namespace tools
