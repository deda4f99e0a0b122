// vostrel_peer_compare: a second opinion on the full effect set. Plays a module with
// libxmp in ProTracker mode, frame by frame, beside `vostrel play --trace --effects all`,
// and says tick by tick how often the two agree on each channel's pitch, volume, sample,
// the song's position and where in the sample each note starts; and how long each plays.
// A development tool, built with the tests; the program never links libxmp.
//
//   vostrel_peer_compare [--vostrel EXE] [--diffs N] [--json] MODULE...
//   vostrel_peer_compare --write-rules DIR     the rule modules (rule_modules.h) into DIR
//
// README.md beside this file lists what libxmp does otherwise than ProTracker and how the
// comparison allows for it.

#include <xmp.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "peers/rule_modules.h"
#include "player/state/tables.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaxChannels = 8;
constexpr double kPalHalfClock = 3'546'894.6;  // Paula's clock over 2: sample steps a second at period 1
constexpr int kXmpRate = 44'100;
constexpr long kMostFrames = 10'000'000;  // a day at the fastest tempo
constexpr int kTriggerNote = 2;           // the trace's trigger for a note started on this tick
constexpr int kLoudest = 63;
constexpr std::size_t kRestartOffset = 951;  // of a 31-sample module
constexpr char kProTrackerRestart = 127;
constexpr int kNoInstrument = 255;
// vostrel's length counts from the player's start, and its first tick comes one tick of the
// starting tempo (125 beats a minute) later; libxmp's frames start at once.
constexpr double kLeadInMs = 2500.0 / 125;  // the card's table has 64 steps: 63 and 64 are alike

// One channel's state after a tick, as either player reports it.
struct Voice {
  int period = 0;             // the pitch heard, as a period
  int freq = -1;              // vostrel: the card's frequency control for it
  double xmp_period = 0;      // libxmp: its period, in fractions
  int volume = 0;             // 0..64
  int sample = 0;             // sounding, 1-based, 0 none
  bool note = false;          // a note started on this tick
  bool ended = false;         // libxmp: played to its sample's end, silent (its volume then reads 0)
  bool full = false;          // libxmp: its sample's own volume is 64
  bool blurred = false;       // libxmp: its loop is too short for a restart to show
  long start = 0;             // where in the sample it started, in bytes
  int effect = 0, param = 0;  // vostrel only
};

struct Tick {
  int order = 0, row = 0;
  double ms = 0;  // this tick's length (libxmp only)
  std::array<Voice, kMaxChannels> voices{};
};

struct Trace {
  std::vector<Tick> ticks;
  int channels = 0;
  double playback_ms = 0;  // libxmp: summed over its frames
  double estimate_ms = 0;  // libxmp's own estimate
};

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// vostrel's trace of the whole song under the full set.
bool vostrel_trace(const std::string& exe, const std::string& module, Trace& out, std::string& why) {
  const fs::path tsv = fs::temp_directory_path() / ("peer_compare_" + std::to_string(::getpid()) + ".tsv");
  const std::string cmd =
      quoted(exe) + " play " + quoted(module) + " --effects all --trace " + quoted(tsv.string()) + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    why = "vostrel could not trace it";
    return false;
  }
  std::ifstream in(tsv);
  std::string line;
  std::getline(in, line);
  std::map<std::string, int> col;
  {
    std::istringstream h(line);
    int i = 0;
    for (std::string name; std::getline(h, name, '\t');) col[name] = i++;
  }
  for (const char* need : {"tick", "channel", "sounding_sample", "freq_ctl", "volume", "trigger", "sample_offset",
                           "effect", "effect_param", "played_order", "played_row"}) {
    if (col.count(need) == 0) {
      why = std::string("the trace has no column ") + need;
      return false;
    }
  }
  // The card's frequency for each period, to read the pitch heard back as a period.
  player::FrequencyRow freq{};
  player::build_frequency_table(freq);
  std::map<int, int> period_of;
  for (int p = player::kFrequencyTableSize - 1; p >= player::kLowestTabledPeriod; --p) period_of[freq[p]] = p;
  while (std::getline(in, line)) {
    std::vector<long> v;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) v.push_back(std::strtol(cell.c_str(), nullptr, 10));
    if (v.size() < col.size()) continue;
    const auto at = [&](const char* name) { return v[static_cast<std::size_t>(col[name])]; };
    const auto tick = static_cast<std::size_t>(at("tick"));
    const int c = static_cast<int>(at("channel"));
    if (c < 0 || c >= kMaxChannels) continue;
    if (out.ticks.size() <= tick) out.ticks.resize(tick + 1);
    Tick& t = out.ticks[tick];
    t.order = static_cast<int>(at("played_order"));
    t.row = static_cast<int>(at("played_row"));
    Voice& voice = t.voices[static_cast<std::size_t>(c)];
    const auto f = static_cast<int>(at("freq_ctl"));
    const auto found = period_of.find(f);
    voice.period = f == 0 || found == period_of.end() ? 0 : found->second;
    voice.freq = f;
    voice.volume = static_cast<int>(at("volume"));
    voice.sample = static_cast<int>(at("sounding_sample"));
    voice.note = at("trigger") == kTriggerNote;
    voice.start = at("sample_offset");
    voice.effect = static_cast<int>(at("effect"));
    voice.param = static_cast<int>(at("effect_param"));
    out.channels = std::max(out.channels, c + 1);
  }
  fs::remove(tsv);
  return true;
}

