#pragma once
// The I/O port bus. Devices register handlers per port and width; a registration is a
// handle that unregisters when destroyed. Unmapped reads return all ones. A 16-bit access
// to a port without a word handler falls back to two byte accesses (port, port + 1).
// Observers see every access after it happens, which is how tests record port traffic.
//
// An access is not always instant: reading the VGA input status 0x3DA when it would
// repeat the last value waits for the next edge of the retrace signal, so that read
// advances the clock, and offline runs every timer interrupt that falls due meanwhile
// (the handler then runs inside the port read).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/pc_types.h"

namespace platform {

using pc::Byte;
using pc::Port;
using pc::PortWrite;
using pc::Word;

enum class Access : std::uint8_t { Read8, Write8, Read16, Write16 };

struct PortEvent {
  Access access;
  Port port;
  Word value;
};

class PortBus;

class PortHandle {
 public:
  PortHandle() = default;
  PortHandle(PortBus* bus, Port first, Port count, std::uint32_t id)
      : bus_(bus), first_(first), count_(count), id_(id) {}
  PortHandle(PortHandle&& o) noexcept { *this = std::move(o); }
  PortHandle& operator=(PortHandle&& o) noexcept;
  PortHandle(const PortHandle&) = delete;
  PortHandle& operator=(const PortHandle&) = delete;
  ~PortHandle() { reset(); }
  void reset();

 private:
  PortBus* bus_ = nullptr;
  Port first_ = 0;
  Port count_ = 0;
  std::uint32_t id_ = 0;
};

struct PortHandlers {
  std::function<Byte(Port)> read8;
  std::function<void(Port, Byte)> write8;
  std::function<Word(Port)> read16;         // optional
  std::function<void(Port, Word)> write16;  // optional
  // Optional: takes the leading writes of a run that it handles as write8 and write16
  // would, one by one, and says how many it took.
  std::function<std::size_t(std::span<const PortWrite>)> write_block;
};

class PortBus {
 public:
  using Observer = std::function<void(const PortEvent&)>;

  PortBus();
  PortBus(const PortBus&) = delete;
  PortBus& operator=(const PortBus&) = delete;

  // Maps ports first .. first + count - 1 to the handlers (which receive the port).
  [[nodiscard]] PortHandle map(Port first, Port count, PortHandlers handlers);

  Byte read8(Port port);
  void write8(Port port, Byte value);
  Word read16(Port port);
  void write16(Port port, Word value);
  // The writes in order. Without observers, a device with a block handler takes as many
  // of them as it can in one call.
  void write_block(std::span<const PortWrite> writes);

  // Observers are called in registration order; the returned id removes one.
  std::uint32_t add_observer(Observer observer);
  void remove_observer(std::uint32_t id);
  // Called for every byte written where no device listens; costs nothing elsewhere.
  void set_unmapped_write_observer(Observer observer) { unmapped_write_ = std::move(observer); }

 private:
  friend class PortHandle;
  void unmap(Port first, Port count, std::uint32_t id);
  void notify(Access access, Port port, Word value);

  // What a mapping gives; entry 0 is no device.
  struct Entry {
    std::shared_ptr<const PortHandlers> handlers;
    std::uint32_t id = 0;
    std::uint32_t ports = 0;  // ports that still lead here; none: the entry is free
  };
  const PortHandlers* at(Port port) const { return entries_[slots_[port]].handlers.get(); }

  // Each port's entry: a small index a port (a table of the handlers themselves would
  // take 1.5 MB, all of it touched when it is made).
  std::vector<std::uint32_t> slots_;
  std::vector<Entry> entries_;
  std::vector<std::pair<std::uint32_t, Observer>> observers_;
  Observer unmapped_write_;
  std::uint32_t next_id_ = 1;
};

// Records every access on a bus while it lives: the recording device for tests.
class PortRecorder {
 public:
  explicit PortRecorder(PortBus& bus);
  ~PortRecorder();
  PortRecorder(const PortRecorder&) = delete;
  PortRecorder& operator=(const PortRecorder&) = delete;

  const std::vector<PortEvent>& events() const { return events_; }
  void clear() { events_.clear(); }

 private:
  PortBus& bus_;
  std::uint32_t id_;
  std::vector<PortEvent> events_;
};

}  // namespace platform
