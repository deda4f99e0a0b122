#include "platform/devices/timer.h"

#include "platform/machine.h"

namespace platform {
namespace {

// The system's own timer handler: counts the BIOS tick and acknowledges the interrupt.
void bios_timer_handler() {
  Machine& m = Machine::current();
  m.timer().count_bios_tick();
  m.bus().write8(kPortPicCommand, kPicEndOfInterrupt);
}

}  // namespace

InterruptHandler Timer::system_handler() { return &bios_timer_handler; }

Timer::Timer(Machine& machine, PortBus& bus) : machine_(machine), vector_(&bios_timer_handler) {
  ports_ = bus.map(kPortPicCommand, 1,
                   PortHandlers{[](Port) { return Byte{0}; }, [this](Port p, Byte v) { write_port(p, v); }, {}, {}});
  pit_ports_ = bus.map(kPortPitData0, 4,
                       PortHandlers{[this](Port p) { return read_port(p); },
                                    [this](Port p, Byte v) { write_port(p, v); }, {}, {}});
}

Nanos Timer::next_interrupt() const { return epoch_ + event_time(fired_ + 1, pit_period(divisor_)); }

void Timer::fire() {
  ++fired_;
  if (in_service_) return;  // not acknowledged yet: the controller holds the line back
  ++interrupts_;
  in_service_ = true;
  vector_();
}

void Timer::hold_one_missed(Nanos t) {
  const std::int64_t due = events_before(t - epoch_ + 1, pit_period(divisor_)) - 1;  // events 1..due are <= t
  if (due > fired_ + 1) fired_ = due - 1;
}

Byte Timer::read_port(Port) { return 0xFF; }

void Timer::write_port(Port port, Byte value) {
  switch (port) {
    case kPortPicCommand:
      if (value == kPicEndOfInterrupt) {
        in_service_ = false;
        ++eois_;
      }
      break;
    case kPortPitMode:
      // Channel 0, low byte then high byte: the next two data writes form the divisor.
      if ((value & 0xC0) == 0x00 && (value & 0x30) == 0x30) expect_high_ = false, awaiting_ = true;
      break;
    case kPortPitData0:
      if (!awaiting_) break;
      if (!expect_high_) {
        low_byte_ = value;
        expect_high_ = true;
      } else {
        const std::uint32_t d = static_cast<std::uint32_t>(low_byte_ | (value << 8));
        divisor_ = d == 0 ? 65536u : d;
        // The counter restarts at the moment the divisor is complete.
        epoch_ = machine_.interrupt_time();
        fired_ = 0;
        expect_high_ = false;
        awaiting_ = false;
      }
      break;
    default:
      break;
  }
}

}  // namespace platform
