/*
 * Writes and reads 8-bit RGB PNG files through libspng. An indexed frame is expanded by
 * frame_to_rgb and handed to the general writer; the reader fills a PngImage. Library calls are
 * chained on rc, so the first failure stops the chain and supplies the message. A false return
 * puts its reason in error unless that is null.
 */
#include "platform/record/png.h"

#include <spng.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/sinks.h"

namespace platform {

bool write_png_rgb(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb,
                   std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  // Three bytes a pixel, widened before multiplying: 64000 pixels need 192000. A larger buffer is
  // accepted, its tail ignored.
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  if (rgb.size() < bytes) return fail("image too small");
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) return fail("cannot create " + path);
  // Declared after the file, so it is destroyed first, while the file is still open.
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
  if (!ctx) return fail("out of memory");
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(width);
  ihdr.height = static_cast<std::uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int rc = spng_set_png_file(ctx.get(), f.get());
  if (rc == 0) rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc == 0) rc = spng_encode_image(ctx.get(), rgb.data(), bytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (rc != 0) return fail("cannot write " + path + ": " + spng_strerror(rc));
  return true;
}

bool write_frame_png(const std::string& path, const Frame& frame, const Palette& palette, std::string* error) {
  std::vector<std::uint8_t> rgb(kFrameBytes * 3);
  frame_to_rgb(frame, palette, rgb);
  return write_png_rgb(path, kFrameWidth, kFrameHeight, rgb, error);
}

bool read_png_rgb(const std::string& path, PngImage& out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return fail("cannot open " + path);
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), &spng_ctx_free);
  if (!ctx) return fail("out of memory");
  spng_ihdr ihdr{};
  std::size_t size = 0;
  int rc = spng_set_png_file(ctx.get(), f.get());
  if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
  // The size is for RGB8 output whatever the file's own colour type: 10 by 10 pixels give 300
  // bytes.
  if (rc == 0) rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size);
  if (rc != 0) return fail(path + ": " + spng_strerror(rc));
  // Earlier failures leave out untouched; a failed decode leaves it already resized.
  out.width = static_cast<int>(ihdr.width);
  out.height = static_cast<int>(ihdr.height);
  out.rgb.assign(size, 0);
  rc = spng_decode_image(ctx.get(), out.rgb.data(), size, SPNG_FMT_RGB8, 0);
  if (rc != 0) return fail(path + ": " + spng_strerror(rc));
  return true;
}

}  // namespace platform
