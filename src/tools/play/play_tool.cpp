// vostrel play --info FILE...: the module's head as the player reads it and the song's
// length as it plays, as a table or as JSON; and the checks every play command makes.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/devices/gf1_card.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "player/control/player.h"
#include "player/loader/module.h"
#include "tools/play/card_layout.h"
#include "tools/play/play_effects.h"
#include "tools/play/play_module.h"
#include "tools/play/play_sfx.h"
#include "tools/play/play_walk.h"
#include "tools/play/song_walk.h"
#include "tools/tools.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

std::string printable_name(const std::array<char, player::kSampleNameBytes>& raw) {
  const auto end = std::find(raw.begin(), raw.end(), '\0');
  std::string name = platform::console::printable({raw.data(), static_cast<std::size_t>(end - raw.begin())});
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The song's title: the head's first 20 bytes.
std::string title(const player::HeadBuffer& head) {
  // The array is zero-filled and takes only the title's bytes, so the padding after them ends a
  // title that fills all 20 bytes without a zero of its own.
  std::array<char, player::kSampleNameBytes> raw{};
  std::copy_n(head.begin(), player::kTitleBytes, raw.begin());
  return printable_name(raw);
}

// Reads the header's 4-bit value as two's complement: 0 to 7 stay as they are and 8 to 15 become
// -8 to -1, so 15 gives -1.
int finetune_value(std::uint8_t nibble) { return nibble < 8 ? nibble : nibble - 16; }

// A format is known by magic standing exactly at offset; what completes the refusal sentence that
// foreign_format() builds.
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
  // Indexes sig[0], sig[1] and sig[3] unchecked, so sig must hold four characters;
  // foreign_format() passes exactly kSignatureBytes.
  if (sig == "M!K!" || sig == "FLT8" || sig == "CD81" || sig == "OKTA") return true;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // A single digit before "CHN" is its channel count: "6CHN" and "8CHN" get through and "2CHN"
  // does not. The next line refuses the two-digit forms, such as "12CH" or "16CN".
  if (digit(sig[0]) && sig.substr(1) == "CHN") return sig[0] != '6' && sig[0] != '8';
  if (digit(sig[0]) && digit(sig[1]) && (sig.substr(2) == "CH" || sig.substr(2) == "CN")) return true;
  return sig.substr(0, 3) == "TDZ" && digit(sig[3]);
}

// The most of a file the player could ever read: a 31-sample head, 256 patterns of 8
// channels and 31 samples of 65,535 words.
constexpr std::size_t kLargestModuleBytes =
    player::kHead31Bytes + player::module_pattern_bytes(256, 8) + player::kMaxSamples * std::size_t{2} * 0xFFFF;
// A file larger than this is refused before anything of it is read.
constexpr std::size_t kFarLargerThanAModule = 2 * kLargestModuleBytes;