// libxmp gives a voice's position as a frame starts. Whether one at `from` that played a
// frame of `ms` at `period` is now at `pos` (within a few bytes, round its loop): if not,
// a note started. Inside a loop shorter than four frames' steps a restart cannot be told
// from the loop's own jumps, and a voice that reached its loop's end may stand at its start.
bool continues(const xmp_sample& smp, long from, double period, double ms, long pos) {
  if (period <= 0) return pos == from;
  const double steps = kPalHalfClock / period * ms / 1000.0;
  const double tol = 2.0 + steps * 0.005;
  double next = static_cast<double>(from) + steps;
  const bool looped = (smp.flg & XMP_SAMPLE_LOOP) != 0 && smp.lpe > smp.lps;
  if (looped && pos >= smp.lps && pos < smp.lpe && smp.lpe - smp.lps < 4 * steps) return true;
  const auto near = [&](double at) { return std::fabs(static_cast<double>(pos) - at) <= tol; };
  if (near(next)) return true;
  if (!looped || next < smp.lpe - tol) return false;
  return pos == smp.lps ||
         near(smp.lps + std::fmod(std::max(0.0, next - smp.lpe), static_cast<double>(smp.lpe - smp.lps)));
}

// libxmp's playing of the song, one frame at a time, to its first return to the start.
bool xmp_trace(const std::string& module, Trace& out, std::string& why) {
  std::ifstream file(module, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // libxmp takes a 31-sample module whose restart byte is 0 for Noisetracker's and drops the
  // effects Noisetracker lacks; ProTracker writes 127 there, and both restart from the start.
  if (bytes.size() > kRestartOffset && bytes[kRestartOffset] == 0) bytes[kRestartOffset] = kProTrackerRestart;
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())) != 0) {
    xmp_free_context(ctx);
    why = "libxmp could not load it";
    return false;
  }
  xmp_module_info info{};
  xmp_get_module_info(ctx, &info);
  out.channels = std::min(info.mod->chn, kMaxChannels);
  xmp_start_player(ctx, kXmpRate, 0);
  xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);
  xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
  // Where each voice was as the last frame started, and at what period and for how long it
  // played then.
  std::array<long, kMaxChannels> last_pos{};
  std::array<double, kMaxChannels> last_period{};
  std::array<int, kMaxChannels> last_sample{};
  double last_ms = 0;
  xmp_frame_info fi{};
  for (long n = 0; n < kMostFrames; ++n) {
    if (xmp_play_frame(ctx) != 0) break;
    xmp_get_frame_info(ctx, &fi);
    if (fi.loop_count > 0) break;
    if (n == 0) out.estimate_ms = fi.total_time;
    Tick t;
    t.order = fi.pos;
    t.row = fi.row;
    t.ms = 2500.0 / fi.bpm;
    for (int c = 0; c < out.channels; ++c) {
      const xmp_channel_info& ci = fi.channel_info[c];
      const auto i = static_cast<std::size_t>(c);
      Voice& v = t.voices[i];
      v.xmp_period = ci.period / 4096.0;
      v.period = static_cast<int>(std::lround(v.xmp_period));
      v.volume = ci.volume;
      v.sample = ci.instrument != kNoInstrument && ci.sample < info.mod->smp ? ci.sample + 1 : 0;
      const auto pos = static_cast<long>(ci.position);
      if (v.sample != 0) {
        const xmp_sample& smp = info.mod->xxs[v.sample - 1];
        v.ended = (smp.flg & XMP_SAMPLE_LOOP) == 0 && pos >= smp.len;
        if (ci.instrument < info.mod->ins && info.mod->xxi[ci.instrument].nsm > 0)
          v.full = info.mod->xxi[ci.instrument].sub[0].vol >= 64;
        const bool frozen = pos == last_pos[i] && last_sample[i] == v.sample;
        v.blurred = (smp.flg & XMP_SAMPLE_LOOP) != 0 && v.xmp_period > 0 &&
                    smp.lpe - smp.lps < 4 * kPalHalfClock / v.xmp_period * t.ms / 1000.0;
        const bool went_on = last_sample[i] == v.sample && (continues(smp, last_pos[i], last_period[i], last_ms, pos) ||
                                                            continues(smp, last_pos[i], v.xmp_period, last_ms, pos));
        if (!frozen && !v.ended && !went_on) {
          v.note = true;
          v.start = pos;
        }
      }
      last_pos[i] = pos;
      last_period[i] = v.xmp_period;
      last_sample[i] = v.sample;
    }
    last_ms = t.ms;
    out.playback_ms += t.ms;
    out.ticks.push_back(t);
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return true;
}

