// Sound effects started at a high rate while the music plays: no register sequence of the
// bank and of the timer handler may come between the other's, so every voice of the card
// ends up holding exactly what was last written for it.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "host/live/live_driver.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "player/bank/bank.h"
#include "player/control/player.h"
#include "player/song_builder.h"
#include "player/synth/gf1.h"
#include "support/fixtures.h"

namespace player {
namespace {

using platform::Access;
using platform::PortEvent;

// 8 channels, a note on each at every row, speed 1 at tempo 255: the handler writes to
// the card on most of its interrupts.
test::TestModule busy_song() {
  std::vector<std::uint8_t> wave(2000);
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::uint8_t>(i * 7);
  test::TestModule m = test::song(8, 1, {{"loop", 1000, 0, 64, 10, 400, wave}, {"once", 1000, 0, 48, 0, 0, wave}});
  test::Patterns p(1, 8);
  const std::uint16_t periods[] = {856, 428, 214, 113, 640, 320, 160, 508};
  for (int row = 0; row < 64; ++row)
    for (int c = 0; c < 8; ++c) {
      test::Note n{static_cast<std::uint8_t>(1 + (row + c) % 2), periods[(row + c) % 8], 0, 0};
      if (c == 0) n = {n.sample, n.period, 0xF, 0x01};
      if (c == 1) n = {n.sample, n.period, 0xF, 0xFF};
      p.put(0, row, c, n);
    }
  m.patterns = p.bytes();
  return m;
}

struct Tagged {
  bool in_handler;
  PortEvent event;
};

using Key = std::pair<int, std::uint8_t>;  // voice, register
struct Written {
  std::size_t at;  // position in the whole traffic
  std::uint16_t value;
};

// What one side meant to write: its own traffic decoded with its own voice and register
// selection, as if the other side did not exist.
std::map<Key, Written> intended(const std::vector<Tagged>& traffic, bool handler, std::uint16_t base) {
  std::map<Key, Written> last;
  int voice = 0;
  std::uint8_t reg = 0;
  for (std::size_t i = 0; i < traffic.size(); ++i) {
    const auto& [in_handler, e] = traffic[i];
    if (in_handler != handler) continue;
    if (e.access == Access::Write8 && e.port == base + kPortVoiceSelect) voice = e.value & 0x1F;
    if (e.access == Access::Write8 && e.port == base + kPortRegisterSelect) reg = static_cast<std::uint8_t>(e.value);
    const bool data = (e.access == Access::Write16 && e.port == base + kPortData16) ||
                      (e.access == Access::Write8 && e.port == base + kPortData8);
    if (data) last[{voice, reg}] = {i, e.value};
  }
  return last;
}

// The card's view of the traffic against each side's own: how many data writes reached
// another voice or register than the one their side had selected, or another card address.
int misdirected(const std::vector<Tagged>& traffic, std::uint16_t base) {
  struct Selection {
    int voice = 0;
    std::uint8_t reg = 0;
    std::uint32_t low = 0, high = 0;
    void see(const PortEvent& e, std::uint16_t b) {
      if (e.access == Access::Write8 && e.port == b + kPortVoiceSelect) voice = e.value & 0x1F;
      if (e.access == Access::Write8 && e.port == b + kPortRegisterSelect) reg = static_cast<std::uint8_t>(e.value);
      if (e.access == Access::Write16 && e.port == b + kPortData16 && reg == kRegDramLow) low = e.value;
      if (e.access == Access::Write8 && e.port == b + kPortData8 && reg == kRegDramHigh) high = e.value & 0x0F;
    }
    bool same(const Selection& o, bool memory) const {
      if (memory) return low == o.low && high == o.high;
      // The voice matters to the voice registers only; 0x41 and up are the card's own.
      return reg == o.reg && (reg >= kRegDmaControl || voice == o.voice);
    }
  };
  Selection card, sides[2];
  int wrong = 0;
  for (const auto& [in_handler, e] : traffic) {
    const Selection& own = sides[in_handler ? 1 : 0];
    const bool data = (e.access == Access::Write16 && e.port == base + kPortData16) ||
                      (e.access == Access::Write8 && e.port == base + kPortData8);
    const bool memory = e.access == Access::Write8 && e.port == base + kPortDramData;
    if ((data || memory) && !card.same(own, memory)) ++wrong;
    card.see(e, base);
    sides[in_handler ? 1 : 0].see(e, base);
  }
  return wrong;
}

// The value the card model holds in a voice register, read back through its ports.
std::uint16_t read_back(platform::Port base, int voice, std::uint8_t reg) {
  pc::outb(static_cast<pc::Port>(base + kPortVoiceSelect), static_cast<pc::Byte>(voice));
  pc::outb(static_cast<pc::Port>(base + kPortRegisterSelect), static_cast<pc::Byte>(reg | kRegReadBack));
  const bool word = reg == kRegFrequency || (reg >= kRegLoopStartHigh && reg <= kRegEndLow) || reg == kRegVolume;
  return word ? pc::inw(static_cast<pc::Port>(base + kPortData16)) : pc::inb(static_cast<pc::Port>(base + kPortData8));
}

// The registers a voice keeps as written: not its position, its voice control (the chip
// sets its stopped bit) or, on a ramping music voice, its volume.
constexpr std::array<std::uint8_t, 9> kSteadyRegisters = {kRegFrequency, kRegLoopStartHigh, kRegLoopStartLow,
                                                          kRegEndHigh,   kRegEndLow,        kRegRampRate,
                                                          kRegRampStart, kRegRampEnd,       kRegPan};

struct Play {
  std::uint16_t index, rate, pan, control;
};

// A stress run: sound effects registered, the song loaded and started, traffic recorded
// with who made it.
class StressRun {
 public:
  explicit StressRun(platform::Machine& m) : machine_(m) {
    music_.unit_init();
    const std::array<std::uint16_t, 4> lengths = {5000, 1203, 64, 300};
    for (std::size_t k = 0; k < lengths.size(); ++k) {
      samples_.emplace_back(lengths[k]);
      for (std::size_t i = 0; i < lengths[k]; ++i) samples_[k][i] = static_cast<std::uint8_t>(i * 13 + k * 71);
      register_sample(k);
    }
    music_.init();
    music_.load(dir_.write("busy.mod", test::build_module(busy_song())));
    record_id_ = m.bus().add_observer([this](const PortEvent& e) {
      if (e.port >= music_.state().base_port && e.port <= music_.state().base_port + kPortDramData)
        traffic_.push_back({machine_.in_interrupt(), e});
    });
  }
  ~StressRun() {
    machine_.bus().remove_observer(record_id_);
    music_.stop();
    music_.init();
  }
  StressRun(const StressRun&) = delete;
  StressRun& operator=(const StressRun&) = delete;

