// The player's load of whole, odd and damaged modules, held to the port traffic and the
// state it has always produced: a digest of every port access of player_load and one of
// what the load leaves in the player (head buffer, song data, sample table, card top and
// pattern memory). A change to how a module is read or put on the card must leave both.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/devices/gf1_card.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/port_bus.h"
#include "player/control/player.h"
#include "player/module_builder.h"
#include "support/fixtures.h"
#include "tools/assets/music/music.h"

namespace player {
namespace {

using test::TestModule;
using test::TestSample;
using Bytes = std::vector<std::uint8_t>;

// FNV-1a, 64 bits.
class Digest {
 public:
  // Takes the low bytes of v from the least significant up, so a digest does not depend on the
  // host's byte order. add(0x0102, 2) mixes in 0x02 and then 0x01; anything above the given count
  // is dropped.
  void add(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      hash_ ^= (v >> (8 * i)) & 0xFF;
      hash_ *= 0x100000001B3ull;
    }
  }
  // Each element counts with the width of its own type, so widening a field of the player's state
  // changes the digest even when the values stay the same. The number of elements is not mixed in.
  template <typename Range>
  void add_all(const Range& r) {
    for (const auto v : r) add(static_cast<std::uint64_t>(v), sizeof(v));
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// Five bytes an event, in the order recorded, so swapping two port writes shows as much as
// changing one. The event count closes the digest.
std::uint64_t port_digest(const std::vector<platform::PortEvent>& events) {
  Digest d;
  for (const auto& e : events) {
    d.add(static_cast<std::uint64_t>(e.access), 1);
    d.add(e.port, 2);
    d.add(e.value, 2);
  }
  d.add(events.size(), 8);
  return d.value();
}

// The order of the fields is part of the expected numbers in kCases: moving, adding or dropping a
// line here changes every state digest. Pattern memory is read through pattern_seg only when a
// module is loaded, since after a failed load that segment need not name a block of this load.
std::uint64_t state_digest(const Player& music) {
  const auto& p = music.state();
  Digest d;
  d.add_all(p.header_buffer);
  d.add(p.has_31_samples, 1);
  d.add(p.channel_count, 2);
  d.add(p.master_volume, 2);
  d.add(p.song_length, 1);
  d.add(p.restart_pos, 1);
  d.add_all(p.orders);
  const auto& t = p.SampleTable;
  d.add_all(t.dram_address);
  d.add_all(t.length);
  d.add_all(t.volume);
  d.add_all(t.finetune);
  d.add_all(t.loop_start);
  d.add_all(t.loop_length);
  d.add(p.dram_top, 4);
  d.add(p.error_code, 2);
  d.add(music.module_loaded() ? 1 : 0, 1);
  if (music.module_loaded()) d.add_all(pc::mem_block(p.pattern_seg));
  return d.value();
}

// The highest order entry is 2, so these songs hold three patterns though the order is 0, 2, 1.
TestModule song_with(std::string signature, int channels, std::vector<TestSample> samples) {
  TestModule m;
  m.signature = std::move(signature);
  m.channels = channels;
  m.samples = std::move(samples);
  m.song_length = 3;
  m.orders[0] = 0;
  m.orders[1] = 2;
  m.orders[2] = 1;
  return m;
}

Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The file is made by a function, so it is built only when its case runs.
struct Case {
  const char* name;
  std::function<Bytes()> file;
  std::function<void(PlayerState&)> before;  // the player's state before the load, when it matters
  std::uint64_t ports, state;
};

const TestModule kSix = song_with(
    "6CHN", 6,
    {{"drum", 1000, 0x0F, 48, 100, 400}, {"tiny", 2}, {}, {"lead", 33000, 0x03, 64, 0, 0}, {"short", 3, 0, 70}});
const TestModule kFifteen = song_with("", 4, {{"one", 10, 0, 64, 4, 8}, {"two", 300, 0x07, 20, 100, 500}});
// 1000 and 100 bytes of sample data: the cut after 1000 + 1 + 30 leaves 31 bytes of the second.
const TestModule kTwo = song_with("M.K.", 4, {{"long", 500}, {"after", 50}});

const Case kCases[] = {
    {"the default song",
     [] { return tools::music::compose_default_module(); },
     {},
     0x488931926c900f27ull,
     0xe8eaf3c1503ab139ull},
    {"six channels, odd samples",
     [] { return test::build_module(kSix); },
     {},
     0x6e9a17339ebfc8c4ull,
     0xdb41456577c4bdecull},
    {"fifteen samples", [] { return test::build_module(kFifteen); }, {}, 0x72096b28dd945f0dull, 0x41257989e6692ce5ull},
    {"samples above a bank", [] { return test::build_module(kTwo); }, [](PlayerState& p) { p.dram_base = 0xFFF0; },
     0xacdb29f6e576e725ull, 0x6391bd5dd3a53b49ull},
    {"cut in the patterns",
     [] { return cut(test::build_module(kTwo), 1084 + 2000); },
     {},
     0x08d8bd7ba296bab9ull,
     0xcbae3c386728484aull},
    {"cut in a sample after a longer one",
     [] { return cut(test::build_module(kTwo), 1084 + 3 * 1024 + 1000 + 1 + 30); },
     {},
     0xd6ae02ff1213cd41ull,
     0x5103d6532eb26ffaull},
    {"headers asking for more than the file holds",
     [] {
       Bytes b(1084 + 1024 + 300, 0x5A);
       // Bytes 22 and 23 of each 30-byte sample header are its length in words: 0xFFFF for all 31.
       for (std::size_t k = 0; k < 31; ++k) b[20 + 30 * k + 22] = b[20 + 30 * k + 23] = 0xFF;
       std::copy_n("M.K.", 4, b.begin() + 1080);
       // Clears song length, restart and orders, so one pattern of 1024 bytes is asked for and 300
       // bytes remain for all the samples.
       for (std::size_t i = 950; i < 1080; ++i) b[i] = 0;
       b[950] = 1;
       return b;
     },
     {},
     0x34c9599f54794fdfull,
     0xf4883664d6500947ull},
    {"shorter than a head", [] { return Bytes(700, 1); }, {}, 0x5a2e694da0a7608eull, 0xc3d9a5d770d4e0b4ull},
    {"ten bytes over an earlier head", [] { return Bytes(10, 0x41); },
     [](PlayerState& p) {
       // Only ten bytes get replaced by the file, so the 6CHN signature at 1080 is still there
       // when the load looks for it.
       const Bytes earlier = test::build_module(kSix);
       std::copy_n(earlier.begin(), p.header_buffer.size(), p.header_buffer.begin());
     },
     0xe78bce7ec792d142ull, 0x90cf913a9de7012dull},
};

TEST(LoadTrace, PortTrafficAndStateAsBefore) {
  for (const Case& c : kCases) {
    platform::Machine machine;
    const platform::MachineScope scope(machine);
    fixtures::ScratchDir dir;
    Player music;
    music.state().base_port = machine.card().base();
    music.init();
    if (c.before) c.before(music.state());
    const std::string path = dir.write("song.mod", c.file());
    // Made after init() and the case's own preparation, so that only the load's traffic is
    // counted. Both digests are taken before stop() for the same reason.
    platform::PortRecorder recorder(machine.bus());
    music.load(path);
    const std::uint64_t ports = port_digest(recorder.events());
    const std::uint64_t state = state_digest(music);
    // EXPECT, not ASSERT: one run reports every case that changed.
    EXPECT_EQ(ports, c.ports) << c.name;
    EXPECT_EQ(state, c.state) << c.name;
    music.stop();
  }
}

}  // namespace
}  // namespace player
