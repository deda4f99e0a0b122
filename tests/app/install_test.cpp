// vostrel installed like a tool: the program, `man vostrel` and the bash completion, each
// in its place under the prefix; the manual and the completion know every option --help
// lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "player/song_builder.h"
#include "support/fixtures.h"
#include "tools/play/play_keys.h"
#include "tools/tool_test_util.h"

namespace {

namespace fs = std::filesystem;

// Every command with a help page of its own.
const std::vector<std::string> kCommands = {"",
                                            "assets",
                                            "play",
                                            "card-test",
                                            "archive",
                                            "archive list",
                                            "archive extract",
                                            "archive create",
                                            "archive render"};

// The options a help page lists, long and short.
std::set<std::string> listed_options(const std::string& command) {
  // The empty command asks for the program's own page; the exit code is checked without stopping,
  // so a failed page still gives a set.
  const auto [code, help] = fixtures::run(std::string(VOSTREL_EXE) + " " + command + " --help");
  EXPECT_EQ(code, 0) << command;
  std::set<std::string> out;
  std::istringstream lines(help);
  // An option's line is indented by two spaces: '  -h,--help' gives -h as group 1 and --help as
  // group 3, while deeper-indented text and options named in the prose are passed over.
  const std::regex option("^  (-[-a-z0-9]+)(,(--[-a-z0-9]+))?");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, option)) continue;
    out.insert(m[1]);
    if (m[3].matched) out.insert(m[3]);
  }
  return out;
}

// Installs the build once into a scratch prefix that the suite's tests share; they read it and
// don't write to it.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held by pointer so that it is made just before the install and removed with the suite, not
    // at program exit.
    prefix_ = new fixtures::ScratchDir;
    const auto [code, out] = fixtures::run("'" + std::string(VOSTREL_CMAKE) + "' --install '" + VOSTREL_BUILD_DIR +
                                           "' --prefix '" + prefix_->path().string() + "' 2>&1");
    ASSERT_EQ(code, 0) << out;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  static std::string at(const std::string& rel) { return (prefix_->path() / rel).string(); }
  // Runs command with the prefix's bin first on the PATH, as after the install step.
  static std::pair<int, std::string> with_path(const std::string& command) {
    // MANPATH is set empty so that the caller's own value can't lead man to another page.
    return fixtures::run("env PATH='" + at("bin") + ":" + std::getenv("PATH") + "' MANPATH= " + command);
  }
  static inline fixtures::ScratchDir* prefix_ = nullptr;
};

TEST_F(Installed, TheProgramAndManVostrelWorkFromThePath) {
  const auto [code, version] = with_path("vostrel --version");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(version.rfind("vostrel ", 0), 0u) << version;
  // man finds the page through the PATH, as it does under /usr/local and ~/.local.
  const auto [found, where] = with_path("man -w vostrel");
  EXPECT_EQ(found, 0) << where;
  // man -w prints the page's path and a newline; equality shows that no other installed page was
  // found first.
  EXPECT_EQ(where, at("share/man/man1/vostrel.1") + "\n");
  const auto [shown, page] = with_path("MANWIDTH=80 man vostrel 2>&1");
  EXPECT_EQ(shown, 0);
  EXPECT_NE(page.find("VOSTREL(1)"), std::string::npos) << page;
  // The page's version is the program's.
  EXPECT_NE(page.find(version.substr(0, version.find('\n'))), std::string::npos) << version;
  // stderr is sent to the pipe before stdout is dropped, so warnings holds the formatter's
  // complaints and none of the page.
  const auto [checked, warnings] =
      with_path("MANWIDTH=80 man --warnings=all -l '" + at("share/man/man1/vostrel.1") + "' 2>&1 >/dev/null");
  EXPECT_EQ(warnings, "");
}

