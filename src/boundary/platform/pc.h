#pragma once
// The platform operations the system's own code may use, and nothing else: port access,
// interrupt masking, the interrupt 8 vector, the BIOS mode set, the frame, files, memory,
// the environment, the console, the exit and the millisecond pause. They act on the
// current machine; the types they take are in platform/pc_types.h.
//
// Inside the timer interrupt handler only port access, masking, the vector pair, the
// trace and mem_block (finding a block already allocated) may be used. Everything else
// (pauses, files, allocating or freeing memory, the console, the environment, the mode
// set, the exit) would wait on or change what the interrupted foreground owns: called
// there, it stops the program with a message.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/pc_types.h"

namespace pc {

// Allowed in the handler.
Byte inb(Port port);
void outb(Port port, Byte value);
Word inw(Port port);
void outw(Port port, Word value);
// The writes in order, as outb and outw would make them one by one, with nothing between
// them: a device may take the whole run in one call.
void out_block(std::span<const PortWrite> writes);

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

InterruptHandler get_timer_vector();
void set_timer_vector(InterruptHandler handler);

// A line in the event trace, if one is being written.
void trace(std::string_view event, std::initializer_list<TraceField> fields = {});

// Foreground only.
void bios_set_video_mode(std::uint8_t mode);
std::uint8_t bios_video_mode();
std::span<std::uint8_t, kFrameBytes> video_frame();

void pause_ms(std::uint32_t ms);

DosResult<FileHandle> file_open(std::string_view name, OpenMode mode);
DosResult<std::uint16_t> file_read(FileHandle h, std::span<std::uint8_t> into);
DosResult<std::uint32_t> file_seek(FileHandle h, std::int64_t offset, SeekFrom from = SeekFrom::Start);
DosResult<std::uint32_t> file_tell(FileHandle h);
DosResult<std::uint32_t> file_size(FileHandle h);
DosError file_close(FileHandle h);

std::uint8_t* pool_alloc(std::size_t bytes);
void pool_free(std::uint8_t* block);

DosResult<Segment> mem_alloc(std::uint32_t paragraphs);
DosError mem_free(Segment seg);
// Also in the handler: the bytes of a block the foreground allocated.
std::span<std::uint8_t> mem_block(Segment seg);

std::optional<std::string> get_env(std::string_view name);

void console_write(std::string_view text);

// Ends the program with the code.
[[noreturn]] void exit_program(int code);
// Writes "Runtime error NNN at SSSS:OOOO." and ends the program with the code.
[[noreturn]] void runtime_error(std::uint16_t code, std::uint16_t segment, std::uint16_t offset);

}  // namespace pc
