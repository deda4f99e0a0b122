// vostrel play FILE --trace OUT.tsv [--ticks N]: every channel's record after each tick's work,
// to the song's end or for N ticks.

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "host/host.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/stop_signals.h"
#include "player/control/player.h"
#include "player/engine/row_sequence.h"
#include "tools/play/play_module.h"
#include "tools/play/play_walk.h"
#include "tools/tools.h"

namespace tools {
namespace {

// Every channel's line after a tick's work.
void write_tick(platform::OutputFile& out, const player::Player& music, std::uint64_t tick, const SongPlace& played) {
  const auto& p = music.state();
  char line[256];
  for (int c = 0; c < p.channel_count; ++c) {
    const auto i = static_cast<std::size_t>(c);
    const auto& ch = p.channels[i];
    const int n = std::snprintf(
        line, sizeof line, "%" PRIu64 "\t%u\t%u\t%d\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\n", tick, p.order_pos,
        p.row, c, ch.sample_number, music.effects().channels[i].sounding_sample, ch.period, ch.freq_ctl, ch.volume,
        ch.trigger, ch.sample_offset, ch.effect, ch.effect_param, played.order, played.row);
    out.write(std::string_view(line, static_cast<std::size_t>(n)));
  }
}

}  // namespace

int play_trace(const std::string& file, const std::string& out_tsv, std::uint64_t ticks, player::EffectSet effects) {
  const platform::StopOnSignals signals;
  if (std::string why = check_playable(file); !why.empty()) {
    platform::console::error(why);
    return 1;
  }
  platform::Machine machine;
  const platform::MachineScope scope(machine);
  platform::report_missing_card(machine);
  player::Player music;
  if (std::string why = load_for_playing(music, file); !why.empty()) {
    platform::console::error(why);
    return 1;
  }

  if (const std::string clash = platform::outputs_clash({{"FILE", file}}, {{"--trace", out_tsv}}); !clash.empty()) {
    platform::console::error(clash);
    return 2;
  }
  platform::OutputFile out;
  if (!out.open(out_tsv)) {
    platform::console::error(out.error());
    return 1;
  }
  out.write(
      "tick\torder_pos\trow\tchannel\tsample_number\tsounding_sample\tperiod\tfreq_ctl\tvolume\ttrigger\t"
      "sample_offset\teffect\teffect_param\tplayed_order\tplayed_row\n");
  const auto& p = music.state();
  // Without a count the trace ends where the song does, as --info counts its length.
  const bool to_end = ticks == 0;
  SongEnd end(music);
  bool ended = false;
  SongPlace played;
  watch_rows(machine, music, [&](const SongPlace& row) {
    if (ended) return;
    ended = to_end && end.on_row(row.order, row.row);
    played = row;
  });
  music.select_effects(effects);
  music.start();
  // A tick's work is done within its interrupt; the passes follow four and five later.
  for (std::uint64_t tick = 0; (to_end || tick < ticks) && !out.failed() && platform::caught_signal() == 0;) {
    machine.wait_until(machine.timer().next_interrupt());
    if (ended) break;
    if (p.subtick != 0) continue;
    write_tick(out, music, tick++, played);
  }
  machine.trace().set_observer(nullptr);
  stop_playing(music);
  if (platform::caught_signal() != 0)
    return platform::stopped_by_signal(platform::caught_signal());  // the file, dropped, is removed
  if (!out.commit()) {
    platform::console::error(out.error());
    return 1;
  }
  return 0;
}

}  // namespace tools
