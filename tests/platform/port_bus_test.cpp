// Which device a port reaches as devices map, overlap and go away: each step of a case
// maps a range for a device or drops one device's handle, and then every port the case
// looks at must answer as the device that owns it (or as no device, all ones).

#include "platform/port_bus.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace platform {
namespace {

struct Step {
  char device;  // the device mapped, or dropped
  Port first;
  Port count;  // 0: the device's handle is dropped
};

// Each device answers reads with its own letter and records the ports written.
struct Devices {
  PortBus bus;
  std::map<char, PortHandle> handles;
  std::map<char, std::vector<Port>> written;

  void apply(const Step& s) {
    if (s.count == 0) {
      handles.erase(s.device);
      return;
    }
    const char d = s.device;
    handles[d] = bus.map(s.first, s.count,
                         PortHandlers{[d](Port) { return static_cast<Byte>(d); },
                                      [this, d](Port p, Byte) { written[d].push_back(p); },
                                      {},
                                      {},
                                      {}});
  }
};

TEST(PortBus, EachPortReachesTheDeviceThatOwnsIt) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::map<Port, char> want;  // 0: no device
  };
  const std::vector<Case> cases = {
      {"one range", {{'a', 0x220, 4}}, {{0x21F, 0}, {0x220, 'a'}, {0x223, 'a'}, {0x224, 0}}},
      {"a later map takes the ports it covers",
       {{'a', 0x220, 8}, {'b', 0x222, 2}},
       {{0x221, 'a'}, {0x222, 'b'}, {0x223, 'b'}, {0x224, 'a'}}},
      {"the first device dropped: the ports taken from it stay with the later one",
       {{'a', 0x220, 8}, {'b', 0x222, 2}, {'a', 0, 0}},
       {{0x221, 0}, {0x222, 'b'}, {0x223, 'b'}, {0x224, 0}}},
      {"the later device dropped: its ports belong to none, not to the first again",
       {{'a', 0x220, 8}, {'b', 0x222, 2}, {'b', 0, 0}},
       {{0x221, 'a'}, {0x222, 0}, {0x224, 'a'}}},
      {"a device covered entirely, then the other dropped",
       {{'a', 0x300, 2}, {'b', 0x300, 4}, {'b', 0, 0}, {'c', 0x301, 1}},
       {{0x300, 0}, {0x301, 'c'}, {0x303, 0}}},
      {"mapped again after being dropped",
       {{'a', 0x10, 1}, {'a', 0, 0}, {'b', 0x11, 1}, {'a', 0x10, 1}},
       {{0x10, 'a'}, {0x11, 'b'}}},
      {"the range wraps at the top of the port space", {{'a', 0xFFFE, 4}}, {{0xFFFF, 'a'}, {0x0000, 'a'}, {0x0002, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Devices d;
    for (const Step& s : c.steps) d.apply(s);
    for (const auto& [port, device] : c.want) {
      EXPECT_EQ(d.bus.read8(port), device == 0 ? Byte{0xFF} : static_cast<Byte>(device)) << "port " << port;
      d.bus.write8(port, 1);
      if (device != 0) {
        ASSERT_FALSE(d.written[device].empty()) << "port " << port;
        EXPECT_EQ(d.written[device].back(), port);
      }
    }
  }
}

TEST(PortBus, ManyMappingsComeAndGoWithoutLosingTheLiveOnes) {
  Devices d;
  d.apply({'k', 0x388, 2});  // kept throughout
  for (int round = 0; round < 5000; ++round) {
    const auto port = static_cast<Port>(0x1000 + round % 64);
    d.apply({'t', port, 3});
    ASSERT_EQ(d.bus.read8(static_cast<Port>(port + 2)), Byte{'t'});
    d.apply({'t', 0, 0});
    ASSERT_EQ(d.bus.read8(port), Byte{0xFF});
  }
  EXPECT_EQ(d.bus.read8(0x389), Byte{'k'});
}

TEST(PortBus, AWordSplitsIntoTwoBytesWhereNoDeviceTakesWords) {
  Devices d;
  d.apply({'a', 0x40, 1});
  d.apply({'b', 0x41, 1});
  EXPECT_EQ(d.bus.read16(0x40), static_cast<Word>('a' | ('b' << 8)));
  EXPECT_EQ(d.bus.read16(0x41), static_cast<Word>('b' | (0xFF << 8)));
  d.bus.write16(0x40, 0x1234);
  EXPECT_EQ(d.written['a'], std::vector<Port>{0x40});
  EXPECT_EQ(d.written['b'], std::vector<Port>{0x41});
}

}  // namespace
}  // namespace platform
