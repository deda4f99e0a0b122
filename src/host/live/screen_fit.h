#pragma once
// Where the 320x200 frame goes in a window: a 4:3 picture (each pixel 1 wide and 1.2
// tall), centred with bars; the renderer scales the frame into it, nearest pixel.

#include <algorithm>

#include "platform/frame.h"

namespace platform {

constexpr int kDisplayAspectW = 4;
constexpr int kDisplayAspectH = 3;
// The window's natural size at scale 1: the frame at 4:3.
constexpr int kDisplayBaseWidth = kFrameWidth;
constexpr int kDisplayBaseHeight = kFrameWidth * kDisplayAspectH / kDisplayAspectW;

struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The largest 4:3 rectangle centred in an out_w x out_h output.
constexpr ScreenRect letterbox(int out_w, int out_h) {
  if (out_w <= 0 || out_h <= 0) return {};
  int w = out_w;
  int h = out_w * kDisplayAspectH / kDisplayAspectW;
  if (h > out_h) {
    h = out_h;
    w = out_h * kDisplayAspectW / kDisplayAspectH;
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  return ScreenRect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}

}  // namespace platform
