// The README's commands, run as written: each command block is read from the README and
// every line of it run in a scratch folder against the built program, on the PATH as the
// install step puts it, with the inputs the line names made here. A README line that
// stops working, or one with a placeholder nothing here stands for, fails.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "player/module_builder.h"
#include "player/song_builder.h"
#include "support/fixtures.h"
#include "tools/tool_test_util.h"

namespace {

namespace fs = std::filesystem;

struct Block {
  int line = 0;  // where it starts in the README
  std::vector<std::string> commands;
};

// The ```sh blocks, each command without its comment; comment-only lines left out.
std::vector<Block> command_blocks(const std::string& readme) {
  std::vector<Block> blocks;
  std::istringstream in(readme);
  bool inside = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!inside && line.rfind("```sh", 0) == 0) {
      inside = true;
      blocks.push_back(Block{number, {}});
      continue;
    }
    if (inside && line.rfind("```", 0) == 0) {
      inside = false;
      continue;
    }
    if (!inside) continue;
    if (const auto hash = line.find(" #"); hash != std::string::npos) line.erase(hash);
    if (line.rfind('#', 0) == 0) continue;
    line.erase(line.find_last_not_of(' ') + 1);
    line.erase(0, line.find_first_not_of(' '));
    if (!line.empty()) blocks.back().commands.push_back(line);
  }
  return blocks;
}

// Commands for the people who build the program rather than use it: the two commands the
// README begins with (the walk comes after them), the style checks and the fuzzing.
bool for_developers(const std::string& command) {
  for (const char* start : {"bash scripts/", "git ls-files", "apt-get ", "scripts/fuzz", "FUZZ_FORKS="})
    if (command.rfind(start, 0) == 0) return true;
  return false;
}

// A mono 16-bit WAV of 0.1 s at 8 kHz.
std::vector<std::uint8_t> short_wav() {
  const std::uint32_t frames = 800, data = frames * 2;
  std::vector<std::uint8_t> w;
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto u16 = [&](std::uint16_t v) {
    w.push_back(static_cast<std::uint8_t>(v));
    w.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto text = [&](const char* s) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<std::uint8_t>(s[i]));
  };
  text("RIFF");
  u32(36 + data);
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  text("data");
  u32(data);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * M_PI * i / 40.0)));
    u16(static_cast<std::uint16_t>(v));
  }
  return w;
}

// What each placeholder of the README stands for here.
const std::map<std::string, std::string> kPlaceholders = {
    {"MODULE", "song.mod"},
    {"MODULE...", "song.mod song.mod"},
    {"DIR", "made"},
    {"FOLDER", "songs"},
    {"OUT.wav", "out.wav"},
    {"OUT.flac", "out.flac"},
    {"OUT.png", "out.png"},
    {"OUT.tsv", "out.tsv"},
    {"N", "64"},
    {"SOUND.wav", "sound.wav"},
    {"MS[,MS...]", "100,600"},
    {"ARCHIVE", "pictures.dat"},
    {"NAME", "gravis.pcx"},
    {"OUT", "out.bin"},
    {"FILE...", "gravis.pcx crew.pcx"},
    {"FILE.pcx", "gravis.pcx"},
    {"[OUT]", "card.wav"},
    {"[--json]", "--json"},
};

// The command with its placeholders filled in; empty when it holds one nothing stands for.
std::string filled(const std::string& command, std::string& unknown) {
  std::istringstream words(command);
  std::string out;
  const std::regex placeholder("^\\[?[A-Z][A-Z.\\[\\],]*\\]?(\\.[a-z]+)?$");
  for (std::string w; words >> w;) {
    if (const auto it = kPlaceholders.find(w); it != kPlaceholders.end()) {
      w = it->second;
    } else if (std::regex_match(w, placeholder)) {
      unknown = w;
      return {};
    }
    out += (out.empty() ? "" : " ") + w;
  }
  return out;
}

TEST(Readme, EveryCommandRunsAsWritten) {
#ifdef VOSTREL_SANITIZED
  GTEST_SKIP() << "walked in the normal build: the whole show is recorded";
#endif
  std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/README.md");
  const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto blocks = command_blocks(readme);
  ASSERT_GE(blocks.size(), 3u);

  fixtures::ScratchDir dir;
  const std::string exe = VOSTREL_EXE;
  // The program on the PATH as the install step puts it; and build/ as the show's lines
  // expect it, with the default content in build/show.
  fs::create_directories("bin");
  fs::create_directories("build");
  fs::create_symlink(exe, "bin/vostrel");
  fs::create_symlink(exe, "build/vostrel");
  ASSERT_EQ(fixtures::run("'" + exe + "' assets build/show >/dev/null 2>&1").first, 0);
  // The inputs the tool lines name.
  tooltest::write_bytes("song.mod", test::short_song());
  fs::create_directories("songs/more");
  tooltest::write_bytes("songs/more/song.mod", test::short_song());
  tooltest::write_bytes("sound.wav", short_wav());
  fs::copy_file("build/show/vostrelk.dat", "pictures.dat");
  for (const char* name : {"gravis.pcx", "crew.pcx"}) {
    ASSERT_EQ(fixtures::run("'" + exe + "' archive extract pictures.dat " + name + " " + name).first, 0) << name;
  }
  const std::string env = "env PATH='" + (dir.path() / "bin").string() + ":" + std::getenv("PATH") +
                          "' SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null ";

  int walked = 0;
  for (const Block& block : blocks) {
    fs::path here = dir.path();
    for (const std::string& command : block.commands) {
      if (for_developers(command)) continue;
      SCOPED_TRACE("README line " + std::to_string(block.line) + " block: " + command);
      std::string unknown;
      const std::string line = filled(command, unknown);
      ASSERT_TRUE(unknown.empty()) << "nothing here stands for " << unknown;
      if (line.rfind("cd ", 0) == 0) {
        here /= line.substr(3);
        ASSERT_TRUE(fs::is_directory(here)) << here;
        continue;
      }
      const auto [code, out] = fixtures::run("cd '" + here.string() + "' && " + env + line + " </dev/null 2>&1");
      EXPECT_EQ(code, 0) << out;
      ++walked;
    }
  }
  EXPECT_GT(walked, 0);
  // What the lines said they make is there.
  for (const char* made :
       {"made/vostrelk.dat", "made/vostrel1.dat", "out.wav", "out.flac", "out.png", "out.tsv", "out.bin", "card.wav",
        "build/show/show.jsonl", "build/show/title.png", "build/show/show.mp4"})
    EXPECT_TRUE(fs::exists(made)) << made;
}

}  // namespace
