// The interrupt handler calling into FFmpeg.
#define __STDC_CONSTANT_MACROS
extern "C" {
#include <libavutil/avutil.h>
}

#include "player/engine/isr.h"

int main() {
  player::player_isr();
  return av_version_info() != nullptr ? 0 : 1;
}