// Why the file cannot even be looked at; empty, with its bytes (as many as a module can
// use), otherwise.
std::string read_bytes(const std::string& file, std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  if (fs::is_directory(st)) return "is a folder, not a module";
  // Before the missing file: a loop of links or a link to nothing is there, yet no file.
  if (std::string why = platform::not_a_regular_file(file); !why.empty()) return why;
  if (!fs::exists(st)) return "cannot open: no such file";
  // The player's file service counts in 32 bits; a larger file would look empty to it.
  const auto size = fs::file_size(file, ec);
  if (!ec && size > 0xFFFF'FFFFu)
    return "not a module: " + std::to_string(size) +
           " bytes, more than the 4294967295 a file the player reads can hold";
  // Room for a few bytes after a module, not for a file that is plainly something else.
  if (!ec && size > kFarLargerThanAModule)
    return "not a module: " + std::to_string(size) + " bytes, more than twice the " +
           std::to_string(kLargestModuleBytes) + " of the largest module";
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::string("cannot read: ") + std::strerror(errno);
  // As much as the file holds, when it says: a buffer of the largest module costs more to
  // clear than most modules take to read.
  bytes.resize(ec ? kLargestModuleBytes
                  : static_cast<std::size_t>(std::min<std::uintmax_t>(size, kLargestModuleBytes)));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return std::string("cannot read: ") + std::strerror(errno);
  return {};
}

// Why the bytes are plainly something else; empty otherwise.
std::string foreign_format(const std::vector<std::uint8_t>& file) {
  // The view ends with the file or the 31-sample head, whichever comes first. The size test in the
  // loop must precede substr(), which throws when the offset lies past the end.
  const std::string_view bytes(reinterpret_cast<const char*>(file.data()), std::min(file.size(), player::kHead31Bytes));
  for (const Foreign& f : kForeign) {
    if (bytes.size() >= f.offset + f.magic.size() && bytes.substr(f.offset, f.magic.size()) == f.magic)
      return std::string("not a module this player plays: it is ") + f.what;
  }
  // A file shorter than this head may still be a 15-sample module, which has no signature, so it
  // goes on to the parser instead of being refused here.
  if (bytes.size() >= player::kHead31Bytes) {
    const std::string_view sig = bytes.substr(player::kSignatureOffset, player::kSignatureBytes);
    if (unknown_signature(sig))
      return "not a module this player plays: its signature \"" + std::string(sig) +
             "\" names a form with other channels or patterns than 4, 6 or 8 channels and 64 patterns";
  }
  return {};
}

// m:ss.mmm and the seconds, both from the length rounded to the nearest ms, so they agree.
std::string duration_text(platform::Nanos length) {
  // Adding half a millisecond before the division rounds to nearest: 83,456,500,000 ns become
  // 83,457 ms, printed as "1:23.457 (83.457 s)". The caller leaves out negative lengths, which
  // stand for a song that was not played.
  const auto ms = static_cast<long long>((length + 500'000) / 1'000'000);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld (%lld.%03lld s)", ms / 60000, ms / 1000 % 60, ms % 1000, ms / 1000,
                ms % 1000);
  return buf;
}

// One sample as both outputs show it, so that the table and the JSON cannot disagree. An empty
// note means nothing unusual happened to the sample.
struct SampleRow {
  int number;
  std::string name;
  std::uint32_t length, loop_start, loop_length, volume;
  int finetune;
  std::string note;
};

// Length and loop come from the settled values the loader arrived at, while name, volume and
// finetune come straight from the file's header.
std::vector<SampleRow> sample_rows(const player::Module& m) {
  std::vector<SampleRow> rows;
  for (const player::ModuleSample& sample : m.samples) {
    const auto& h = sample.header;
    const auto& s = sample.settled;
    std::string note;
    // The two notes exclude each other, since this one needs a sample that was not loaded and the
    // next one a sample that was. A header length of zero is simply an empty slot and gets no
    // note.
    if (!s.loaded && h.length_words != 0) note = "too short, not loaded";
    if (s.file_bytes > s.length && s.loaded) note = "cut from " + std::to_string(s.file_bytes) + " bytes";
    rows.push_back(SampleRow{sample.number, printable_name(h.name), s.length, s.loop_start, s.loop_length, h.volume,
                             finetune_value(h.finetune), note});
  }
  return rows;
}

// Returns the four bytes raw, unlike title(), and they mean something only in the 31-sample form;
// both callers test has_31_samples first.
std::string signature_of(const player::Module& m) {
  return {reinterpret_cast<const char*>(m.head.data() + player::kSignatureOffset), player::kSignatureBytes};
}

// What the two effect sets make of the song: the effects the show's player leaves out and
// the length under each set; the chosen set's is the one --info gives first.
struct EffectFacts {
  std::vector<LeftOutEffect> left_out;
  player::EffectSet set = kDefaultEffects;
  platform::Nanos length_show = -1;
  platform::Nanos length_all = -1;
  std::string over_show, over_all;  // why a walk stopped before the song's end; empty when it did not
  platform::Nanos length() const { return set == player::EffectSet::all ? length_all : length_show; }
  const std::string& over() const { return set == player::EffectSet::all ? over_all : over_show; }
};

const char* set_name(player::EffectSet set) { return set == player::EffectSet::all ? "all" : "show"; }

// What the file holds of the bytes its sample headers ask for.
std::uint32_t sample_bytes_in_file(const player::Module& m) {
  // The sum is made in 64 bits, and the test below keeps the unsigned subtraction from wrapping.
  // With a 1,084-byte head, 2,048 bytes of patterns and a 5,000-byte file, 1,868 bytes are left,
  // which is the answer if the headers ask for more.
  const std::uint64_t before = std::uint64_t{m.head_bytes} + m.pattern_bytes;
  if (m.file_bytes <= before) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(m.sample_bytes, m.file_bytes - before));
}

// Text made as printf makes it, kept for its turn on standard output.
class Text {
 public:
  __attribute__((format(printf, 2, 3))) void printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
      const std::size_t at = text_.size();
      text_.resize(at + static_cast<std::size_t>(n) + 1);
      std::vsnprintf(text_.data() + at, static_cast<std::size_t>(n) + 1, format, again);
      text_.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
  }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

void print_table(Text& out, const std::string& file, const player::Module& m, const EffectFacts& e) {
  out.printf("file            %s\n", platform::console::printable(file).c_str());
  out.printf("title           %s\n", title(m.head).c_str());
  if (m.has_31_samples)
    out.printf("form            31 samples, signature \"%s\"\n", signature_of(m).c_str());
  else
    out.printf("form            15 samples, no signature\n");
  out.printf("channels        %u\n", m.channel_count);
  out.printf("master volume   %u\n", m.master_volume);
  if (m.song_length_in_file != m.song_length)
    out.printf("song length     %u (the file says %u)\n", m.song_length, m.song_length_in_file);
  else
    out.printf("song length     %u\n", m.song_length);
  out.printf("restart         %u%s\n", m.restart_pos,
             m.restart_pos >= player::kRestartFromStart ? " (from the start)" : "");
  out.printf("orders         ");
  for (int i = 0; i < m.song_length; ++i) out.printf(" %u", m.orders[static_cast<std::size_t>(i)]);
  out.printf("\npatterns        %u\n", m.pattern_count);
  const bool all = e.set == player::EffectSet::all;
  out.printf("effects         %s\n",
             all ? "all: every ProTracker effect, the tempo exact" : "show: the show's player's");
  // A walk stopped at a cap says how far it went instead.
  const auto length_text = [](platform::Nanos length, const std::string& over) {
    return over.empty() ? duration_text(length) : over;
  };
  if (e.length() >= 0) out.printf("duration        %s\n", length_text(e.length(), e.over()).c_str());
  // The other set's length, where it differs.
  const platform::Nanos other = all ? e.length_show : e.length_all;
  const std::string& other_over = all ? e.over_show : e.over_all;
  if (other >= 0 && (other != e.length() || other_over != e.over()))
    out.printf("duration (%s)%s %s  with --effects %s\n",
               set_name(all ? player::EffectSet::show : player::EffectSet::all), all ? "" : " ",
               length_text(other, other_over).c_str(), all ? "show" : "all");
  const std::string played = effect_list(e.left_out, true);
  const std::string neither = effect_list(e.left_out, false);
  if (played.empty()) out.printf("left out        none\n");
  if (!played.empty() && all) out.printf("left out        none (--effects show leaves out %s)\n", played.c_str());
  if (!played.empty() && !all) out.printf("left out        %s (--effects all plays them)\n", played.c_str());
  if (!neither.empty()) out.printf("never played    %s\n", neither.c_str());

  out.printf("\n  #  %-22s  %6s  %10s  %11s  %6s  %8s\n", "name", "length", "loop start", "loop length", "volume",
             "finetune");
  for (const SampleRow& r : sample_rows(m)) {
    const std::string note = r.note.empty() ? "" : "  (" + r.note + ")";
    out.printf(" %2d  %-22s  %6u  %10u  %11u  %6u  %8d%s\n", r.number, r.name.c_str(), r.length, r.loop_start,
               r.loop_length, r.volume, r.finetune, note.c_str());
  }
  if (const std::string missing = missing_parts(m); !missing.empty())
    out.printf("\nmissing         %s\n", missing.c_str());
  // The loader does not know the card's size: samples past its end wrap over the first.
  if (!m.overlaps.empty())
    out.printf("\ncard memory     %u bytes needed, %u on the card: %s\n", static_cast<unsigned>(m.card_bytes),
               static_cast<unsigned>(platform::kGf1MemoryBytes), describe_overlaps(m.overlaps).c_str());
}

void print_json(Text& out, const std::string& file, const player::Module& m, const EffectFacts& e) {
  nlohmann::ordered_json j;
  j["file"] = file;
  j["title"] = title(m.head);
  j["samples_in_form"] = m.has_31_samples ? player::kMaxSamples : player::kSamples15;
  j["signature"] = m.has_31_samples ? nlohmann::ordered_json(signature_of(m)) : nlohmann::ordered_json(nullptr);
  j["channels"] = m.channel_count;
  j["master_volume"] = m.master_volume;
  j["song_length"] = m.song_length;
  j["song_length_in_file"] = m.song_length_in_file;
  j["restart"] = m.restart_pos;
  std::vector<unsigned> orders(m.orders.begin(), m.orders.begin() + m.song_length);
  j["orders"] = orders;
  j["patterns"] = m.pattern_count;
  j["effects"] = set_name(e.set);
  j["duration_ms"] = static_cast<double>(e.length()) / 1e6;
  j["duration_show_ms"] = static_cast<double>(e.length_show) / 1e6;
  j["duration_all_ms"] = static_cast<double>(e.length_all) / 1e6;
  // Where a walk stopped at a cap, the duration is as far as it went, and this says why.
  const auto over = [](const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
  };
  j["duration_over"] = over(e.over());
  j["duration_show_over"] = over(e.over_show);
  j["duration_all_over"] = over(e.over_all);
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
  j["sample_bytes_in_file"] = sample_bytes_in_file(m);
  const std::string missing = missing_parts(m);
  j["missing"] = missing.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(missing);
  auto& overlaps = j["card_overlaps"] = nlohmann::ordered_json::array();
  for (const player::SampleOverlap& o : m.overlaps) overlaps.push_back({{"sample", o.sample}, {"over", o.over}});
  out.printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

// "sample 3" or "samples 3 to 7".
std::string numbered(const char* one, const char* many, unsigned first, unsigned last) {
  if (first == last) return std::string(one) + " " + std::to_string(first);
  return std::string(many) + " " + std::to_string(first) + " to " + std::to_string(last);
}

// A volume above this names no module's sample.
constexpr std::uint8_t kLoudestSampleVolume = 64;
// The 15-sample form's order entries: its trackers wrote at most 64 patterns.
constexpr std::uint8_t kLastPattern15 = 63;

bool control_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u != 0 && u < 0x20) || u == 0x7F;
}

