// vostrel card-test: the sound card on its own, programmed through the player's register
// interface: recorded offline to a file, or without one played live on the sound device.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/stop_signals.h"
#include "player/control/player.h"
#include "player/state/instance.h"
#include "player/synth/gf1.h"
#include "player/synth/reset.h"
#include "tools/card_test/card_test.h"
#include "tools/tools.h"

namespace tools {
namespace {

namespace seq = card_test_sequence;
using namespace player;

// The player's own card: its base port and the interface's state.
const Gf1Access the_card{player::player, player::gf1_state};

void upload(std::uint32_t address, const std::vector<std::int8_t>& bytes) {
  std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
  gf1_upload(the_card, raw, address, 0);
}

void load_waveforms() {
  std::vector<std::int8_t> sine(seq::kSineBytes + 1);
  for (std::uint32_t i = 0; i <= seq::kSineBytes; ++i)
    sine[i] = static_cast<std::int8_t>(std::lround(100.0 * std::sin(2.0 * M_PI * i / seq::kSineBytes)));
  upload(seq::kSineAddress, sine);

  std::vector<std::int8_t> square(seq::kSquareBytes + 1);
  for (std::uint32_t i = 0; i <= seq::kSquareBytes; ++i)
    square[i] = static_cast<std::int8_t>((i % seq::kSquareBytes) < seq::kSquareBytes / 2 ? seq::kSquareLevel
                                                                                         : -seq::kSquareLevel);
  upload(seq::kSquareAddress, square);

  // A plucked string: a few harmonics under a falling envelope, then a steady looped tail.
  std::vector<std::int8_t> pluck(seq::kPluckBytes + 1);
  for (std::uint32_t i = 0; i < seq::kPluckBytes; ++i) {
    const double t = static_cast<double>(i);
    const double env = i < seq::kPluckLoopStart ? 0.35 + 0.65 * std::exp(-t / 3000.0) : 0.35 + 0.65 * std::exp(-4.096);
    // 128-sample period so that the loop (4096 bytes) holds whole cycles.
    const double w = 2.0 * M_PI * t / 128.0;
    const double v = std::sin(w) + 0.5 * std::sin(2 * w) * env + 0.25 * std::sin(3 * w) * env * env;
    pluck[i] = static_cast<std::int8_t>(std::lround(70.0 * env * v));
  }
  pluck[seq::kPluckBytes] = pluck[seq::kPluckLoopStart];
  upload(seq::kPluckAddress, pluck);
}

void play_looped(std::uint32_t start, std::uint32_t loop_start, std::uint32_t end, std::uint16_t fc,
                 std::uint16_t volume, std::uint8_t pan) {
  gf1_set_pan(the_card, 0, pan);
  gf1_set_volume(the_card, 0, volume);
  gf1_select_voice(player::player, 0);
  gf1_write16(player::player, kRegFrequency, fc);
  gf1_set_start(the_card, start);
  // The interface takes only the start; loop start and end are set alongside it.
  gf1_state.start_addresses.loop_start = loop_start;
  gf1_state.start_addresses.end = end;
  gf1_start_voice(the_card, 0, kVoiceLoop);
}

void pause_until(std::uint32_t ms) {
  const auto now_ms = static_cast<std::uint32_t>(platform::nanos_to_ms(platform::Machine::current().now()));
  if (ms > now_ms) pc::pause_ms(ms - now_ms);
}

void ramp(std::uint8_t direction) {
  gf1_select_voice(player::player, 0);
  gf1_write8(player::player, kRegRampStart, seq::kRampLow);
  gf1_write8(player::player, kRegRampEnd, seq::kRampHigh);
  gf1_write8(player::player, kRegRampRate, seq::kRampRate);
  gf1_write8(player::player, kRegRampControl, direction);
}

void play_sequence() {
  // The player's own reading of "ULTRASND", so the sequence goes where the player's would.
  read_ultrasnd();
  gf1_reset(player::player);
  gf1_set_mix(player::player, 0x01);  // line out on
  load_waveforms();

  for (std::size_t i = 0; i < seq::kSineFc.size(); ++i) {
    pause_until(seq::kSineStartMs[i]);
    play_looped(seq::kSineAddress, seq::kSineAddress, seq::kSineAddress + seq::kSineBytes, seq::kSineFc[i],
                seq::kLoudVolume, 7);
  }
  pause_until(seq::kSineStartMs[2] + 900);
  gf1_stop_voice(the_card, 0);

  pause_until(seq::kPluckStartMs);
  play_looped(seq::kPluckAddress, seq::kPluckAddress + seq::kPluckLoopStart, seq::kPluckAddress + seq::kPluckBytes,
              seq::kPluckFc, seq::kLoudVolume, 7);
  pause_until(seq::kRampDownStartMs - 300);

  play_looped(seq::kSquareAddress, seq::kSquareAddress, seq::kSquareAddress + seq::kSquareBytes, seq::kSquareFc,
              seq::kLoudVolume, 7);
  pause_until(seq::kRampDownStartMs);
  ramp(kRampDown);
  pause_until(seq::kRampUpStartMs);
  ramp(kRampUp);

  pause_until(seq::kPanStartMs);
  for (std::uint8_t pan = 0; pan < 16; ++pan) {
    gf1_set_pan(the_card, 0, pan);
    pc::pause_ms(seq::kPanStepMs);
  }
  gf1_stop_voice(the_card, 0);
  pause_until(seq::kEndMs);
}

}  // namespace

int card_test(const std::string& out) {
  // With a file: offline, recorded. Without: live, through the sound device.
  platform::HostOptions options;
  options.record = out;
  options.window = false;
  options.needs_sound = true;
  char what[160];
  std::snprintf(what, sizeof what,
                "card-test: three sines, a plucked string, a square wave ramped down and up, a pan sweep: %.1f s, %s",
                seq::kEndMs / 1000.0, out.empty() ? "on the sound device" : ("into " + out).c_str());
  platform::console::note(what);
  const int code = platform::run_hosted(options, [](platform::Machine&) { play_sequence(); });
  // A signal's break ends the tool as a shell reports the signal, not with the show's code;
  // a recording is kept, cut short, as its own line says.
  if (code != platform::kBreakExitCode || platform::break_signal() == 0) return code;
  if (!out.empty()) return platform::signal_exit_code(platform::break_signal());
  return platform::stopped_by_signal(platform::break_signal(), "");
}

}  // namespace tools
