// Sound effects over music, with the player used as a library: two sounds made here go
// into the player's bank, a module plays, and the sounds start at chosen moments on top
// of it. The run is offline, rendered to a WAV file at the card's own rate.
//
//   bank_over_music MODULE OUT.wav

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/pc.h"
#include "player/library.h"

namespace {

constexpr std::uint16_t kSoundRateHz = 16'000;
constexpr std::uint16_t kPanCentre = 7;
constexpr std::uint32_t kRunMs = 2'500;

// A sound's samples, then one silent byte for the voice to rest on when it is done.
struct Sound {
  std::vector<std::uint8_t> bytes;
  std::uint8_t conversion;
};

// tone_hz for ms milliseconds at kSoundRateHz, fading out; signed, or unsigned (as an
// 8-bit WAV holds them) to show the conversion byte at work.
Sound make_tone(double tone_hz, int ms, bool as_unsigned) {
  const int n = kSoundRateHz * ms / 1000;
  Sound s{{}, as_unsigned ? player::kUnsignedToSigned : std::uint8_t{0}};
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kSoundRateHz;
    const double fade = 1.0 - static_cast<double>(i) / n;
    const auto v = static_cast<int>(std::lround(110.0 * fade * std::sin(2 * std::numbers::pi * tone_hz * t)));
    s.bytes.push_back(static_cast<std::uint8_t>(v ^ (as_unsigned ? 0x80 : 0)));
  }
  s.bytes.push_back(s.conversion);  // silence in either form
  return s;
}

// Registered to end one byte before the silent one: played once, the voice stops there.
std::int16_t add_sound(player::Player& music, const Sound& s) {
  const auto length = static_cast<std::uint16_t>(s.bytes.size());
  return music.bank_add_sample(s.bytes.data(), length, 63, 0, static_cast<std::uint16_t>(length - 1), s.conversion);
}

struct Cue {
  std::uint32_t at_ms;
  int sound;  // 0 the ping, 1 the chime
  std::uint16_t pan;
};
constexpr std::array<Cue, 3> kCues = {{{500, 0, 3}, {1100, 1, 12}, {1700, 0, kPanCentre}}};

void console_line(const std::string& text) { pc::console_write(text + "\n"); }

// The program, run on the machine like the show.
void sounds_over_music(const std::string& module) {
  player::Player music;
  music.unit_init();
  // The sounds go in before the module, which the loader then places above them.
  const std::array<std::int16_t, 2> sound = {add_sound(music, make_tone(1000.0, 250, false)),
                                             add_sound(music, make_tone(2500.0, 200, true))};
  music.init();
  music.load(module);
  const player::PlayerLinks& links = music.links();
  if (!music.module_loaded()) {
    console_line("bank_over_music: " + module + " did not load (error " + std::to_string(*links.error_code) + ")");
    pc::exit_program(1);
  }
  console_line("sounds at card addresses " + std::to_string((*links.effect_dram_address)[0]) + " and " +
               std::to_string((*links.effect_dram_address)[1]) + ", the module from " +
               std::to_string(*links.dram_base) + " to " + std::to_string(*links.dram_top));

  music.start();
  std::uint32_t now_ms = 0;
  for (const Cue& c : kCues) {
    pc::pause_ms(c.at_ms - now_ms);
    now_ms = c.at_ms;
    music.bank_play(static_cast<std::uint16_t>(sound[static_cast<std::size_t>(c.sound)]), kSoundRateHz, c.pan, 0);
  }
  pc::pause_ms(kRunMs - now_ms);
  music.stop();
  music.init();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bank_over_music MODULE OUT.wav\n");
    return 2;
  }
  const std::string module = argv[1];
  platform::HostOptions options;
  options.headless = true;
  options.record = argv[2];
  return platform::run_hosted(options, [&](platform::Machine&) { sounds_over_music(module); });
}
