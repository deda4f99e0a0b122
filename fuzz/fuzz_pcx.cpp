// Any bytes as a picture block: the decoder stays inside the frame and the block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "display/display.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::array<std::uint8_t, 64000> frame;
  display::decode_pcx(std::span<const std::uint8_t>(data, size), 0, 0, frame);
  return 0;
}
