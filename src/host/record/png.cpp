/*
 * Encodes RGB pixels as PNG and decodes PNG files back to RGB. The encoder streams its bytes
 * through a callback into an OutputFile, whose failure state decides the result. The path
 * overloads open such a file, encode into it and commit it; the overloads that are given an open
 * file leave the commit to the caller. Frames are first turned into RGB through their palette.
 */
#include "host/record/png.h"

#include <spng.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/sinks.h"

namespace platform {

namespace {

int write_to_output(spng_ctx*, void* user, void* data, std::size_t length) {
  // user is the OutputFile handed to spng_set_png_stream; the error code returned for a failed
  // write ends the encoding.
  auto* out = static_cast<OutputFile*>(user);
  return out->write(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), length)) ? 0 : SPNG_IO_ERROR;
}

}  // namespace

bool write_png_rgb(OutputFile& out, int width, int height, std::span<const std::uint8_t> rgb) {
  // The least rgb must hold, and exactly what is encoded: 320x200 needs 192,000 bytes, and a
  // longer buffer's rest is ignored.
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  if (rgb.size() < bytes) {
    out.fail("image too small");
    return false;
  }
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
  if (!ctx) {
    out.fail("out of memory");
    return false;
  }
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(width);
  ihdr.height = static_cast<std::uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int rc = spng_set_png_stream(ctx.get(), &write_to_output, &out);
  // Each step runs only while rc is 0, so the first error is the one reported.
  if (rc == 0) rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc == 0) rc = spng_encode_image(ctx.get(), rgb.data(), bytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  // A failed write has its own reason; the encoder's would only say that it failed.
  if (rc != 0) out.fail(spng_strerror(rc));
  return !out.failed();
}

bool write_frame_png(OutputFile& out, const Frame& frame, const Palette& palette) {
  std::vector<std::uint8_t> rgb(kFrameBytes * 3);
  frame_to_rgb(frame, palette, rgb);
  return write_png_rgb(out, kFrameWidth, kFrameHeight, rgb);
}

bool write_png_rgb(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb,
                   std::string* error) {
  OutputFile out;
  // The order matters: commit is reached only after the open and the whole encoding have
  // succeeded.
  if (out.open(path) && write_png_rgb(out, width, height, rgb) && out.commit()) return true;
  if (error != nullptr) *error = out.error();
  return false;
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
  // Declared after f, so the context that reads from the file is freed before the file is closed.
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), &spng_ctx_free);
  if (!ctx) return fail("out of memory");
  spng_ihdr ihdr{};
  std::size_t size = 0;
  int rc = spng_set_png_file(ctx.get(), f.get());
  if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
  if (rc == 0) rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size);
  if (rc != 0) return fail(path + ": " + spng_strerror(rc));
  out.width = static_cast<int>(ihdr.width);
  out.height = static_cast<int>(ihdr.height);
  // From here out is overwritten even if the decoding then fails; its contents count only when the
  // result is true.
  out.rgb.assign(size, 0);
  rc = spng_decode_image(ctx.get(), out.rgb.data(), size, SPNG_FMT_RGB8, 0);
  if (rc != 0) return fail(path + ": " + spng_strerror(rc));
  return true;
}

}  // namespace platform