// Why a head with no signature is no module's, even with the 15-sample form's layout (any
// 600 bytes have it); empty when it could be one.
std::string implausible_15(const player::Module& m) {
  for (const player::ModuleSample& s : m.samples)
    if (s.header.volume > kLoudestSampleVolume)
      return "sample " + std::to_string(s.number) + "'s volume is " + std::to_string(s.header.volume) +
             ", where a module's are 0 to 64";
  if (m.song_length_in_file == 0 || m.song_length_in_file > player::kOrderEntries)
    return "its song length is " + std::to_string(m.song_length_in_file) + ", where a module's is 1 to 128";
  for (unsigned i = 0; i < m.song_length_in_file; ++i)
    if (m.orders[i] > kLastPattern15)
      return "order entry " + std::to_string(i) + " is pattern " + std::to_string(m.orders[i]) +
             ", where a 15-sample module's are 0 to 63";
  // Titles and sample names are text; a few odd bytes pass, as trackers left some.
  std::size_t text = 0, control = 0;
  const auto count = [&](const char* from, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      text += from[i] != '\0' ? 1 : 0;
      control += control_byte(from[i]) ? 1 : 0;
    }
  };
  count(reinterpret_cast<const char*>(m.head.data()), player::kTitleBytes);
  for (const player::ModuleSample& s : m.samples) count(s.header.name.data(), s.header.name.size());
  if (control >= 8 && control * 8 > text)
    return std::to_string(control) + " of the " + std::to_string(text) +
           " bytes of its title and sample names are control characters, where a module's are text";
  const bool any_sound = std::any_of(m.samples.begin(), m.samples.end(),
                                     [](const player::ModuleSample& s) { return s.header.length_words > 1; });
  if (!any_sound) return "none of its 15 samples holds any sound";
  return {};
}

}  // namespace