  bool loaded() const { return music_.module_loaded(); }
  Player& music() { return music_; }

  void play_one() {
    const Play p{static_cast<std::uint16_t>(rng_() % samples_.size()),
                 static_cast<std::uint16_t>(3000 + rng_() % 60000), static_cast<std::uint16_t>(rng_() % 16),
                 static_cast<std::uint16_t>(rng_() % 2 == 0 ? 0 : kVoiceLoop)};
    last_play_[music_.state().next_effect_voice] = p;
    music_.bank_play(p.index, p.rate, p.pan, p.control);
    // Now and then the newest sample is uploaded again, in its own place, over the music.
    if (++plays_ % 97 == 0) {
      music_.bank_remove_last();
      register_sample(samples_.size() - 1);
    }
  }
  int plays() const { return plays_; }
  int misdirected_writes() const { return misdirected(traffic_, music_.state().base_port); }

  // Registers whose card value differs from the one last meant for them, after the run.
  std::vector<std::string> mismatches() {
    std::vector<std::string> bad;
    const auto note = [&](int voice, std::uint8_t reg, std::uint16_t want, std::uint16_t got) {
      if (want != got)
        bad.push_back("voice " + std::to_string(voice) + " reg " + std::to_string(reg) + ": wrote " +
                      std::to_string(want) + ", card holds " + std::to_string(got));
    };
    // The music voices: the handler's last write, unless the bank's own traffic (which never
    // means a music voice) wrote there later.
    auto music = intended(traffic_, true, music_.state().base_port);
    for (const auto& [key, w] : intended(traffic_, false, music_.state().base_port))
      if (key.first < kFirstBankVoice) bad.push_back("the bank meant a music voice " + std::to_string(key.first));
    for (int v = 0; v < kFirstBankVoice; ++v)
      for (const std::uint8_t reg : kSteadyRegisters) {
        const auto it = music.find({v, reg});
        if (it != music.end()) note(v, reg, it->second.value, read_back(music_.state().base_port, v, reg));
      }
    // The effect voices: what their last bank_play asked for.
    for (const auto& [voice, p] : last_play_) {
      const std::uint32_t a = music_.state().EffectBank.dram_address[p.index];
      const std::uint16_t length = music_.state().EffectBank.length[p.index];
      const std::uint32_t loop = a + music_.state().EffectBank.loop_start[p.index];
      const std::uint32_t loop_end =
          std::uint32_t{music_.state().EffectBank.loop_start[p.index]} + music_.state().EffectBank.loop_length[p.index];
      const std::uint32_t end = a + (loop_end <= length ? loop_end : length);
      const auto v = static_cast<int>(voice);
      note(v, kRegFrequency, static_cast<std::uint16_t>(p.rate / kHzPerFrequencyStep),
           read_back(music_.state().base_port, v, kRegFrequency));
      note(v, kRegPan, p.pan, read_back(music_.state().base_port, v, kRegPan));
      const std::uint16_t volume = music_.state().VolumeTable[music_.state().EffectBank.volume[p.index]];
      note(v, kRegVolume, volume & 0xFFF0, read_back(music_.state().base_port, v, kRegVolume) & 0xFFF0);
      note(v, kRegLoopStartHigh, gf1_address_form(loop), read_back(music_.state().base_port, v, kRegLoopStartHigh));
      note(v, kRegLoopStartLow, gf1_address_low_form(loop), read_back(music_.state().base_port, v, kRegLoopStartLow));
      note(v, kRegEndHigh, gf1_address_form(end), read_back(music_.state().base_port, v, kRegEndHigh));
      note(v, kRegEndLow, gf1_address_low_form(end), read_back(music_.state().base_port, v, kRegEndLow));
    }
    // The samples, the one uploaded during the music included.
    for (std::size_t k = 0; k < samples_.size(); ++k) {
      std::vector<std::uint8_t> back(samples_[k].size());
      gf1_download(music_.card(), music_.state().EffectBank.dram_address[k], back);
      for (std::size_t i = 0; i < back.size(); ++i)
        if (back[i] != (samples_[k][i] ^ kUnsignedToSigned)) {
          bad.push_back("sample " + std::to_string(k) + " byte " + std::to_string(i));
          break;
        }
    }
    return bad;
  }

