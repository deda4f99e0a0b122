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

struct Damaged {
  const char* what;
  Bytes file;
  std::string missing;  // what every command names; empty for a whole module
  std::string refused;  // why every command refuses it; empty when it plays
};

TEST(DamagedModules, EveryCommandJudgesAFileAlikeInTheSameWords) {
  const Damaged cases[] = {
      {"whole", test::build_module(song()), "", ""},
      {"cut right after the head", cut_at(kPatternsAt), "patterns 0 to 1, samples 1 to 3", ""},
      {"cut in the patterns", cut_at(kPatternsAt + 1024 + 300), "pattern 1 in part, samples 1 to 3", ""},
      {"cut in a sample", cut_at(kSamplesAt + 400 + 30), "sample 2 in part (30 of 100 bytes), sample 3", ""},
      {"impossible sample lengths", claiming_too_much(), "sample 2 in part (200 of 65534 bytes), sample 3", ""},
      {"too short for a head", cut_at(500), "", "not a module: 500 bytes, shorter than a 600-byte module head"},
      {"text", Bytes(5000, 'a'), "", "not a module: no signature, and sample 1's volume is 97"},
  };
  for (const Damaged& c : cases) {
    ScratchDir dir;
    tooltest::write_bytes(dir / "song.mod", c.file);
    const bool plays = c.refused.empty();
    const std::string note = "song.mod: cut short, it plays as far as its bytes go; missing: " + c.missing;

    const auto info = run_vostrel({"play", "--info", "song.mod"}, dir);
    EXPECT_EQ(info.exit_code, plays ? 0 : 1) << c.what << "\n" << info.err;
    if (!plays) {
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