std::string module_title(const player::Player& music) { return title(music.state().header_buffer); }
std::string module_title(const player::HeadBuffer& head) { return title(head); }

void module_texts(const player::Module& module, std::vector<std::string>& samples, std::vector<std::string>& text) {
  samples.clear();
  text.clear();
  text.push_back(title(module.head));
  // Names keep their inner spaces, where authors line up their words.
  for (const SampleRow& r : sample_rows(module)) {
    char line[96];
    std::snprintf(line, sizeof line, "%2d  %-22s %6u bytes  vol %2u", r.number, r.name.c_str(), r.length, r.volume);
    samples.emplace_back(line);
    text.push_back(r.name);
  }
  while (!text.empty() && text.back().empty()) text.pop_back();
}

std::string read_module(const std::string& file, player::Module& module) {
  const auto problem = [&file](const std::string& why) { return file + ": " + why; };
  std::vector<std::uint8_t> bytes;
  if (std::string why = read_bytes(file, bytes); !why.empty()) return problem(why);
  if (std::string why = foreign_format(bytes); !why.empty()) return problem(why);
  module = player::parse_module(bytes);
  // The player plays whatever it finds, but without a whole head there is no song to play.
  if (!module.head_whole())
    return problem("not a module: " + std::to_string(module.file_bytes) + " bytes, shorter than a " +
                   std::to_string(module.head_bytes) + "-byte module head");
  // Any file of 600 bytes has the 15-sample form's layout; its head tells a module apart.
  if (!module.has_31_samples) {
    if (std::string why = implausible_15(module); !why.empty())
      return problem("not a module: no signature, and " + why);
  }
  return {};
}