 private:
  void register_sample(std::size_t k) {
    const auto length = static_cast<std::uint16_t>(samples_[k].size());
    music_.bank_add_sample(samples_[k].data(), length, static_cast<std::uint16_t>(20 + 11 * k),
                           static_cast<std::uint16_t>(length / 3), static_cast<std::uint16_t>(k == 1 ? 0 : length / 2),
                           kUnsignedToSigned);
  }

  platform::Machine& machine_;
  Player music_;
  fixtures::ScratchDir dir_;
  std::vector<std::vector<std::uint8_t>> samples_;
  std::vector<Tagged> traffic_;
  std::uint32_t record_id_ = 0;
  std::map<std::uint16_t, Play> last_play_;
  std::mt19937 rng_{20240611};
  int plays_ = 0;
};

// Offline, an interrupt arrives after every card access the foreground makes: at once
// when interrupts are enabled, at the next sti when they are masked, as on the real
// machine. That puts the handler at every point of every sequence it could come into.
class InterruptAfterEveryAccess {
 public:
  InterruptAfterEveryAccess(platform::Machine& m, platform::Port base_port) : machine_(m) {
    id_ = m.bus().add_observer([this, base_port](const PortEvent& e) {
      if (machine_.in_interrupt() || e.port < base_port) return;
      machine_.advance_interrupts_to(machine_.timer().next_interrupt());
    });
  }
  ~InterruptAfterEveryAccess() { machine_.bus().remove_observer(id_); }
  InterruptAfterEveryAccess(const InterruptAfterEveryAccess&) = delete;
  InterruptAfterEveryAccess& operator=(const InterruptAfterEveryAccess&) = delete;

