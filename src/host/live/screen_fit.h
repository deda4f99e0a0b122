#pragma once
// Where the 320x200 frame goes in a window: a 4:3 picture (each pixel 1 wide and 1.2
// tall), centred with bars, and the integer upscale that keeps it sharp. The frame is
// first blown up by whole pixels with no filtering, then brought down to the picture
// with a linear filter, so edges stay crisp and every row keeps the same height.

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

struct UpscaleFactors {
  int x = 1, y = 1;
  bool operator==(const UpscaleFactors&) const = default;
};

// The smallest whole-pixel blow-up of the frame that covers the picture in both
// directions, so the final linear step only ever shrinks.
constexpr UpscaleFactors upscale_for(const ScreenRect& picture) {
  const auto ceil_div = [](int a, int b) { return (a + b - 1) / b; };
  return UpscaleFactors{std::max(1, ceil_div(picture.w, kFrameWidth)), std::max(1, ceil_div(picture.h, kFrameHeight))};
}

}  // namespace platform
