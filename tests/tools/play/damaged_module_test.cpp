// Damaged modules as the show's loader takes them: a module cut short plays as far as its
// bytes go, and every play command says the same of it, once; only what cannot be a
// module is refused, by every command alike.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/module_builder.h"
#include "tools/tool_test_util.h"

namespace {

using tooltest::run_vostrel;
using tooltest::ScratchDir;
using Bytes = std::vector<std::uint8_t>;

// Two patterns of 4 channels, then samples of 400, 100 and 100 bytes.
test::TestModule song() {
  test::TestModule m;
  m.song_length = 2;
  m.orders[1] = 1;
  m.samples = {{"a", 200}, {"b", 50}, {"c", 50}};
  return m;
}

constexpr std::size_t kPatternsAt = 1084, kSamplesAt = kPatternsAt + 2 * 1024;

Bytes cut_at(std::size_t size) {
  Bytes b = test::build_module(song());
  b.resize(size);
  return b;
}

// Sample 2's header asks for 65,535 words; the file holds the 200 bytes after sample 1.
Bytes claiming_too_much() {
  Bytes b = test::build_module(song());
  b[20 + 30 + 22] = b[20 + 30 + 23] = 0xFF;
  return b;
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A 15-sample module of one pattern and two samples, changed by `change`.
template <typename Change>
Bytes old_form(Change change) {
  test::TestModule m;
  m.signature = "";
  m.samples = {{"bass", 100}, {"drum", 50}};
  change(m);
  return test::build_module(m);
}

// The head of a program, as a module's 600 bytes and more.
Bytes program_start() {
  Bytes b(20000, 0);
  const char elf[] =
      "\x7F"
      "ELF\x02\x01\x01";
  std::copy_n(elf, sizeof elf - 1, b.begin());
  for (std::size_t i = 16; i < 300; i += 3) b[i] = static_cast<std::uint8_t>(i % 7 + 1);
  return b;
}

struct Damaged {
  const char* what;
  Bytes file;
  std::string missing;  // what every command names; empty for a whole module
  std::string refused;  // why every command refuses it; empty when it plays
  bool silent = false;  // cut before any sound: --info shows what is missing, the rest refuse
};

TEST(DamagedModules, EveryCommandJudgesAFileAlikeInTheSameWords) {
  const Damaged cases[] = {
      {"whole", test::build_module(song()), "", ""},
      {"cut right after the head", cut_at(kPatternsAt), "patterns 0 to 1, samples 1 to 3",
       "cut short before any sample's sound, nothing to play; missing: patterns 0 to 1, samples 1 to 3", true},
      {"cut in the patterns", cut_at(kPatternsAt + 1024 + 300), "pattern 1 in part, samples 1 to 3",
       "cut short before any sample's sound, nothing to play; missing: pattern 1 in part, samples 1 to 3", true},
      {"cut in a sample", cut_at(kSamplesAt + 400 + 30), "sample 2 in part (30 of 100 bytes), sample 3", ""},
      {"impossible sample lengths", claiming_too_much(), "sample 2 in part (200 of 65534 bytes), sample 3", ""},
      {"too short for a head", cut_at(500), "", "not a module: 500 bytes, shorter than a 600-byte module head"},
      {"text", Bytes(5000, 'a'), "", "not a module: no signature, and sample 1's volume is 97"},
      {"a program", program_start(), "",
       "not a module: no signature, and its song length is 0, where a module's is 1 to 128"},
      {"15 samples, song length 129", old_form([](test::TestModule& m) { m.song_length = 129; }), "",
       "not a module: no signature, and its song length is 129, where a module's is 1 to 128"},
      {"15 samples, pattern 64", old_form([](test::TestModule& m) { m.orders[0] = 64; }), "",
       "not a module: no signature, and order entry 0 is pattern 64, where a 15-sample module's are 0 to 63"},
      {"15 samples, names of control bytes", old_form([](test::TestModule& m) {
         m.title = "\x01\x02\x03\x04\x05\x06";
         m.samples[0].name = "\x10\x11\x12\x13\x14\x7F";
       }),
       "", "not a module: no signature, and 12 of the 16 bytes of its title and sample names are control characters"},
      {"15 samples, none with sound", old_form([](test::TestModule& m) {
         m.samples = {{"silence", 0}};
       }),
       "", "not a module: no signature, and none of its 15 samples holds any sound"},
      {"15 samples, whole", old_form([](test::TestModule& m) { m.title = "old \x01 song"; }), "", ""},
      {"cut before any sound", cut_at(kSamplesAt), "samples 1 to 3",
       "cut short before any sample's sound, nothing to play; missing: samples 1 to 3", true},
  };
  for (const Damaged& c : cases) {
    ScratchDir dir;
    tooltest::write_bytes(dir / "song.mod", c.file);
    const bool plays = c.refused.empty();
    const std::string note = "song.mod: cut short, it plays as far as its bytes go; missing: " + c.missing;

    const auto info = run_vostrel({"play", "--info", "song.mod"}, dir);
    EXPECT_EQ(info.exit_code, plays || c.silent ? 0 : 1) << c.what << "\n" << info.err;
    if (!plays && !c.silent) {
      EXPECT_NE(info.err.find("song.mod: " + c.refused), std::string::npos) << c.what << "\n" << info.err;
    } else if (!c.missing.empty()) {
      EXPECT_NE(info.out.find("\nmissing         " + c.missing + "\n"), std::string::npos) << c.what << info.out;
    } else {
      EXPECT_EQ(info.out.find("missing"), std::string::npos) << c.what << info.out;
    }

    const std::vector<std::vector<std::string>> commands = {
        {"play", "song.mod", "--render", "out.wav", "--roll", "out.png", "--seconds", "1"},
        {"play", "song.mod", "--trace", "out.tsv", "--ticks", "3"},
        {"play", "song.mod", "--seconds", "0.2"},
    };
    for (const auto& args : commands) {
      const auto r = run_vostrel(args, dir, "export SDL_AUDIODRIVER=dummy;");
      const std::string what = std::string(c.what) + " with " + args[2];
      EXPECT_EQ(r.exit_code, plays ? 0 : 1) << what << "\n" << r.err;
      if (!plays) {
        EXPECT_NE(r.err.find("song.mod: " + c.refused), std::string::npos) << what << "\n" << r.err;
        continue;
      }
      EXPECT_EQ(count(r.err, "cut short"), c.missing.empty() ? 0 : 1) << what << "\n" << r.err;
      if (!c.missing.empty()) {
        EXPECT_NE(r.err.find(note), std::string::npos) << what << "\n" << r.err;
      }
    }
    for (const char* out : {"out.wav", "out.png", "out.tsv"})
      EXPECT_EQ(std::filesystem::exists(dir / out), plays) << c.what << " " << out;
  }
}

}  // namespace