 private:
  platform::Machine& machine_;
  std::uint32_t id_ = 0;
};

std::string first_of(const std::vector<std::string>& bad) { return bad.empty() ? "" : bad.front(); }

TEST(BankStressTest, OfflineInterruptsBetweenEveryAccessCorruptNothing) {
  platform::Machine machine;
  const platform::MachineScope scope(machine);
  StressRun run(machine);
  ASSERT_TRUE(run.loaded());
  run.music().start();
  const std::uint32_t interrupts_before = run.music().state().interrupt_count;
  {
    const InterruptAfterEveryAccess interrupts(machine, run.music().state().base_port);
    while (run.plays() < 2000) run.play_one();
  }
  // The music ran between the sequences: at least one interrupt after each of them.
  EXPECT_GE(run.music().state().interrupt_count - interrupts_before, 4u * 2000u);
  EXPECT_EQ(run.misdirected_writes(), 0);
  const auto bad = run.mismatches();
  EXPECT_TRUE(bad.empty()) << bad.size() << " wrong, first " << first_of(bad);
}

// The same run with the masks left out: the check above would see it.
TEST(BankStressTest, WithoutTheMasksTheSameRunCorruptsVoices) {
  platform::Machine machine;
  const platform::MachineScope scope(machine);
  StressRun run(machine);
  ASSERT_TRUE(run.loaded());
  run.music().start();
  run.music().card_state().handler_installed = false;
  {
    const InterruptAfterEveryAccess interrupts(machine, run.music().state().base_port);
    while (run.plays() < 300) run.play_one();
  }
  run.music().card_state().handler_installed = true;
  EXPECT_GT(run.misdirected_writes(), 0);
  EXPECT_FALSE(run.mismatches().empty());
}

// Live, the handler runs on the pacing thread at the wall clock while the foreground
// plays effects as fast as it can.
TEST(BankStressTest, LiveOnThePacingThreadCorruptsNothing) {
  platform::Machine machine(platform::RunMode::Live);
  platform::LiveDriver driver(machine);
  const platform::MachineScope scope(machine);
  StressRun run(machine);
  ASSERT_TRUE(run.loaded());
  driver.start();
  run.music().start();
  // Live time, as offline, starts with the program's first wait.
  machine.wait_until(machine.now() + platform::ms_to_nanos(1));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  // Bursts of ten, as fast as they go, between short sleeps: the foreground gives the
  // pacing thread its turns as a program that also does other work would.
  while (std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 10; ++i) run.play_one();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  driver.stop();
  EXPECT_GE(run.music().state().interrupt_count, 100u);  // about 400
  const auto bad = run.mismatches();
  EXPECT_TRUE(bad.empty()) << bad.size() << " wrong of " << run.plays() << " plays, first " << first_of(bad);
}

}  // namespace
}  // namespace player
