/*
 * Writes a drawn roll as an RGB PNG, passing back the encoder's result.
 */
#include "host/record/png.h"
#include "tools/play/play_roll.h"

namespace tools {

bool write_roll(platform::OutputFile& out, const RollImage& image) {
  return platform::write_png_rgb(out, image.width, image.height, image.rgb);
}

}  // namespace tools
