#pragma once
// PIT channel 0 (mode port 0x43, data port 0x40), the master interrupt controller's
// end-of-interrupt port 0x20, and the interrupt 8 vector. The interrupt rate follows the
// divisor last programmed; the handler saved at power-on is the system's own, which keeps
// the BIOS tick count and acknowledges the interrupt.

#include <cstdint>

#include "platform/clock.h"
#include "platform/port_bus.h"

namespace platform {

using pc::InterruptHandler;

using pc::kPicEndOfInterrupt;
using pc::kPortPicCommand;
using pc::kPortPitData0;
using pc::kPortPitMode;

class Timer {
 public:
  Timer(DeviceClock& clock, PortBus& bus);

  InterruptHandler vector() const { return vector_; }
  void set_vector(InterruptHandler handler) { vector_ = handler; }
  static InterruptHandler system_handler();

  std::uint32_t divisor() const { return divisor_; }  // 1..65536
  Nanos next_interrupt() const;
  // Runs the interrupt due at next_interrupt(); the caller has put the clock there.
  void fire();
  // Interrupts that fell due up to t while they were masked: the controller keeps one of
  // them pending, the rest are lost. Makes the kept one the next to fire.
  void hold_one_missed(Nanos t);

  std::uint32_t bios_ticks() const { return bios_ticks_; }
  std::uint64_t interrupts() const { return interrupts_; }
  std::uint64_t end_of_interrupts() const { return eois_; }

  // Puts back what a program may have changed: the system's handler at the standard
  // rate, the counter restarting now, as writing mode 0x36 and divisor 0 would.
  void restore_standard_rate();

 private:
  static void bios_timer_handler();
  Byte read_port(Port port);
  void write_port(Port port, Byte value);

  DeviceClock& clock_;
  PortBus& bus_;
  InterruptHandler vector_;
  std::uint32_t divisor_ = 65536;
  Nanos epoch_ = 0;         // when the current divisor took effect
  std::int64_t fired_ = 0;  // interrupts since epoch_
  bool expect_high_ = false;
  bool awaiting_ = false;  // a mode byte announced a new divisor
  std::uint8_t low_byte_ = 0;
  bool in_service_ = false;
  std::uint32_t bios_ticks_ = 0;
  std::uint64_t interrupts_ = 0;
  std::uint64_t eois_ = 0;
  PortHandle ports_;
  PortHandle pit_ports_;
};

}  // namespace platform
