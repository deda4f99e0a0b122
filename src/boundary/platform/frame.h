#pragma once
// The picture as the machine hands it on: the mode-13h frame of colour indices and the
// colour table it is shown through. The VGA fills them, the sinks and the hosts read them.

#include <array>
#include <cstdint>

#include "platform/pc_types.h"

namespace platform {

using pc::kFrameBytes;
using pc::kFrameHeight;
using pc::kFrameWidth;

struct Rgb6 {
  std::uint8_t r, g, b;  // 0..63
  bool operator==(const Rgb6&) const = default;
};

using Frame = std::array<std::uint8_t, kFrameBytes>;
using Palette = std::array<Rgb6, 256>;

// The DAC's 6-bit component as the screen shows it in 8 bits.
constexpr std::uint8_t expand6(std::uint8_t c) {
  return static_cast<std::uint8_t>(((c & 0x3F) << 2) | ((c & 0x3F) >> 4));
}

}  // namespace platform
