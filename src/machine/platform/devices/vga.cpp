#include "platform/devices/vga.h"

namespace platform {
namespace {

// The sixteen CGA colours, four to a line.
// clang-format off
constexpr std::array<Rgb6, 16> kCgaColours{{{0, 0, 0},   {0, 0, 42},  {0, 42, 0},  {0, 42, 42},
                                            {42, 0, 0},  {42, 0, 42}, {42, 21, 0}, {42, 42, 42},
                                            {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                            {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}}};
// clang-format on

constexpr std::array<std::uint8_t, 16> kGreyRamp{0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

// The 24-step hue ring of the mode 13h default colours, built from five levels.
void hue_ring(Palette& p, int at, std::array<std::uint8_t, 5> a) {
  const std::uint8_t lo = a[0], hi = a[4];
  for (int i = 0; i < 24; ++i) {
    const int seg = i / 4, step = i % 4;
    const std::uint8_t up = a[static_cast<std::size_t>(step)], down = a[static_cast<std::size_t>(4 - step)];
    Rgb6 c{};
    switch (seg) {
      case 0:
        c = {up, lo, hi};
        break;  // blue -> magenta
      case 1:
        c = {hi, lo, down};
        break;  // magenta -> red
      case 2:
        c = {hi, up, lo};
        break;  // red -> yellow
      case 3:
        c = {down, hi, lo};
        break;  // yellow -> green
      case 4:
        c = {lo, hi, up};
        break;  // green -> cyan
      default:
        c = {lo, down, hi};
        break;  // cyan -> blue
    }
    p[static_cast<std::size_t>(at + i)] = c;
  }
}

}  // namespace

Palette default_palette(std::uint8_t mode) {
  Palette p{};
  if (mode == kModeGraphics320x200) {
    for (std::size_t i = 0; i < 16; ++i) p[i] = kCgaColours[i];
    for (std::size_t i = 0; i < 16; ++i) p[16 + i] = {kGreyRamp[i], kGreyRamp[i], kGreyRamp[i]};
    const std::array<std::array<std::uint8_t, 5>, 9> levels{{{0, 16, 31, 47, 63},
                                                             {31, 39, 47, 55, 63},
                                                             {45, 49, 54, 58, 63},
                                                             {0, 7, 14, 21, 28},
                                                             {14, 17, 21, 24, 28},
                                                             {20, 22, 24, 26, 28},
                                                             {0, 4, 8, 12, 16},
                                                             {8, 10, 12, 14, 16},
                                                             {11, 12, 13, 15, 16}}};
    for (int g = 0; g < 9; ++g) hue_ring(p, 32 + 24 * g, levels[static_cast<std::size_t>(g)]);
  } else {
    // Text modes load the 64 colours of the EGA's two-bit-per-gun palette.
    for (std::size_t i = 0; i < 64; ++i) {
      auto gun = [i](int hi_bit, int lo_bit) {
        return static_cast<std::uint8_t>(((i >> hi_bit) & 1) * 42 + ((i >> lo_bit) & 1) * 21);
      };
      p[i] = {gun(2, 5), gun(1, 4), gun(0, 3)};
    }
  }
  return p;
}

Vga::Vga(DeviceClock& clock, PortBus& bus) : clock_(clock), palette_(default_palette(kModeText80x25)) {
  ports_ = bus.map(
      kPortDacReadIndex, 3,
      PortHandlers{[this](Port p) { return read_port(p); }, [this](Port p, Byte v) { write_port(p, v); }, {}, {}, {}});
  // 0x3DA only: the ports between belong to no device here.
  status_port_ = bus.map(kPortInputStatus, 1,
                         PortHandlers{[this](Port p) { return read_port(p); }, [](Port, Byte) {}, {}, {}, {}});
}

void Vga::set_mode(std::uint8_t mode) {
  mode_ = mode;
  frame_.fill(0);
  palette_ = default_palette(mode);
  read_index_ = write_index_ = 0;
  read_component_ = write_component_ = 0;
}

Byte Vga::status_at(Nanos t) {
  // Index of the last retrace start at or before t.
  std::int64_t k = events_before(t + 1, kVgaFramePeriod) - 1;
  if (k < 0) k = 0;
  const Nanos start = event_time(k, kVgaFramePeriod);
  const Nanos length = event_time(1, kVgaRetracePeriod);
  const bool in_retrace = t >= start && t < start + length;
  return in_retrace ? static_cast<Byte>(kStatusVerticalRetrace | kStatusDisplayDisabled) : Byte{0};
}

Nanos Vga::next_retrace_start(Nanos t) { return event_time(events_before(t + 1, kVgaFramePeriod), kVgaFramePeriod); }

Nanos Vga::next_status_change(Nanos t) {
  std::int64_t k = events_before(t + 1, kVgaFramePeriod) - 1;
  if (k < 0) k = 0;
  const Nanos start = event_time(k, kVgaFramePeriod);
  const Nanos end = start + event_time(1, kVgaRetracePeriod);
  if (t < end && t >= start) return end;
  return next_retrace_start(t);
}

Byte Vga::read_port(Port port) {
  switch (port) {
    case kPortDacReadIndex:
      return dac_state_;
    case kPortDacWriteIndex:
      return write_index_;
    case kPortDacData: {
      const Rgb6& c = palette_[read_index_];
      const Byte v = read_component_ == 0 ? c.r : read_component_ == 1 ? c.g : c.b;
      if (++read_component_ == 3) {
        read_component_ = 0;
        ++read_index_;
      }
      return v;
    }
    case kPortInputStatus: {
      // A program polling the status sees nothing change until the next edge of the
      // retrace signal: a repeated read that would return the same value waits for it.
      // The value is the one at the edge: live, the wake-up may come after a retrace as
      // short as this one has already ended, and the poller would miss every one.
      Byte v = status_at(clock_.now());
      if (v == last_status_) {
        const Nanos edge = next_status_change(clock_.now());
        clock_.wait_until(edge);
        v = status_at(edge);
      }
      last_status_ = v;
      return v;
    }
    default:
      return 0xFF;
  }
}

void Vga::write_port(Port port, Byte value) {
  switch (port) {
    case kPortDacReadIndex:
      read_index_ = value;
      read_component_ = 0;
      dac_state_ = 3;
      break;
    case kPortDacWriteIndex:
      write_index_ = value;
      write_component_ = 0;
      dac_state_ = 0;
      break;
    case kPortDacData:
      write_latch_[write_component_] = static_cast<std::uint8_t>(value & 0x3F);
      if (++write_component_ == 3) {
        palette_[write_index_] = {write_latch_[0], write_latch_[1], write_latch_[2]};
        write_component_ = 0;
        ++write_index_;
      }
      break;
    default:
      break;
  }
}

}  // namespace platform
