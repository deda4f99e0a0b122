#pragma once
// The platform operations the system's own code may use, and nothing else: port access,
// interrupt masking, the interrupt 8 vector, the BIOS mode set, the frame, files, memory,
// the environment, the console, the exit and the millisecond pause. They act on the
// current machine.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/devices/dos.h"
#include "platform/port_bus.h"
#include "platform/devices/timer.h"
#include "platform/trace.h"

namespace pc {

using platform::Byte;
using platform::Port;
using platform::Word;

Byte inb(Port port);
void outb(Port port, Byte value);
Word inw(Port port);
void outw(Port port, Word value);

void cli();
void sti();
// Interrupts disabled for a scope.
class InterruptsOff {
 public:
  InterruptsOff() { cli(); }
  ~InterruptsOff() { sti(); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;
};

platform::InterruptHandler get_timer_vector();
void set_timer_vector(platform::InterruptHandler handler);

void bios_set_video_mode(std::uint8_t mode);
std::uint8_t bios_video_mode();
std::span<std::uint8_t, 64000> video_frame();

void pause_ms(std::uint32_t ms);

platform::DosResult<platform::FileHandle> file_open(std::string_view name, platform::OpenMode mode);
platform::DosResult<std::uint16_t> file_read(platform::FileHandle h, std::span<std::uint8_t> into);
platform::DosResult<std::uint32_t> file_seek(platform::FileHandle h, std::int64_t offset,
                                             platform::SeekFrom from = platform::SeekFrom::Start);
platform::DosResult<std::uint32_t> file_tell(platform::FileHandle h);
platform::DosResult<std::uint32_t> file_size(platform::FileHandle h);
platform::DosError file_close(platform::FileHandle h);

std::uint8_t* pool_alloc(std::size_t bytes);
void pool_free(std::uint8_t* block);

platform::DosResult<platform::Segment> mem_alloc(std::uint32_t paragraphs);
platform::DosError mem_free(platform::Segment seg);
std::span<std::uint8_t> mem_block(platform::Segment seg);

std::optional<std::string> get_env(std::string_view name);

void console_write(std::string_view text);

// Ends the program with the code.
[[noreturn]] void exit_program(int code);
// Writes "Runtime error NNN at SSSS:OOOO." and ends the program with the code.
[[noreturn]] void runtime_error(std::uint16_t code, std::uint16_t segment, std::uint16_t offset);

// A line in the event trace, if one is being written.
void trace(std::string_view event, std::initializer_list<platform::TraceField> fields = {});

}  // namespace pc
