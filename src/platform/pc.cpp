#include "platform/pc.h"

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/machine.h"

namespace pc {
namespace {

platform::Machine& m() { return platform::Machine::current(); }

// The VGA is the foreground's alone; every other device is shared with the interrupt.
bool foreground_only(Port port) { return port >= 0x3C0 && port <= 0x3DF; }

// Stops the program when an operation the handler must not use is called from it: such a
// call would deadlock or corrupt the foreground's state, so it is never left to chance.
void require_foreground(const char* operation) {
  if (!m().in_interrupt()) return;
  std::fprintf(stderr, "vostrel: pc::%s called inside the timer interrupt handler\n", operation);
  std::abort();
}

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

void out_block(std::span<const PortWrite> writes) {
  m().locked([&] { m().bus().write_block(writes); });
}

void cli() { m().interrupts_disable(); }
void sti() { m().interrupts_enable(); }

InterruptHandler get_timer_vector() { return m().timer().vector(); }
void set_timer_vector(InterruptHandler handler) {
  m().locked([&] { m().timer().set_vector(handler); });
}

void trace(std::string_view event, std::initializer_list<TraceField> fields) {
  auto& t = m().trace();
  if (!t.enabled()) return;
  // The handler's events carry the interrupt's own instant: offline the foreground's clock
  // still stands at the start of the wait that runs it. Live, the handler traces from the
  // pacing thread: the lock keeps the lines whole.
  m().locked([&] {
    const platform::Nanos at = m().in_interrupt() ? m().interrupt_time() : m().foreground_event_time();
    t.event(platform::nanos_to_ms(at), event, fields);
  });
}

void bios_set_video_mode(std::uint8_t mode) {
  require_foreground("bios_set_video_mode");
  m().vga().set_mode(mode);
  trace("mode", {{"mode", static_cast<std::int64_t>(mode)}});
}
std::uint8_t bios_video_mode() { return m().vga().mode(); }
std::span<std::uint8_t, kFrameBytes> video_frame() { return std::span<std::uint8_t, kFrameBytes>(m().vga().frame()); }

void pause_ms(std::uint32_t ms) {
  require_foreground("pause_ms");
  m().pause_ms(ms);
}

DosResult<FileHandle> file_open(std::string_view name, OpenMode mode) {
  require_foreground("file_open");
  m().check_break();
  return m().dos().open(name, mode);
}
DosResult<std::uint16_t> file_read(FileHandle h, std::span<std::uint8_t> into) {
  require_foreground("file_read");
  m().check_break();
  return m().dos().read(h, into);
}
DosResult<std::uint32_t> file_seek(FileHandle h, std::int64_t offset, SeekFrom from) {
  require_foreground("file_seek");
  return m().dos().seek(h, offset, from);
}
DosResult<std::uint32_t> file_tell(FileHandle h) {
  require_foreground("file_tell");
  return m().dos().tell(h);
}
DosResult<std::uint32_t> file_size(FileHandle h) {
  require_foreground("file_size");
  return m().dos().size(h);
}
DosError file_close(FileHandle h) {
  require_foreground("file_close");
  return m().dos().close(h);
}

std::uint8_t* pool_alloc(std::size_t bytes) {
  require_foreground("pool_alloc");
  return m().dos().pool_alloc(bytes);
}
void pool_free(std::uint8_t* block) {
  require_foreground("pool_free");
  m().dos().pool_free(block);
}

DosResult<Segment> mem_alloc(std::uint32_t paragraphs) {
  require_foreground("mem_alloc");
  return m().dos().alloc_paragraphs(paragraphs);
}
DosError mem_free(Segment seg) {
  require_foreground("mem_free");
  return m().dos().free_paragraphs(seg);
}
std::span<std::uint8_t> mem_block(Segment seg) { return m().dos().block(seg); }

std::optional<std::string> get_env(std::string_view name) {
  require_foreground("get_env");
  return m().dos().getenv(name);
}

void console_write(std::string_view text) {
  require_foreground("console_write");
  // The program's line starts on a line of its own, not after the progress line.
  platform::console::end_progress();
  m().dos().console_write(text);
}

void exit_program(int code) {
  require_foreground("exit_program");
  throw platform::ProgramExit{code};
}

void runtime_error(std::uint16_t code, std::uint16_t segment, std::uint16_t offset) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.\n", static_cast<unsigned>(code),
                static_cast<unsigned>(segment), static_cast<unsigned>(offset));
  console_write(line);
  exit_program(code);
}

}  // namespace pc