// The program's parts that come as modules sit under lib/vostrel/, where the installed
// program finds them: it records a video and plays live (on SDL's file driver), each module
// taking the program's own code as it loads.
TEST_F(Installed, TheProgramFindsItsModulesAndTheyRun) {
  for (const char* part : {"vostrel-video.so", "vostrel-live.so", "vostrel-pulse.so", "vostrel-gl-probe"})
    EXPECT_TRUE(fs::exists(at(std::string("lib/vostrel/") + part))) << part;
  fixtures::ScratchDir dir;
  const auto [recorded, said] = with_path("vostrel card-test card.mkv 2>&1");
  EXPECT_EQ(recorded, 0) << said;
  EXPECT_GT(fs::exists("card.mkv") ? fs::file_size("card.mkv") : 0, 1000u) << said;
  tooltest::write_bytes("song.mod", test::short_song());
  const auto [played, out] = with_path("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw vostrel play song.mod 2>&1");
  EXPECT_EQ(played, 0) << out;
  EXPECT_GT(fs::exists("sound.raw") ? fs::file_size("sound.raw") : 0, 100'000u) << out;
}

// A program whose modules are missing or wrong says which one, what it looked for and where,
// and fails the run; nothing is left half-made.
TEST(ProgramAlone, SaysWhichModuleIsMissingOrWrongAndWhere) {
  struct Case {
    const char* placed;  // what sits beside the program as vostrel-video.so
    const char* command;
    const char* says;  // DIR for the program's folder
  };
  const Case cases[] = {
      {"", "card-test card.mkv",
       "cannot record video: vostrel-video.so is not beside the program in DIR nor in ../lib/vostrel"},
      {"", "card-test", "cannot run live: vostrel-live.so is not beside the program in DIR nor in ../lib/vostrel"},
      {"not a module", "card-test card.mkv", "cannot load the video recorder: DIR/vostrel-video.so: "},
      {"the live module", "card-test card.mkv", "DIR/vostrel-video.so holds no video recorder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.placed) + " / " + c.command);
    fixtures::ScratchDir dir;
    const std::string folder = fs::current_path().string();
    fs::copy_file(VOSTREL_EXE, "vostrel");
    if (std::string(c.placed) == "not a module") tooltest::write_bytes("vostrel-video.so", {'n', 'o'});
    if (std::string(c.placed) == "the live module")
      fs::copy_file(fs::path(VOSTREL_EXE).parent_path() / "vostrel-live.so", "vostrel-video.so");
    const auto [code, out] = fixtures::run("./vostrel " + std::string(c.command) + " 2>&1");
    EXPECT_EQ(code, 1) << out;
    const std::string says = std::regex_replace(c.says, std::regex("DIR"), folder);
    EXPECT_NE(out.find(says), std::string::npos) << out;
    EXPECT_FALSE(fs::exists("card.mkv"));
  }
}

TEST_F(Installed, TheManualNamesEveryOptionAndEveryCommand) {
  std::string page = tooltest::read_text(at("share/man/man1/vostrel.1"));
  // The page's source writes a hyphen as \-; it is made plain here, so that --help can be searched
  // for as typed.
  for (std::size_t k; (k = page.find("\\-")) != std::string::npos;) page.replace(k, 2, "-");
  for (const std::string& command : kCommands) {
    // An empty string is found in any text, so the program itself has no name to check.
    if (!command.empty()) {
      EXPECT_NE(page.find(command), std::string::npos) << command;
    }
    for (const std::string& option : listed_options(command))
      EXPECT_NE(page.find(option), std::string::npos) << option << " of 'vostrel " << command << "'";
  }
}

// Every key the player's help lists is in the manual's KEYS section, each one by name.
TEST_F(Installed, TheManualNamesEveryKey) {
  const auto [shown, page] = with_path("MANWIDTH=200 man vostrel 2>&1");
  ASSERT_EQ(shown, 0);
  const std::size_t from = page.find("\nKEYS\n");
  ASSERT_NE(from, std::string::npos) << page;
  const std::string keys = page.substr(from, page.find("\nENVIRONMENT\n") - from);
  for (const std::string& line : tools::key_help()) {
    std::istringstream names(line.substr(0, 12));
    for (std::string name; names >> name;) {
      if (name == "..." || name == "to") continue;
      EXPECT_TRUE(std::regex_search(
          keys, std::regex("(^|[ ,])" + std::regex_replace(name, std::regex("[^A-Za-z0-9]"), "\\$&") + "($|[ ,])",
                           std::regex::multiline)))
          << name << " of \"" << line << "\"";
    }
  }
}

// What the completion offers for the words typed, the last being the one completed.
std::vector<std::string> offered(const std::string& script, const std::vector<std::string>& words,
                                 const std::string& path) {
  // bash -c takes the script's path as $0 and the words as $@, which saves quoting them into the
  // code. COMP_CWORD is the index of the last word: vostrel play --ro has three words, so it is 2.
  std::string cmd = "env PATH='" + path +
                    "' bash -c 'source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                    "_vostrel; printf \"%s\\n\" \"${COMPREPLY[@]}\"' '" +
                    script + "'";
  for (const auto& w : words) cmd += " '" + w + "'";
  const auto [code, out] = fixtures::run(cmd);
  EXPECT_EQ(code, 0) << cmd;
  std::vector<std::string> got;
  std::istringstream lines(out);
  // printf prints one empty line for an empty COMPREPLY; dropping it makes no offers an empty
  // list.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) got.push_back(line);
  // Sorted, so the cases don't depend on the order in which names are offered.
  std::sort(got.begin(), got.end());
  return got;
}

TEST_F(Installed, BashCompletesCommandsOptionsAndTheKindsOfFileEachTakes) {
  const std::string script = at("share/bash-completion/completions/vostrel");
  ASSERT_TRUE(fs::exists(script));
  const std::string path = at("bin") + ":" + std::getenv("PATH");
  fixtures::ScratchDir dir;
  for (const char* name : {"a.wav", "b.flac", "c.mod", "d.png", "e.dat", "f.pcx", "g.mp4"})
    tooltest::write_bytes(name, {0});
  fs::create_directory("sub");
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {{"vostrel", ""}, {"archive", "assets", "card-test", "play"}},
      {{"vostrel", "pl"}, {"play"}},
      {{"vostrel", "--hea"}, {"--headless"}},
      {{"vostrel", "--record", ""}, {"a.wav", "g.mp4", "sub"}},
      {{"vostrel", "--snapshot", ""}, {}},
      {{"vostrel", "play", "--ro"}, {"--roll"}},
      {{"vostrel", "play", "c.mod", "--render", ""}, {"a.wav", "b.flac", "sub"}},
      {{"vostrel", "play", "c.mod", "--roll", ""}, {"d.png", "sub"}},
      {{"vostrel", "play", "c.mod", "--stems", ""}, {"sub"}},
      {{"vostrel", "play", "c.mod", "--sfx", ""}, {"a.wav", "sub"}},
      {{"vostrel", "play", "c.mod", "--loops", ""}, {}},
      {{"vostrel", "play", "c.mod", "--start", ""}, {}},
      {{"vostrel", "play", "c.mod", "--seed", ""}, {}},
      {{"vostrel", "play", "c.mod", "--render", "-"}, {}},
      {{"vostrel", "play", "c"}, {"c.mod"}},
      {{"vostrel", "archive", ""}, {"create", "extract", "list", "render"}},
      {{"vostrel", "archive", "list", ""}, {"e.dat", "sub"}},
      {{"vostrel", "archive", "create", ""}, {"e.dat", "sub"}},
      {{"vostrel", "archive", "create", "x.dat", ""}, {"f.pcx", "sub"}},
      {{"vostrel", "archive", "render", ""}, {"d.png", "e.dat", "f.pcx", "sub"}},
      {{"vostrel", "assets", ""}, {"sub"}},
      {{"vostrel", "card-test", ""}, {"a.wav", "g.mp4", "sub"}},
  };
  for (const Case& c : cases) {
    std::string typed;
    for (const auto& w : c.words) typed += w + " ";
    EXPECT_EQ(offered(script, c.words, path), c.offered) << typed;
  }
  // Every option --help lists completes after its command.
  for (const std::string& command : kCommands) {
    std::vector<std::string> words = {"vostrel"};
    std::istringstream parts(command);
    for (std::string w; parts >> w;) words.push_back(w);
    words.push_back("-");
    const auto got = offered(script, words, path);
    for (const std::string& option : listed_options(command))
      EXPECT_TRUE(std::find(got.begin(), got.end(), option) != got.end())
          << option << " of 'vostrel " << command << "'";
  }
}

}  // namespace
