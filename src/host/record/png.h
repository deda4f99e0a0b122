#pragma once
// PNG files of frames, through libspng.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/frame.h"
#include "platform/output_file.h"

namespace platform {

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
};

// Writes width x height RGB pixels; false (and a message in error) on failure, with
// nothing left under the path's name.
bool write_png_rgb(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb,
                   std::string* error = nullptr);
bool write_frame_png(const std::string& path, const Frame& frame, const Palette& palette, std::string* error = nullptr);
// The same into a file opened beforehand; it is left to be committed. False with the
// reason in out.error().
bool write_png_rgb(OutputFile& out, int width, int height, std::span<const std::uint8_t> rgb);
bool write_frame_png(OutputFile& out, const Frame& frame, const Palette& palette);
bool read_png_rgb(const std::string& path, PngImage& out, std::string* error = nullptr);

}  // namespace platform