// vostrel's card frequency is that of libxmp's period, which may fall between two whole ones.
bool same_pitch(const player::FrequencyRow& freq, const Voice& ours, const Voice& theirs) {
  const auto of = [&](double p) {
    const auto whole = static_cast<std::size_t>(p);
    return whole < freq.size() ? static_cast<int>(freq[whole]) : 0;
  };
  if (theirs.xmp_period <= 0) return ours.freq == 0;
  return ours.freq == of(std::floor(theirs.xmp_period)) || ours.freq == of(std::ceil(theirs.xmp_period));
}

// libxmp works a note's period out from its pitch rather than reading ProTracker's table,
// whose values are rounded by hand: they differ by up to a period and a bit.
constexpr double kTableRounding = 1.5;

bool near_pitch(const player::FrequencyRow& freq, const Voice& ours, const Voice& theirs) {
  if (theirs.xmp_period <= 0 || ours.freq <= 0) return false;
  for (int p = player::kLowestTabledPeriod; p < player::kFrequencyTableSize; ++p) {
    if (freq[static_cast<std::size_t>(p)] == ours.freq &&
        std::fabs(static_cast<double>(p) - theirs.xmp_period) <= kTableRounding)
      return true;
  }
  return false;
}

struct Field {
  explicit Field(const char* n) : name(n) {}
  const char* name;
  long agree = 0, allowed = 0, total = 0;
  std::vector<std::string> diffs;
  std::map<std::string, long> by_effect;  // the differences, by the effect on vostrel's row
};

void count(Field& f, bool agree, bool allowed, int shown, const std::string& where, const std::string& effect) {
  ++f.total;
  if (agree) {
    ++f.agree;
    return;
  }
  if (allowed) {
    ++f.allowed;
    return;
  }
  ++f.by_effect[effect];
  if (static_cast<int>(f.diffs.size()) < shown) f.diffs.push_back(where + " [" + effect + "]");
}

// The effect as trackers write it ("0xy", "E9x", "Cxx"); a row without one names the last
// effect the channel had, as what it left behind shows on the rows after it.
std::string effect_name(int effect, int param) {
  static const char* const kNames[16] = {"0xy", "1xx", "2xx", "3xx", "4xy", "5xy", "6xy", "7xy",
                                         "8xx", "9xx", "Axy", "Bxx", "Cxx", "Dxx", "E",   "Fxx"};
  if (effect == 0 && param == 0) return "";
  if (effect == 0xE) {
    const char hex[] = "0123456789ABCDEF";
    return std::string("E") + hex[(param >> 4) & 0xF] + "x";
  }
  return kNames[effect & 0xF];
}

std::string percent(long part, long whole) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f",
                whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

struct Options {
  std::string vostrel = "vostrel";
  int diffs = 0;
  bool json = false;
  std::vector<std::string> modules;
};

