#pragma once
// The vocabulary shared by the system's code and the modelled PC: port values, DOS results,
// the interrupt handler, the VGA ports and modes, the frame. The devices use these same
// definitions, so each exists once.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

namespace pc {

using Port = std::uint16_t;
using Byte = std::uint8_t;
using Word = std::uint16_t;

// DOS error codes as the system reports them.
enum class DosError : std::uint16_t {
  None = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  NoHandle = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  OutOfMemory = 8,
  InvalidBlock = 9,
  SeekError = 25,
  ReadFault = 30,
};

template <typename T>
struct DosResult {
  T value{};
  DosError error = DosError::None;
  bool ok() const { return error == DosError::None; }
};

enum class OpenMode : std::uint8_t { Read, ReadWrite };
enum class SeekFrom : std::uint8_t { Start, Current, End };

using FileHandle = std::uint16_t;
using Segment = std::uint16_t;

// Handles 0..4 are the standard devices; the first file opened gets 5.
constexpr FileHandle kFirstFileHandle = 5;
constexpr std::uint32_t kParagraphBytes = 16;
// The most the picture pool holds at once.
constexpr std::size_t kPicturePoolBytes = 65'392;

using InterruptHandler = void (*)();

// One port write of a run handed over at once: a byte, or with word set a 16-bit value.
struct PortWrite {
  Port port;
  Word value;
  bool word;
};

// The sound card's base port when "ULTRASND" names none: where the card sits and where
// the player looks for it.
constexpr Port kCardDefaultBase = 0x220;

// PIT channel 0 and the master interrupt controller. The timer counts its input clock
// down from the divisor: the model's timer and the player's tempo arithmetic both count in it.
constexpr std::int64_t kPitInputHz = 1'193'182;
constexpr Port kPortPitData0 = 0x40;
constexpr Port kPortPitMode = 0x43;
constexpr Port kPortPicCommand = 0x20;
constexpr Byte kPicEndOfInterrupt = 0x20;

constexpr Port kPortDacReadIndex = 0x3C7;
constexpr Port kPortDacWriteIndex = 0x3C8;
constexpr Port kPortDacData = 0x3C9;
constexpr Port kPortInputStatus = 0x3DA;
constexpr Byte kStatusVerticalRetrace = 0x08;
constexpr Byte kStatusDisplayDisabled = 0x01;

constexpr std::uint8_t kModeText80x25 = 0x03;
constexpr std::uint8_t kModeGraphics320x200 = 0x13;

// Mode 13h: one byte a pixel, row after row.
constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 200;
constexpr std::size_t kFrameBytes = std::size_t{kFrameWidth} * kFrameHeight;
static_assert(kFrameBytes == 64'000);

// One field of an event in the trace.
struct TraceField {
  std::string_view key;
  std::variant<std::int64_t, double, std::string_view> value;
};

}  // namespace pc
