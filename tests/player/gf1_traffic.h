/*
 * Replays a list of port events against the few latches that give a data write its meaning: the
 * current voice, the selected register and the two halves of the memory address. decode_card goes
 * through the events once and in order, since a write to a data port counts for whatever was
 * selected before it. The operators stand in namespace platform so that argument-dependent lookup
 * finds them when gtest compares and prints events.
 */
#pragma once
// Reads recorded port traffic the way the card would: which voice and register each data
// write reached, and which card memory byte each 3X7 write set.

#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

#include "platform/port_bus.h"

namespace platform {
inline bool operator==(const PortEvent& a, const PortEvent& b) {
  return a.access == b.access && a.port == b.port && a.value == b.value;
}
inline std::ostream& operator<<(std::ostream& os, const PortEvent& e) {
  // The numeric value of access picks the name, so the names must stand in the order of Access's
  // enumerators.
  static const char* const kinds[] = {"in8", "out8", "in16", "out16"};
  return os << kinds[static_cast<int>(e.access)] << " 0x" << std::hex << e.port << " 0x" << e.value << std::dec;
}
}  // namespace platform

namespace test {

struct RegisterWrite {
  int voice;
  std::uint8_t reg;
  std::uint16_t value;
  bool word;  // through 3X4 as a 16-bit write
  bool operator==(const RegisterWrite&) const = default;
};

struct MemoryWrite {
  std::uint32_t address;  // from registers 0x44:0x43 as they stood
  std::uint8_t value;
  bool operator==(const MemoryWrite&) const = default;
};

struct CardTraffic {
  std::vector<RegisterWrite> writes;
  std::vector<MemoryWrite> memory_writes;
  // Holds the last value written to an address, while memory_writes keeps repeated writes too, in
  // order.
  std::map<std::uint32_t, std::uint8_t> memory;

  std::vector<RegisterWrite> to(std::uint8_t reg) const {
    std::vector<RegisterWrite> out;
    for (const auto& w : writes)
      if (w.reg == reg) out.push_back(w);
    return out;
  }
};

inline CardTraffic decode_card(const std::vector<platform::PortEvent>& events, std::uint16_t base = 0x220) {
  CardTraffic t;
  int voice = 0;
  std::uint8_t reg = 0;
  std::uint32_t low = 0, high = 0;
  using platform::Access;
  for (const auto& e : events) {
    const bool write8 = e.access == Access::Write8;
    if (write8 && e.port == base + 0x102)
      voice = e.value & 0x1F;
    else if (write8 && e.port == base + 0x103)
      reg = static_cast<std::uint8_t>(e.value);
    else if (e.access == Access::Write16 && e.port == base + 0x104) {
      t.writes.push_back({voice, reg, e.value, true});
      if (reg == 0x43) low = e.value;
    } else if (write8 && e.port == base + 0x105) {
      t.writes.push_back({voice, reg, e.value, false});
      if (reg == 0x44) high = e.value & 0x0F;
    } else if (write8 && e.port == base + 0x107) {
      // With 0xFFFF in 0x43 and 1 in 0x44 this gives 0x1FFFF; the four bits kept of 0x44 limit it
      // to 20 bits.
      const std::uint32_t a = high << 16 | low;
      t.memory_writes.push_back({a, static_cast<std::uint8_t>(e.value)});
      t.memory[a] = static_cast<std::uint8_t>(e.value);
    }
  }
  return t;
}

}  // namespace test
