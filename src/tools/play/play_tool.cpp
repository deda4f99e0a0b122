// vostrel play --info FILE...: the module's head as the player reads it and the song's
// length as it plays, as a table or as JSON; and the checks every play command makes.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/devices/gf1_card.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/pc.h"
#include "player/control/player.h"
#include "player/engine/player_state.h"
#include "player/loader/module_format.h"
#include "tools/play/card_layout.h"
#include "tools/play/play_effects.h"
#include "tools/play/play_module.h"
#include "tools/play/play_sfx.h"
#include "tools/play/play_walk.h"
#include "tools/tools.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

std::string printable_name(const std::array<char, player::kSampleNameBytes>& raw) {
  std::string name;
  for (const char c : raw) {
    if (c == '\0') break;
    name += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The song's title: the head's first 20 bytes.
std::string title() {
  std::array<char, player::kSampleNameBytes> raw{};
  std::copy_n(player::player.header_buffer.begin(), 20, raw.begin());
  return printable_name(raw);
}

int finetune_value(std::uint8_t nibble) { return nibble < 8 ? nibble : nibble - 16; }

struct Foreign {
  std::size_t offset;
  std::string_view magic;
  const char* what;
};

// Other formats a module file is often confused with, by the bytes they start with.
constexpr std::array kForeign{
    Foreign{0, "Extended Module: ", "a FastTracker 2 module (XM)"},
    Foreign{44, "SCRM", "a Scream Tracker 3 module (S3M)"},
    Foreign{0, "IMPM", "an Impulse Tracker module (IT)"},
    Foreign{0, "MTM", "a MultiTracker module (MTM)"},
    Foreign{0, "MThd", "a MIDI file"},
    Foreign{0, "RIFF", "a RIFF file (WAV or AVI)"},
    Foreign{0, "fLaC", "a FLAC file"},
    Foreign{0, "OggS", "an Ogg file"},
    Foreign{0, "ID3", "an MP3 file"},
    Foreign{0, "\x89PNG", "a PNG picture"},
    Foreign{0, "PK\x03\x04", "a ZIP archive"},
    Foreign{0, "\x1F\x8B", "a gzip archive"},
};

// Signatures of module forms with more channels or patterns than this player knows.
bool unknown_signature(std::string_view sig) {
  if (sig == "M!K!" || sig == "FLT8" || sig == "CD81" || sig == "OKTA") return true;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digit(sig[0]) && sig.substr(1) == "CHN") return sig[0] != '6' && sig[0] != '8';
  if (digit(sig[0]) && digit(sig[1]) && (sig.substr(2) == "CH" || sig.substr(2) == "CN")) return true;
  return sig.substr(0, 3) == "TDZ" && digit(sig[3]);
}

// Why the file cannot even be looked at, or is plainly something else; empty otherwise.
std::string file_problem(const std::string& file) {
  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  if (fs::is_directory(st)) return "is a folder, not a module";
  // Before the missing file: a loop of links or a link to nothing is there, yet no file.
  if (std::string why = platform::not_a_regular_file(file); !why.empty()) return why;
  if (!fs::exists(st)) return "cannot open: no such file";
  // The player's file service counts in 32 bits; a larger file would look empty to it.
  if (const auto bytes = fs::file_size(file, ec); !ec && bytes > 0xFFFF'FFFFu)
    return "not a module: " + std::to_string(bytes) + " bytes, more than the 4294967295 a file the player reads can hold";
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::string("cannot read: ") + std::strerror(errno);
  std::array<char, player::kHead31Bytes> head{};
  in.read(head.data(), head.size());
  const auto got = static_cast<std::size_t>(in.gcount());
  const std::string_view bytes(head.data(), got);
  for (const Foreign& f : kForeign) {
    if (bytes.size() >= f.offset + f.magic.size() && bytes.substr(f.offset, f.magic.size()) == f.magic)
      return std::string("not a module this player plays: it is ") + f.what;
  }
  if (got >= player::kHead31Bytes) {
    const std::string_view sig = bytes.substr(player::kSignatureOffset, 4);
    if (unknown_signature(sig))
      return "not a module this player plays: its signature \"" + std::string(sig) +
             "\" names a form with other channels or patterns than 4, 6 or 8 channels and 64 patterns";
  }
  return {};
}

std::string dos_reason(std::uint16_t error) {
  switch (error) {
    case 2:
      return "no such file";
    case 3:
      return "no such folder";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    default:
      return "DOS error " + std::to_string(error);
  }
}

std::string duration_text(platform::Nanos length) {
  const auto ms = static_cast<long long>(length / 1'000'000);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld (%.3f s)", ms / 60000, ms / 1000 % 60, ms % 1000,
                static_cast<double>(length) / 1e9);
  return buf;
}

struct SampleRow {
  int number;
  std::string name;
  std::uint32_t length, loop_start, loop_length, volume;
  int finetune;
  std::string note;
};

std::vector<SampleRow> sample_rows(const ModuleHead& m) {
  const int samples = m.has31 ? player::kMaxSamples : player::kSamples15;
  std::vector<SampleRow> rows;
  for (int k = 0; k < samples; ++k) {
    const auto h = player::read_sample_header(k);
    const auto s = player::settle_sample(h, m.has31);
    std::string note;
    if (!s.loaded && h.length_words != 0) note = "too short, not loaded";
    if (s.file_bytes > s.length && s.loaded) note = "cut from " + std::to_string(s.file_bytes) + " bytes";
    rows.push_back(SampleRow{k + 1, printable_name(h.name), s.length, s.loop_start, s.loop_length, h.volume,
                             finetune_value(h.finetune), note});
  }
  return rows;
}

// What the head says; the order list and the song data as the player keeps them.
struct SongFacts {
  std::string form, signature;
  unsigned file_song_length = 0;
};

SongFacts song_facts(const ModuleHead& m) {
  const auto& p = player::player;
  SongFacts f;
  const std::size_t song_data = m.has31 ? player::kSongData31Offset : player::kSongData15Offset;
  f.file_song_length = p.header_buffer[song_data];
  if (m.has31) {
    f.form = "31 samples";
    f.signature.assign(reinterpret_cast<const char*>(p.header_buffer.data() + player::kSignatureOffset), 4);
  } else {
    f.form = "15 samples";
  }
  return f;
}

// What the two effect sets make of the song: the effects the show's player leaves out and
// the length with every effect played.
struct EffectFacts {
  std::vector<LeftOutEffect> left_out;
  platform::Nanos length_all = -1;
};

void print_table(const std::string& file, const ModuleHead& m, platform::Nanos length, const EffectFacts& e) {
  const auto& p = player::player;
  const SongFacts f = song_facts(m);
  std::printf("file            %s\n", file.c_str());
  std::printf("title           %s\n", title().c_str());
  if (m.has31)
    std::printf("form            31 samples, signature \"%s\"\n", f.signature.c_str());
  else
    std::printf("form            15 samples, no signature\n");
  std::printf("channels        %u\n", p.channel_count);
  std::printf("master volume   %u\n", p.master_volume);
  if (f.file_song_length != p.song_length)
    std::printf("song length     %u (the file says %u)\n", p.song_length, f.file_song_length);
  else
    std::printf("song length     %u\n", p.song_length);
  std::printf("restart         %u%s\n", p.restart_pos, p.restart_pos >= 120 ? " (from the start)" : "");
  std::printf("orders         ");
  for (int i = 0; i < p.song_length; ++i) std::printf(" %u", p.orders[static_cast<std::size_t>(i)]);
  std::printf("\npatterns        %u\n", m.pattern_count);
  if (length >= 0) std::printf("duration        %s\n", duration_text(length).c_str());
  if (e.length_all >= 0) std::printf("duration (all)  %s  with --effects all\n", duration_text(e.length_all).c_str());
  const std::string played = effect_list(e.left_out, true);
  const std::string neither = effect_list(e.left_out, false);
  if (played.empty() && neither.empty()) std::printf("left out        none\n");
  if (!played.empty()) std::printf("left out        %s (--effects all plays them)\n", played.c_str());
  if (!neither.empty()) std::printf("never played    %s\n", neither.c_str());

  std::printf("\n  #  %-22s  %6s  %10s  %11s  %6s  %8s\n", "name", "length", "loop start", "loop length", "volume",
              "finetune");
  for (const SampleRow& r : sample_rows(m)) {
    const std::string note = r.note.empty() ? "" : "  (" + r.note + ")";
    std::printf(" %2d  %-22s  %6u  %10u  %11u  %6u  %8d%s\n", r.number, r.name.c_str(), r.length, r.loop_start,
                r.loop_length, r.volume, r.finetune, note.c_str());
  }
  const std::uint32_t present = m.file_bytes - m.head_bytes - m.pattern_bytes;
  if (present < m.sample_bytes)
    std::printf("\nsample data     %u of %u bytes in the file; the rest is missing\n", present, m.sample_bytes);
  // The loader does not know the card's size: samples past its end wrap over the first.
  const auto layout = module_card_layout(file);
  const auto overlaps = card_overlaps(layout, platform::kGf1MemoryBytes);
  if (!overlaps.empty())
    std::printf("\ncard memory     %u bytes needed, %u on the card: %s\n",
                static_cast<unsigned>(layout.back().address + layout.back().bytes),
                static_cast<unsigned>(platform::kGf1MemoryBytes), describe_overlaps(overlaps).c_str());
}

void print_json(const std::string& file, const ModuleHead& m, platform::Nanos length, const EffectFacts& e) {
  const auto& p = player::player;
  const SongFacts f = song_facts(m);
  nlohmann::ordered_json j;
  j["file"] = file;
  j["title"] = title();
  j["samples_in_form"] = m.has31 ? 31 : 15;
  j["signature"] = m.has31 ? nlohmann::ordered_json(f.signature) : nlohmann::ordered_json(nullptr);
  j["channels"] = p.channel_count;
  j["master_volume"] = p.master_volume;
  j["song_length"] = p.song_length;
  j["song_length_in_file"] = f.file_song_length;
  j["restart"] = p.restart_pos;
  std::vector<unsigned> orders(p.orders.begin(), p.orders.begin() + p.song_length);
  j["orders"] = orders;
  j["patterns"] = m.pattern_count;
  j["duration_ms"] = static_cast<double>(length) / 1e6;
  j["duration_all_ms"] = static_cast<double>(e.length_all) / 1e6;
  auto& left_out = j["effects_left_out"] = nlohmann::ordered_json::array();
  for (const LeftOutEffect& l : e.left_out)
    left_out.push_back({{"effect", l.code}, {"name", l.name}, {"played_by_all", l.played_by_all}});
  auto& samples = j["samples"] = nlohmann::ordered_json::array();
  for (const SampleRow& r : sample_rows(m)) {
    nlohmann::ordered_json s;
    s["number"] = r.number;
    s["name"] = r.name;
    s["length"] = r.length;
    s["loop_start"] = r.loop_start;
    s["loop_length"] = r.loop_length;
    s["volume"] = r.volume;
    s["finetune"] = r.finetune;
    if (!r.note.empty()) s["note"] = r.note;
    samples.push_back(s);
  }
  j["sample_bytes"] = m.sample_bytes;
  j["sample_bytes_in_file"] = std::min(m.sample_bytes, m.file_bytes - m.head_bytes - m.pattern_bytes);
  auto& overlaps = j["card_overlaps"] = nlohmann::ordered_json::array();
  for (const CardOverlap& o : card_overlaps(module_card_layout(file), platform::kGf1MemoryBytes))
    overlaps.push_back({{"sample", o.sample}, {"over", o.over}});
  std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

}  // namespace

std::string module_title() { return title(); }

std::string read_head(const std::string& file, ModuleHead& m, bool allow_cut) {
  const auto problem = [&file](const std::string& why) { return file + ": " + why; };
  if (std::string why = file_problem(file); !why.empty()) return problem(why);
  auto& p = player::player;
  const auto opened = pc::file_open(file, pc::OpenMode::Read);
  if (!opened.ok()) return problem("cannot open: " + dos_reason(static_cast<std::uint16_t>(opened.error)));
  p.file_handle = opened.value;
  m.file_bytes = pc::file_size(p.file_handle).value;
  m.pattern_count = player::read_module_head();
  pc::file_close(p.file_handle);

  // The player plays whatever it finds, but a file that cannot hold its head and its
  // patterns is nothing it could play: its song would be made of bytes that are not there.
  m.has31 = p.has_31_samples != 0;
  m.head_bytes = m.has31 ? player::kHead31Bytes : player::kHead15Bytes;
  if (m.file_bytes < m.head_bytes)
    return problem("not a module: " + std::to_string(m.file_bytes) + " bytes, shorter than a " +
                   std::to_string(m.head_bytes) + "-byte module head");
  m.pattern_bytes = player::module_pattern_bytes(m.pattern_count, p.channel_count);
  if (m.file_bytes - m.head_bytes < m.pattern_bytes)
    return problem("not a module: its order list asks for " + std::to_string(m.pattern_count) + " patterns (" +
                   std::to_string(m.pattern_bytes) + " bytes), the file holds " +
                   std::to_string(m.file_bytes - m.head_bytes) + " after its head");
  m.sample_bytes = 0;
  const int samples = m.has31 ? player::kMaxSamples : player::kSamples15;
  for (int k = 0; k < samples; ++k)
    m.sample_bytes += player::settle_sample(player::read_sample_header(k), m.has31).file_bytes;
  const std::uint32_t present = m.file_bytes - m.head_bytes - m.pattern_bytes;
  if (!allow_cut && present < m.sample_bytes)
    return problem("truncated: its samples need " + std::to_string(m.sample_bytes) + " bytes, the file holds " +
                   std::to_string(present));
  return {};
}

std::string load_for_playing(const std::string& file, bool allow_cut, const SfxSound* sfx) {
  player::reset_player_state();
  ModuleHead head;
  if (std::string why = read_head(file, head, allow_cut); !why.empty()) return why;
  player::player_unit_init();
  player::player_init();
  if (sfx != nullptr) register_sfx(*sfx);
  player::player_load(file);
  if (!player::player_control.module_loaded)
    return file + ": did not load (error " + std::to_string(player::player.error_code) + ")";
  return {};
}

void stop_playing() {
  player::player_stop();
  player::player_init();
}

namespace {
// Where a pattern loop went back to, and where every channel's loop stands.
std::string loop_state(unsigned order, unsigned row) {
  std::string s{static_cast<char>(order), static_cast<char>(row)};
  for (const player::ChannelExtras& e : player::effect_mode.channels) {
    s += static_cast<char>(e.loop_row);
    s += static_cast<char>(e.loop_count);
  }
  return s;
}
}  // namespace

SongEnd::SongEnd(int loops) : loops_left_(loops), loop_jumps_seen_(player::effect_mode.loop_jumps) {}

bool SongEnd::on_row(unsigned order, unsigned row) {
  const auto index = [](unsigned o, unsigned r) {
    return (o % player::kOrderEntries) * player::kRowsInPattern + r % player::kRowsInPattern;
  };
  if (player::effect_mode.loop_jumps != loop_jumps_seen_) {
    loop_jumps_seen_ = player::effect_mode.loop_jumps;
    // Back within the pattern: the rows from the loop's start to the row that sent it back.
    if (order == last_order_ && loop_states_.insert(loop_state(order, row)).second) {
      for (unsigned r = row; r <= last_row_ && r < player::kRowsInPattern; ++r) played_.reset(index(order, r));
    }
  }
  last_order_ = order;
  last_row_ = row;
  const std::size_t at = index(order, row);
  if (!played_.test(at)) {
    played_.set(at);
    return false;
  }
  if (loops_left_ <= 0) return true;
  --loops_left_;
  loop_states_.clear();
  played_.reset();
  played_.set(at);
  return false;
}

std::string song_name(const std::string& file) { return fs::path(file).stem().string(); }

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

bool seconds_in_range(double seconds) {
  if (seconds >= 0.0 && seconds <= kLongestSeconds) return true;
  platform::console::error("--seconds wants a number above 0 and at most " + number_text(kLongestSeconds) +
                           " seconds (a day), not '" + number_text(seconds) + "'");
  return false;
}

int play_info(const std::vector<std::string>& files, bool json) {
  int code = 0;
  for (const std::string& file : files) {
    platform::Machine machine;
    const platform::MachineScope scope(machine);
    player::reset_player_state();
    ModuleHead head;
    if (std::string why = read_head(file, head, true); !why.empty()) {
      platform::console::error(why);
      code = 1;
      continue;
    }
    // The length comes from a playing of the song; the load reads the same head again.
    platform::Nanos length = -1;
    EffectFacts effects;
    if (load_for_playing(file, true).empty()) {
      effects.left_out = effects_left_out();
      length = walk_song(machine, WalkRule{}, nullptr).length;
    }
    {
      platform::Machine all_machine;
      const platform::MachineScope all_scope(all_machine);
      WalkRule all;
      all.effects = player::EffectSet::all;
      if (load_for_playing(file, true).empty()) effects.length_all = walk_song(all_machine, all, nullptr).length;
    }
    if (json)
      print_json(file, head, length, effects);
    else
      print_table(file, head, length, effects);
    std::fflush(stdout);
  }
  return code;
}

}  // namespace tools
