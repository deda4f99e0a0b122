/*
 * Gathers the pictures in one vector; the order of calls sets theirs.
 */
#include "tools/assets/art/pictures.h"

namespace art {

std::vector<Picture> default_pictures() {
  std::vector<Picture> out;
  draw_intro(out);
  draw_door(out);
  draw_metronome(out);
  draw_scenes(out);
  draw_ending(out);
  return out;
}

}  // namespace art
