#include "platform/pc.h"

#include <cstdio>

#include "platform/machine.h"

namespace pc {
namespace {

platform::Machine& m() { return platform::Machine::current(); }

// The VGA is the foreground's alone; every other device is shared with the interrupt.
bool foreground_only(Port port) { return port >= 0x3C0 && port <= 0x3DF; }

}  // namespace

Byte inb(Port port) {
  if (foreground_only(port)) return m().bus().read8(port);
  return m().locked([&] { return m().bus().read8(port); });
}
void outb(Port port, Byte value) {
  if (foreground_only(port)) return m().bus().write8(port, value);
  m().locked([&] { m().bus().write8(port, value); });
}
Word inw(Port port) {
  return m().locked([&] { return m().bus().read16(port); });
}
void outw(Port port, Word value) {
  m().locked([&] { m().bus().write16(port, value); });
}

void cli() { m().interrupts_disable(); }
void sti() { m().interrupts_enable(); }

platform::InterruptHandler get_timer_vector() { return m().timer().vector(); }
void set_timer_vector(platform::InterruptHandler handler) {
  m().locked([&] { m().timer().set_vector(handler); });
}

void bios_set_video_mode(std::uint8_t mode) {
  m().vga().set_mode(mode);
  trace("mode", {{"mode", static_cast<std::int64_t>(mode)}});
}
std::uint8_t bios_video_mode() { return m().vga().mode(); }
std::span<std::uint8_t, 64000> video_frame() { return std::span<std::uint8_t, 64000>(m().vga().frame()); }

void pause_ms(std::uint32_t ms) { m().pause_ms(ms); }

platform::DosResult<platform::FileHandle> file_open(std::string_view name, platform::OpenMode mode) {
  m().check_break();
  return m().dos().open(name, mode);
}
platform::DosResult<std::uint16_t> file_read(platform::FileHandle h, std::span<std::uint8_t> into) {
  m().check_break();
  return m().dos().read(h, into);
}
platform::DosResult<std::uint32_t> file_seek(platform::FileHandle h, std::int64_t offset, platform::SeekFrom from) {
  return m().dos().seek(h, offset, from);
}
platform::DosResult<std::uint32_t> file_tell(platform::FileHandle h) { return m().dos().tell(h); }
platform::DosResult<std::uint32_t> file_size(platform::FileHandle h) { return m().dos().size(h); }
platform::DosError file_close(platform::FileHandle h) { return m().dos().close(h); }

std::uint8_t* pool_alloc(std::size_t bytes) { return m().dos().pool_alloc(bytes); }
void pool_free(std::uint8_t* block) { m().dos().pool_free(block); }

platform::DosResult<platform::Segment> mem_alloc(std::uint32_t paragraphs) { return m().dos().alloc_paragraphs(paragraphs); }
platform::DosError mem_free(platform::Segment seg) { return m().dos().free_paragraphs(seg); }
std::span<std::uint8_t> mem_block(platform::Segment seg) { return m().dos().block(seg); }

std::optional<std::string> get_env(std::string_view name) { return m().dos().getenv(name); }

void console_write(std::string_view text) { m().dos().console_write(text); }

void exit_program(int code) { throw platform::ProgramExit{code}; }

void runtime_error(std::uint16_t code, std::uint16_t segment, std::uint16_t offset) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.\n", static_cast<unsigned>(code),
                static_cast<unsigned>(segment), static_cast<unsigned>(offset));
  console_write(line);
  exit_program(code);
}

void trace(std::string_view event, std::initializer_list<platform::TraceField> fields) {
  auto& t = m().trace();
  if (!t.enabled()) return;
  // The timer handler traces at its own instant; live, the lock keeps its lines and the
  // foreground's whole.
  m().locked([&] {
    const platform::Nanos at = m().in_interrupt() ? m().interrupt_time() : m().now();
    t.event(platform::nanos_to_ms(at), event, fields);
  });
}

}  // namespace pc
