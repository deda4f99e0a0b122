#pragma once
// Pictures on the screen and the show's palette effects. A picture is a 256-colour PCX
// image from the archive, decoded straight into the visible mode 13h frame; its palette
// goes to the DAC. There is no off-screen buffer: every change shows at once.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "archive/archive.h"
#include "platform/pc_types.h"

namespace display {

inline constexpr std::size_t kPcxHeaderBytes = 128;
inline constexpr std::size_t kPaletteBytes = 768;
// The colours the show's effects act on: the fade-in colour rises from black to white,
// the glow colours light up red one after another, in this order.
inline constexpr std::uint8_t kFadeInColour = 255;
inline constexpr std::array<std::uint8_t, 4> kGlowColours{249, 250, 253, 252};

struct Rgb {
  std::uint8_t r, g, b;
};

// The show operations.
void show_picture(std::string_view name);
void show_picture_fade_in(std::string_view name, std::uint8_t colour);
void show_picture_glow(std::string_view name);
void fade_to_black(bool clear);
void set_graphics_mode();
void set_text_mode();

// Building blocks. A loaded picture, its palette already on the DAC, belongs to the
// caller until it is released.
archive::PictureBlock load_picture(std::string_view name);
void release_picture(archive::PictureBlock& picture);
void load_palette(std::span<const std::uint8_t> block);
void draw_picture(std::uint16_t x, std::uint16_t y, std::span<const std::uint8_t> block);
void set_dac_colour(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b);
Rgb get_dac_colour(std::uint8_t index);
void wait_vertical_retrace();
void fill_screen(std::span<std::uint8_t, pc::kFrameBytes> screen, std::uint8_t value);

// Decodes one PCX picture block into a 320x200 frame; the part of the decoder that does
// not touch the machine, so tools can render pictures without one.
void decode_pcx(std::span<const std::uint8_t> block, std::uint16_t x, std::uint16_t y,
                std::span<std::uint8_t, pc::kFrameBytes> frame);

}  // namespace display
