#include "platform/devices/timer.h"

namespace platform {
namespace {

// The timer whose interrupt is being handled on this thread: a handler takes no arguments.
thread_local Timer* t_firing = nullptr;

}  // namespace

// The system's own timer handler: counts the BIOS tick and acknowledges the interrupt.
void Timer::bios_timer_handler() {
  Timer& t = *t_firing;
  ++t.bios_ticks_;
  t.bus_.write8(kPortPicCommand, kPicEndOfInterrupt);
}

InterruptHandler Timer::system_handler() { return &bios_timer_handler; }

Timer::Timer(DeviceClock& clock, PortBus& bus) : clock_(clock), bus_(bus), vector_(&bios_timer_handler) {
  ports_ =
      bus.map(kPortPicCommand, 1,
              PortHandlers{[](Port) { return Byte{0}; }, [this](Port p, Byte v) { write_port(p, v); }, {}, {}, {}});
  pit_ports_ = bus.map(
      kPortPitData0, 4,
      PortHandlers{[this](Port p) { return read_port(p); }, [this](Port p, Byte v) { write_port(p, v); }, {}, {}, {}});
}

Nanos Timer::next_interrupt() const { return epoch_ + event_time(fired_ + 1, pit_period(divisor_)); }

void Timer::fire() {
  ++fired_;
  if (in_service_) return;  // not acknowledged yet: the controller holds the line back
  ++interrupts_;
  in_service_ = true;
  Timer* const outer = t_firing;
  t_firing = this;
  vector_();
  t_firing = outer;
}

void Timer::restore_standard_rate() {
  vector_ = &bios_timer_handler;
  divisor_ = 65536;
  epoch_ = clock_.interrupt_time();
  fired_ = 0;
  expect_high_ = false;
  awaiting_ = false;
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
        epoch_ = clock_.interrupt_time();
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
