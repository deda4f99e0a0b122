#pragma once
// The VGA as the show uses it: the 320x200 frame of colour indices, the DAC colour table
// behind ports 0x3C7/0x3C8/0x3C9, the input status port 0x3DA and the BIOS mode set.

#include <array>
#include <cstdint>

#include "platform/clock.h"
#include "platform/frame.h"
#include "platform/port_bus.h"

namespace platform {

using pc::kModeGraphics320x200;
using pc::kModeText80x25;
using pc::kPortDacData;
using pc::kPortDacReadIndex;
using pc::kPortDacWriteIndex;
using pc::kPortInputStatus;
using pc::kStatusDisplayDisabled;
using pc::kStatusVerticalRetrace;

Palette default_palette(std::uint8_t mode);

class Vga {
 public:
  Vga(DeviceClock& clock, PortBus& bus);

  Frame& frame() { return frame_; }
  const Frame& frame() const { return frame_; }
  const Palette& palette() const { return palette_; }
  std::uint8_t mode() const { return mode_; }

  // BIOS video service, function 0: clears the frame and loads the mode's default colours.
  void set_mode(std::uint8_t mode);

  // The status register as it stands at time t.
  static Byte status_at(Nanos t);
  // Start of the first retrace strictly after t, and end of the retrace in progress or next.
  static Nanos next_retrace_start(Nanos t);
  static Nanos next_status_change(Nanos t);

 private:
  Byte read_port(Port port);
  void write_port(Port port, Byte value);

  DeviceClock& clock_;
  Frame frame_{};
  Palette palette_{};
  std::uint8_t mode_ = kModeText80x25;
  std::uint8_t read_index_ = 0;
  std::uint8_t write_index_ = 0;
  std::uint8_t read_component_ = 0;
  std::uint8_t write_component_ = 0;
  std::array<std::uint8_t, 3> write_latch_{};
  std::uint8_t dac_state_ = 0;  // 0 after a write-index set, 3 after a read-index set
  int last_status_ = -1;        // the previous status read, for poll detection
  PortHandle ports_;
  PortHandle status_port_;
};

}  // namespace platform