// Lists what a cut file lacks, patterns before samples, joined by commas; empty when nothing is
// missing.
std::string missing_parts(const player::Module& m) {
  std::vector<std::string> parts;
  if (!m.patterns_whole()) {
    // Whole patterns present give the first one missing, since patterns count from 0. With
    // 1,024-byte patterns, five of them and 2,548 bytes in the file, first is 2 with 500 bytes
    // over: "pattern 2 in part, patterns 3 to 4".
    const std::uint32_t per = player::module_pattern_bytes(1, m.channel_count);
    const auto first = static_cast<unsigned>(m.patterns.size() / per);
    const unsigned last = m.pattern_count - 1u;
    unsigned from = first;
    if (m.patterns.size() % per != 0) {
      parts.push_back("pattern " + std::to_string(first) + " in part");
      ++from;
    }
    // When the pattern held in part is the last one, from has passed last and there is no run to
    // name.
    if (from <= last) parts.push_back(numbered("pattern", "patterns", from, last));
  }
  // Samples the file ends before, in runs; those not loaded lack nothing and join a run.
  int run_first = 0, run_last = 0;
  // Writes out the open run, if there is one. Zero in run_first means no run is open, which works
  // only while sample numbers start at 1.
  const auto end_run = [&] {
    if (run_first != 0) parts.push_back(numbered("sample", "samples", run_first, run_last));
    run_first = 0;
  };
  for (const player::ModuleSample& s : m.samples) {
    // A sample present in full breaks a run, but one that was not loaded is passed over. If 3 and
    // 5 are absent and 4 was not loaded, the text is "samples 3 to 5".
    if (!s.settled.loaded || s.whole()) {
      if (s.settled.loaded) end_run();
      continue;
    }
    // A sample with some of its bytes gets an entry of its own, so the run before it is closed
    // first to keep the list in order.
    if (!s.data.empty()) {
      end_run();
      parts.push_back("sample " + std::to_string(s.number) + " in part (" + std::to_string(s.data.size()) + " of " +
                      std::to_string(s.settled.length) + " bytes)");
      continue;
    }
    if (run_first == 0) run_first = s.number;
    run_last = s.number;
  }
  // A file cut short usually lacks samples through to the last one, and that run is still open
  // when the loop ends.
  end_run();
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::string check_playable(const std::string& file, player::Module* module) {
  player::Module made;
  if (std::string why = read_module(file, made); !why.empty()) return why;
  const std::string missing = missing_parts(made);
  // Cut before the first sample's sound: the song would play in silence.
  const bool no_sound = std::none_of(made.samples.begin(), made.samples.end(),
                                     [](const player::ModuleSample& s) { return !s.data.empty(); });
  if (!missing.empty() && no_sound)
    return file + ": cut short before any sample's sound, nothing to play; missing: " + missing;
  if (!missing.empty())
    platform::console::note(file + ": cut short, it plays as far as its bytes go; missing: " + missing);
  if (module != nullptr) *module = std::move(made);
  return {};
}

std::string load_for_playing(player::Player& music, const std::string& file, const SfxSound* sfx) {
  player::Module module;
  if (std::string why = read_module(file, module); !why.empty()) return why;
  music.unit_init();
  music.init();
  if (sfx != nullptr) register_sfx(music, *sfx);
  music.load(file);
  if (!music.module_loaded()) return file + ": did not load (error " + std::to_string(music.error_code()) + ")";
  return {};
}

void stop_playing(player::Player& music) {
  music.stop();
  music.init();
}

bool HashSet::insert(std::uint64_t hash) {
  if (hash == 0) hash = 1;  // 0 marks an empty slot
  if ((used_ + 1) * 4 > slots_.size() * 3) {
    std::vector<std::uint64_t> old(std::max<std::size_t>(slots_.size() * 2, 64), 0);
    old.swap(slots_);
    used_ = 0;
    for (const std::uint64_t h : old)
      if (h != 0) insert(h);
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    if (slots_[at] == hash) return false;
    if (slots_[at] == 0) {
      slots_[at] = hash;
      ++used_;
      return true;
    }
  }
}

void HashSet::clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  used_ = 0;
}

