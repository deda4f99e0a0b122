#include "display/display.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/pc.h"

namespace display {
namespace {

constexpr int kFadePasses = 64;
constexpr std::uint32_t kRampStepMs = 25;
constexpr std::uint32_t kGlowHoldMs = 1700;
constexpr std::uint32_t kRowBytes = pc::kFrameWidth;

// The first run byte (0xC0 and up) in data[from, stop), or stop; eight bytes at a time
// where there are eight.
std::size_t literals_end(const std::uint8_t* data, std::size_t from, std::size_t stop) {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  std::size_t k = from;
  for (; k + 8 <= stop; k += 8) {
    std::uint64_t w;
    std::memcpy(&w, data + k, 8);
    // Bit 7 of each byte that has bits 7 and 6 both set.
    const std::uint64_t runs = w & (w << 1) & kHigh;
    if (runs != 0) return k + static_cast<std::size_t>(std::countr_zero(runs) / 8);
  }
  while (k < stop && data[k] < 0xC0) ++k;
  return k;
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

void release_picture(archive::PictureBlock& picture) { archive::release_picture_block(picture); }

void load_palette(std::span<const std::uint8_t> block) {
  // A block too short for a palette loads none: the colours stay as they are.
  if (block.size() < kPaletteBytes) return;
  const auto palette = block.subspan(block.size() - kPaletteBytes);
  pc::outb(pc::kPortDacWriteIndex, 0);
  for (const std::uint8_t c : palette) pc::outb(pc::kPortDacData, static_cast<std::uint8_t>(c >> 2));
}

archive::PictureBlock load_picture(std::string_view name) {
  archive::PictureBlock picture = archive::read_archive_entry(name);
  load_palette({picture.data, picture.size});
  return picture;
}

void decode_pcx(std::span<const std::uint8_t> block, std::uint16_t x, std::uint16_t y,
                std::span<std::uint8_t, pc::kFrameBytes> frame) {
  // The decoder trusts the picture but not its bounds: a block too short for the header
  // draws nothing; image data that ends early ends the picture there (the rest of the
  // frame keeps what it held); pixels that would land outside the 64,000-byte frame,
  // a row wider than 320 included, are dropped.
  if (block.size() < kPcxHeaderBytes) return;
  const std::uint16_t xmin = le16(block, 4), ymin = le16(block, 6);
  const std::uint16_t xmax = le16(block, 8), ymax = le16(block, 10);
  const auto height = static_cast<std::int16_t>(static_cast<std::uint16_t>(ymax - ymin + 1));
  if (height < 1) return;
  std::uint32_t row_length = static_cast<std::uint16_t>(xmax - xmin + 1);
  if (row_length & 1) row_length = static_cast<std::uint16_t>(row_length + 1);

  // The image data run up to the palette; a block without room for one is read to its end.
  const std::size_t data_end =
      block.size() >= kPcxHeaderBytes + kPaletteBytes ? block.size() - kPaletteBytes : block.size();
  const std::uint8_t* data = block.data();
  std::size_t src = kPcxHeaderBytes;
  std::uint32_t row_start = kRowBytes * y + x;

  // Pixels are written only inside the frame. A row's own pixels past the screen's right
  // edge (a picture wider than 320) are dropped; a run that crosses the row's end is
  // written whole after it, as decoders of the format always did, unless the row itself
  // is already wider than the screen. So each row keeps the offsets below one limit, and
  // a run or a stretch of literals is written as one fill or one copy up to it.
  constexpr std::uint32_t kUnlimited = UINT32_MAX;
  const std::uint32_t row_limit = x + row_length <= kRowBytes ? kUnlimited : (x < kRowBytes ? kRowBytes - x : 0);
  const auto put = [&](std::uint32_t offset, std::uint32_t count, std::uint32_t limit) {
    return offset < limit ? std::min(count, limit - offset) : 0u;
  };

  for (int row = 0; row < height; ++row) {
    const std::uint32_t room = row_start < frame.size() ? static_cast<std::uint32_t>(frame.size()) - row_start : 0;
    const std::uint32_t limit = std::min(row_limit, room);
    std::uint32_t offset = 0;
    while (offset < row_length) {
      if (src >= data_end) return;
      const std::uint8_t b = data[src];
      if (b >= 0xC0) {
        if (src + 1 >= data_end) return;
        const std::uint8_t v = data[src + 1];
        src += 2;
        const std::uint32_t count = b & 0x3Fu;
        const std::uint32_t n = put(offset, count, limit);
        if (n != 0) std::memset(frame.data() + row_start + offset, v, n);
        offset += count;
      } else {
        // Literals up to the next run byte, the row's end or the data's end.
        const std::size_t stop = std::min<std::size_t>(data_end, src + (row_length - offset));
        const std::size_t k = literals_end(data, src + 1, stop);
        const auto count = static_cast<std::uint32_t>(k - src);
        const std::uint32_t n = put(offset, count, limit);
        if (n != 0) std::memcpy(frame.data() + row_start + offset, data + src, n);
        offset += count;
        src = k;
      }
    }
    row_start += kRowBytes;
  }
}

void draw_picture(std::uint16_t x, std::uint16_t y, std::span<const std::uint8_t> block) {
  decode_pcx(block, x, y, pc::video_frame());
}

void set_dac_colour(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  pc::outb(pc::kPortDacWriteIndex, index);
  pc::outb(pc::kPortDacData, r);
  pc::outb(pc::kPortDacData, g);
  pc::outb(pc::kPortDacData, b);
}

Rgb get_dac_colour(std::uint8_t index) {
  pc::outb(pc::kPortDacReadIndex, index);
  Rgb c{};
  c.r = pc::inb(pc::kPortDacData);
  c.g = pc::inb(pc::kPortDacData);
  c.b = pc::inb(pc::kPortDacData);
  return c;
}

void wait_vertical_retrace() {
  while (pc::inb(pc::kPortInputStatus) & pc::kStatusVerticalRetrace) {}
  while (!(pc::inb(pc::kPortInputStatus) & pc::kStatusVerticalRetrace)) {}
}

void fill_screen(std::span<std::uint8_t, pc::kFrameBytes> screen, std::uint8_t value) {
  std::fill(screen.begin(), screen.end(), value);
}

void fade_to_black(bool clear) {
  for (int pass = 0; pass < kFadePasses; ++pass) {
    wait_vertical_retrace();
    for (int i = 0; i < 256; ++i) {
      const auto index = static_cast<std::uint8_t>(i);
      Rgb c = get_dac_colour(index);
      if (c.r) --c.r;
      if (c.g) --c.g;
      if (c.b) --c.b;
      set_dac_colour(index, c.r, c.g, c.b);
    }
  }
  if (clear) fill_screen(pc::video_frame(), 0);
}

void show_picture(std::string_view name) {
  archive::PictureBlock picture = load_picture(name);
  draw_picture(0, 0, {picture.data, picture.size});
  release_picture(picture);
}

void show_picture_fade_in(std::string_view name, std::uint8_t colour) {
  archive::PictureBlock picture = load_picture(name);
  set_dac_colour(colour, 0, 0, 0);
  draw_picture(0, 0, {picture.data, picture.size});
  for (std::uint8_t v = 1; v <= 63; ++v) {
    set_dac_colour(colour, v, v, v);
    pc::pause_ms(kRampStepMs);
  }
  release_picture(picture);
}

void show_picture_glow(std::string_view name) {
  archive::PictureBlock picture = load_picture(name);
  for (const std::uint8_t g : kGlowColours) set_dac_colour(g, 0, 0, 0);
  draw_picture(0, 0, {picture.data, picture.size});
  for (const std::uint8_t g : kGlowColours) {
    for (std::uint8_t r = 0; r <= 63; ++r) {
      set_dac_colour(g, r, 5, 5);
      pc::pause_ms(kRampStepMs);
    }
    pc::pause_ms(kGlowHoldMs);
    fade_to_black(false);
  }
  release_picture(picture);
}

void set_graphics_mode() { pc::bios_set_video_mode(pc::kModeGraphics320x200); }
void set_text_mode() { pc::bios_set_video_mode(pc::kModeText80x25); }

}  // namespace display