double vostrel_duration(const std::string& exe, const std::string& module) {
  const std::string cmd = quoted(exe) + " play --info --json --effects all " + quoted(module) + " 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  pclose(p);
  const auto j = nlohmann::json::parse(text, nullptr, false);
  return j.is_object() && j.contains("duration_ms") ? j["duration_ms"].get<double>() : -1;
}

// openmpt123's length of the first subsong, to the ms; -1 without it.
double openmpt_duration(const std::string& module) {
  const std::string cmd = "openmpt123 --info --subsong 0 " + quoted(module) + " 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  double ms = -1;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    int minutes = 0;
    double seconds = 0;
    if (std::sscanf(line, "Duration...: %d:%lf", &minutes, &seconds) == 2) ms = (minutes * 60 + seconds) * 1000.0;
  }
  pclose(p);
  return ms;
}

int compare(const Options& o, const std::string& module) {
  Trace ours, theirs;
  std::string why;
  if (!vostrel_trace(o.vostrel, module, ours, why) || !xmp_trace(module, theirs, why)) {
    std::fprintf(stderr, "%s: %s\n", module.c_str(), why.c_str());
    return 1;
  }
  std::array<Field, 5> fields{Field{"pitch"}, Field{"volume"}, Field{"sample"}, Field{"position"}, Field{"note start"}};
  auto& [pitch, volume, sample, position, start] = fields;
  const std::size_t n = std::min(ours.ticks.size(), theirs.ticks.size());
  const int channels = std::min(ours.channels, theirs.channels);
  std::array<int, kMaxChannels> vibrato_wave{};
  std::array<std::string, kMaxChannels> last_effect{};
  std::array<bool, kMaxChannels> one_lower{};
  std::array<bool, kMaxChannels> kept_old{};
  player::FrequencyRow freq{};
  player::build_frequency_table(freq);
  for (std::size_t k = 0; k < n; ++k) {
    const Tick& a = ours.ticks[k];
    const Tick& b = theirs.ticks[k];
    char where[96];
    std::snprintf(where, sizeof where, "tick %zu, order %d row %d", k, a.order, a.row);
    count(position, a.order == b.order && a.row == b.row, false, o.diffs,
          std::string(where) + ": xmp at order " + std::to_string(b.order) + " row " + std::to_string(b.row), "");
    for (int c = 0; c < channels; ++c) {
      const Voice& x = a.voices[static_cast<std::size_t>(c)];
      const Voice& y = b.voices[static_cast<std::size_t>(c)];
      int& wave = vibrato_wave[static_cast<std::size_t>(c)];
      if (x.effect == 0xE && (x.param >> 4) == 0x4) wave = x.param & 3;
      const std::string at = std::string(where) + " ch " + std::to_string(c) + ": ";
      std::string& last = last_effect[static_cast<std::size_t>(c)];
      std::string effect = effect_name(x.effect, x.param);
      if (!effect.empty()) last = effect;
      if (effect.empty()) effect = last.empty() ? "none" : "none, after " + last;
      if (x.sample == 0 && y.sample == 0) continue;    // nothing has played on it yet
      if (x.freq == 0 && y.xmp_period <= 0) continue;  // no pitch, so no sound in either
      const bool vibrating = x.effect == 0x4 || x.effect == 0x6;
      // libxmp's ramp vibrato runs the other way. A voice past its sample's end is silent
      // whatever its pitch or volume.
      if (!y.ended)
        count(pitch, same_pitch(freq, x, y), (vibrating && wave == 1) || near_pitch(freq, x, y), o.diffs,
              at + std::to_string(x.period) + " against " + std::to_string(y.period), effect);
      // A voice past its sample's end is silent whatever its volume.
      // The full set's loudest is 63: a slide down from 64 runs a step below libxmp's until
      // the two meet again.
      bool& lower = one_lower[static_cast<std::size_t>(c)];
      if ((y.volume > kLoudest && x.volume == kLoudest) || (y.note && y.full)) lower = true;
      if (x.volume == y.volume || y.volume == 0) lower = false;
      if (!y.ended)
        count(volume, std::min(x.volume, kLoudest) == std::min(y.volume, kLoudest), lower && x.volume + 1 == y.volume,
              o.diffs, at + std::to_string(x.volume) + " against " + std::to_string(y.volume), effect);
      // libxmp keeps the old sample under tone portamento with a new sample number, until
      // the next note.
      bool& kept = kept_old[static_cast<std::size_t>(c)];
      if (x.note || y.note) kept = false;
      if ((x.effect == 0x3 || x.effect == 0x5) && x.sample != y.sample) kept = true;
      count(sample, x.sample == y.sample, kept, o.diffs,
            at + std::to_string(x.sample) + " against " + std::to_string(y.sample), effect);
      // On a loop shorter than a few frames' steps libxmp's restarts do not show.
      if ((x.note || y.note) && !(x.note && !y.note && y.blurred)) {
        // libxmp's position is known after the frame: the start is measured within a few bytes.
        const bool same = x.note && y.note && std::labs(x.start - y.start) <= 4;
        count(start, same, false, o.diffs,
              at + (x.note ? "starts at " + std::to_string(x.start) : std::string("no start")) + " against " +
                  (y.note ? "starts at " + std::to_string(y.start) : std::string("no start")),
              effect);
      }
    }
  }
  const double ours_ms = vostrel_duration(o.vostrel, module);
  const double openmpt_ms = openmpt_duration(module);
  if (o.json) {
    nlohmann::ordered_json j;
    j["module"] = module;
    j["ticks"] = {{"vostrel", ours.ticks.size()}, {"libxmp", theirs.ticks.size()}};
    for (const Field& f : fields) {
      j["agreement"][f.name] = {{"percent", std::stod(percent(f.agree, f.total))},
                                {"allowed_percent", std::stod(percent(f.allowed, f.total))},
                                {"compared", f.total},
                                {"differences_by_effect", f.by_effect}};
    }
    j["duration_ms"] = {{"vostrel", ours_ms},
                        {"vostrel_from_first_tick", ours_ms - kLeadInMs},
                        {"libxmp_playback", theirs.playback_ms},
                        {"libxmp_estimate", theirs.estimate_ms},
                        {"openmpt123", openmpt_ms}};
    std::printf("%s\n", j.dump().c_str());
  } else {
    std::printf("%s\n  ticks      vostrel %zu, libxmp %zu\n", module.c_str(), ours.ticks.size(), theirs.ticks.size());
    for (const Field& f : fields) {
      std::printf("  %-10s %6s %%  (%s %% allowed, of %ld)\n", f.name, percent(f.agree, f.total).c_str(),
                  percent(f.allowed, f.total).c_str(), f.total);
      std::string by;
      for (const auto& [effect, times] : f.by_effect)
        by += (by.empty() ? "" : ", ") + std::to_string(times) + " " + effect;
      if (!by.empty()) std::printf("      differ under: %s\n", by.c_str());
      for (const std::string& d : f.diffs) std::printf("      %s\n", d.c_str());
    }
    std::printf(
        "  duration   vostrel %.3f ms (%.3f from its first tick), libxmp playback %.3f ms (its estimate %.0f ms), "
        "openmpt123 %.0f ms\n",
        ours_ms, ours_ms - kLeadInMs, theirs.playback_ms, theirs.estimate_ms, openmpt_ms);
  }
  return 0;
}

}  // namespace