SongEnd::SongEnd(int loops, const player::PlayerState& state, const player::EffectMode& mode)
    : state_(&state), mode_(&mode), loops_left_(loops), loop_jumps_seen_(mode.loop_jumps) {}

// Where a pattern loop went back to and everything that decides what follows it, hashed.
std::uint64_t SongEnd::way_back(unsigned order, unsigned row) const {
  // FNV-1a over the fields, then a final mix so that the table's low bits spread.
  std::uint64_t h = 0xCBF29CE484222325u;
  const auto add = [&h](std::uint64_t v) {
    for (int i = 0; i < 8; ++i, v >>= 8) h = (h ^ (v & 0xFF)) * 0x100000001B3u;
  };
  add(order | std::uint64_t{row} << 16 | std::uint64_t{state_->speed} << 32);
  add(state_->tick_increment | std::uint64_t{mode_->delay_left} << 32 | std::uint64_t{mode_->delay_asked} << 40 |
      std::uint64_t{mode_->loop_jump} << 48 | std::uint64_t{mode_->position_jump} << 49 |
      std::uint64_t{mode_->jump_row} << 56);
  add(mode_->tempo_next);
  for (const player::ChannelExtras& e : mode_->channels) add(e.loop_row | e.loop_count << 8);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDu;
  h ^= h >> 33;
  return h;
}

