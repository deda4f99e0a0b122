#pragma once
// A stand-in for the card's register file and memory, for tests that need reads to
// answer: voice registers by (voice, register), the DRAM address registers and 3X7.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/port_bus.h"

namespace test {

class FakeCard {
 public:
  FakeCard(platform::PortBus& bus, std::uint16_t base) : memory_(1u << 20, 0) {
    using platform::Port;
    handle_ = bus.map(static_cast<Port>(base + 0x102), 6,
                      {[this, base](Port p) { return read8(static_cast<Port>(p - base)); },
                       [this, base](Port p, std::uint8_t v) { write8(static_cast<Port>(p - base), v); },
                       [this, base](Port p) { return read16(static_cast<Port>(p - base)); },
                       [this, base](Port p, std::uint16_t v) { write16(static_cast<Port>(p - base), v); },
                       {}});
  }

  // What reading a register of a voice answers (the read number, 0x80 and up).
  void set(int voice, std::uint8_t reg, std::uint16_t value) { regs_[{voice, reg}] = value; }
  std::vector<std::uint8_t>& memory() { return memory_; }

 private:
  std::uint32_t address() const { return (static_cast<std::uint32_t>(high_ & 0x0F) << 16) | low_; }
  std::uint16_t reg_value() const {
    auto it = regs_.find({voice_, reg_});
    return it == regs_.end() ? 0 : it->second;
  }
  std::uint8_t read8(std::uint16_t off) {
    if (off == 0x105) return static_cast<std::uint8_t>(reg_value());
    if (off == 0x107) return memory_[address()];
    return 0;
  }
  std::uint16_t read16(std::uint16_t off) { return off == 0x104 ? reg_value() : 0; }
  void write8(std::uint16_t off, std::uint8_t v) {
    if (off == 0x102) voice_ = v & 0x1F;
    if (off == 0x103) reg_ = v;
    if (off == 0x105 && reg_ == 0x44) high_ = v;
    if (off == 0x107) memory_[address()] = v;
  }
  void write16(std::uint16_t off, std::uint16_t v) {
    if (off == 0x104 && reg_ == 0x43) low_ = v;
  }

  std::vector<std::uint8_t> memory_;
  std::map<std::pair<int, std::uint8_t>, std::uint16_t> regs_;
  int voice_ = 0;
  std::uint8_t reg_ = 0;
  std::uint16_t low_ = 0;
  std::uint8_t high_ = 0;
  platform::PortHandle handle_;
};

}  // namespace test