// Each rule module as DIR/NAME.mod, with the rule it shows on standard output.
int write_rules(const std::string& dir) {
  for (const peers::RuleModule& r : peers::rule_modules()) {
    const std::vector<std::uint8_t> bytes = test::build_module(r.module);
    const fs::path path = fs::path(dir) / (r.name + ".mod");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
    std::printf("%s\t%s\n", path.c_str(), r.rule.c_str());
  }
  return 0;
}

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--write-rules" && i + 1 < argc) return write_rules(argv[i + 1]);
    if (a == "--vostrel" && i + 1 < argc) {
      o.vostrel = argv[++i];
    } else if (a == "--diffs" && i + 1 < argc) {
      o.diffs = std::atoi(argv[++i]);
    } else if (a == "--json") {
      o.json = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr,
                   "usage: vostrel_peer_compare [--vostrel EXE] [--diffs N] [--json] MODULE... | --write-rules DIR\n");
      return 2;
    } else {
      o.modules.push_back(a);
    }
  }
  if (o.modules.empty()) {
    std::fprintf(stderr,
                 "usage: vostrel_peer_compare [--vostrel EXE] [--diffs N] [--json] MODULE... | --write-rules DIR\n");
    return 2;
  }
  int code = 0;
  for (const std::string& m : o.modules) code = std::max(code, compare(o, m));
  return code;
}