bool SongEnd::on_row(unsigned order, unsigned row) {
  const auto index = [](unsigned o, unsigned r) {
    return (o % player::kOrderEntries) * player::kRowsInPattern + r % player::kRowsInPattern;
  };
  if (mode_->loop_jumps != loop_jumps_seen_) {
    loop_jumps_seen_ = mode_->loop_jumps;
    // Back within the pattern: the rows from the loop's start to the row that sent it back.
    const bool full = memory_bytes() >= kWayBackMostBytes;
    if (order == last_order_ && (full || ways_back_.insert(way_back(order, row)))) {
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
  ways_back_.clear();
  played_.reset();
  played_.set(at);
  return false;
}

// Drops the folders and the last extension: "songs/a.b.mod" gives "a.b".
std::string song_name(const std::string& file) { return fs::path(file).stem().string(); }

// %g keeps six significant digits and drops trailing zeros: 2.50 prints as "2.5" and 86400 as
// "86400".
std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Zero passes, and read_sfx_request() takes it as no limit on the playing. A NaN fails both
// comparisons and is refused.
bool seconds_in_range(double seconds) {
  if (seconds >= 0.0 && seconds <= kLongestSeconds) return true;
  platform::console::error("--seconds wants a number above 0 and at most " + number_text(kLongestSeconds) +
                           " seconds (a day), not '" + number_text(seconds) + "'");
  return false;
}

namespace {

// What --info says of one file: its lines, or why it is no module.
struct InfoOf {
  std::string out, error;
};

InfoOf info_of(const std::string& file, bool json, player::EffectSet set) {
  InfoOf info;
  player::Module module;
  if (std::string why = read_module(file, module); !why.empty()) {
    info.error = std::move(why);
    return info;
  }
  // The lengths come from walks of the song on states of their own, with no machine.
  EffectFacts effects;
  effects.set = set;
  effects.left_out = effects_left_out(module);
  const SongWalkResult show = song_length(module, player::EffectSet::show);
  const SongWalkResult all = song_length(module, player::EffectSet::all);
  effects.length_show = show.length;
  effects.length_all = all.length;
  effects.over_show = cap_text(show);
  effects.over_all = cap_text(all);
  Text out;
  if (json)
    print_json(out, file, module, effects);
  else
    print_table(out, file, module, effects);
  info.out = std::move(out.text());
  return info;
}

// The file's lines on standard output, or its error on stderr; 1 for an error.
int tell(const InfoOf& info) {
  if (!info.error.empty()) {
    platform::console::error(info.error);
    return 1;
  }
  std::fwrite(info.out.data(), 1, info.out.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

unsigned jobs_for(const PlayOptions& options) {
  if (options.jobs != 0) return options.jobs;
  return std::max(std::thread::hardware_concurrency(), 1u);
}

int play_info(const std::vector<std::string>& files, bool json, player::EffectSet set, unsigned jobs) {
  int code = 0;
  jobs = static_cast<unsigned>(std::min<std::size_t>(std::max(jobs, 1u), files.size()));
  if (jobs <= 1) {
    for (const std::string& file : files) code = std::max(code, tell(info_of(file, json, set)));
    return code;
  }
  // Each file on the next free thread; what they find told in the files' order, as soon as
  // its turn comes.
  std::vector<std::optional<InfoOf>> found(files.size());
  std::mutex lock;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs; ++j)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
        InfoOf info = info_of(files[i], json, set);
        const std::lock_guard<std::mutex> hold(lock);
        found[i] = std::move(info);
        ready.notify_all();
      }
    });
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::unique_lock<std::mutex> hold(lock);
    ready.wait(hold, [&] { return found[i].has_value(); });
    const InfoOf info = std::move(*found[i]);
    found[i].reset();
    hold.unlock();
    code = std::max(code, tell(info));
  }
  for (std::thread& w : workers) w.join();
  return code;
}

}  // namespace tools
