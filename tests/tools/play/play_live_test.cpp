// vostrel play live on a pseudo-terminal: the status line, the keys, the exit codes, and
// the sound device's stream written to a file by SDL's disk driver.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "player/module_builder.h"
#include "player/song_builder.h"
#include "tools/tool_test_util.h"

namespace {

using namespace std::chrono_literals;
using tooltest::ScratchDir;

// Orders of one held, looped tone (three unless asked): sound all the way through. Each
// order lasts 64 rows of 6 ticks at 50 a second, 7.68 s.
// At speed 1 instead, an order lasts 1.28 s.
// With channels 6 or 8 the module's own level is lower (its master volume 48 or 32); with
// a second volume, channel 1 plays the tone too, at that sample volume.
std::string held_tone(const ScratchDir& dir, int orders = 3, const std::string& name = "held.mod",
                      std::uint8_t speed = 6, int channels = 4, std::uint8_t second_volume = 0) {
  std::vector<std::uint8_t> wave(2048);
  for (std::size_t i = 0; i < wave.size(); ++i)
    wave[i] = static_cast<std::uint8_t>(std::lround(90 * std::sin(2 * M_PI * static_cast<double>(i) / 64.0)));
  test::TestModule m = test::song(
      channels, orders, {{"sine", 1024, 0, 64, 0, 1024, wave}, {"quiet sine", 1024, 0, second_volume, 0, 1024, wave}});
  m.title = "Held Tone";
  test::Patterns p(orders, channels);
  for (int o = 0; o < orders; ++o) {
    p.put(o, 0, 0, test::Note{1, 428, 0xF, speed});
    if (second_volume != 0) p.put(o, 0, 1, test::Note{2, 320, 0, 0});
  }
  m.patterns = p.bytes();
  return dir.write(name, test::build_module(m));
}

// The program on the slave side of a pseudo-terminal, its sound going to a file.
class OnTerminal {
 public:
  OnTerminal(const std::vector<std::string>& args, const std::string& sound, int columns = 80) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("SDL_AUDIODRIVER", "disk", 1);
      setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(VOSTREL_EXE)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VOSTREL_EXE, argv.data());
      _exit(127);
    }
  }
  ~OnTerminal() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }
  // As a window resized: the terminal's size changes under the program.
  void resize(int columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }
  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Reads what the program draws until text appears in what came after `from` (or time runs out).
  bool wait_for(const std::string& text, std::size_t from, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      pump(20);
      if (screen_.find(text, from) != std::string::npos) return true;
    }
    return false;
  }
  void pump(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) screen_.append(buf, static_cast<std::size_t>(n));
  }
  void idle(std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) pump(10);
  }
  int exit_code(std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      pump(10);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -2;
  }
  const std::string& screen() const { return screen_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  std::string screen_;
};

std::uintmax_t size_of(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

// The 16-bit samples the device was given between two byte positions of its stream.
std::vector<std::int16_t> stream_part(const std::string& path, std::uintmax_t from, std::uintmax_t to) {
  from &= ~std::uintmax_t{3};
  to &= ~std::uintmax_t{3};
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  std::vector<std::int16_t> s(static_cast<std::size_t>((to - from) / 2));
  in.read(reinterpret_cast<char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
  return s;
}

bool silent(const std::vector<std::int16_t>& s) {
  return std::all_of(s.begin(), s.end(), [](std::int16_t x) { return x == 0; });
}

TEST(PlayLiveTerminal, KeysPauseSeekAndQuit) {
  ScratchDir dir;
  const std::string song = held_tone(dir);
  const std::string sound = dir / "device.raw";
  OnTerminal t({"play", song}, sound);
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("held.mod  1/3  pat 0", 0)) << t.screen();
  t.idle(500ms);
  EXPECT_FALSE(silent(stream_part(sound, size_of(sound) / 2, size_of(sound)))) << "the tone plays";

  // Paused: the stream goes on, silent; the status line says so.
  std::size_t mark = t.screen().size();
  t.type(" ");
  ASSERT_TRUE(t.wait_for("paused", mark)) << t.screen();
  t.idle(300ms);  // what the ring and the device buffer held plays out
  const auto paused_from = size_of(sound);
  t.idle(600ms);
  const auto paused_to = size_of(sound);
  EXPECT_GT(paused_to, paused_from + 4 * 30'870 / 4) << "the device keeps taking sound";
  EXPECT_TRUE(silent(stream_part(sound, paused_from, paused_to)));

  t.type(" ");
  t.idle(400ms);
  const auto resumed_from = size_of(sound);
  t.idle(300ms);
  EXPECT_FALSE(silent(stream_part(sound, resumed_from, size_of(sound)))) << "the tone again";

  // The next order, at its first rows; back again; a softer master volume.
  mark = t.screen().size();
  t.type("\033[C");
  EXPECT_TRUE(t.wait_for("held.mod  2/3  pat 1  row  ", mark)) << t.screen().substr(mark);
  mark = t.screen().size();
  t.type("\033[D");
  EXPECT_TRUE(t.wait_for("held.mod  1/3  pat 0", mark)) << t.screen().substr(mark);
  mark = t.screen().size();
  t.type("--");
  EXPECT_TRUE(t.wait_for("vol -4 dB", mark)) << t.screen().substr(mark);

  t.type("q");
  EXPECT_EQ(t.exit_code(), 0) << t.screen();
}

TEST(PlayLiveTerminal, CtrlCEndsWith130AndNextFileMovesOn) {
  ScratchDir dir;
  const std::string song = held_tone(dir);
  tooltest::write_bytes(dir / "bad.mod", std::vector<std::uint8_t>(10, 0));
  {
    OnTerminal t({"play", song, song}, dir / "a.raw");
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("held.mod  1/3", 0)) << t.screen();
    t.type("\003");
    EXPECT_EQ(t.exit_code(), 130) << t.screen();
  }
  {
    // n skips to the next file; the bad one between says why; the last ends it with 1.
    OnTerminal t({"play", song, dir / "bad.mod", song}, dir / "b.raw");
    ASSERT_TRUE(t.wait_for("held.mod  1/3", 0)) << t.screen();
    t.type("n");
    ASSERT_TRUE(t.wait_for("bad.mod: not a module", 0)) << t.screen();
    const std::size_t mark = t.screen().find("bad.mod: not a module");
    ASSERT_TRUE(t.wait_for("held.mod  1/3", mark)) << t.screen();
    t.type("q");
    EXPECT_EQ(t.exit_code(), 1) << t.screen();
  }
}

// What the terminal showed between carriage returns and line ends, the erase-line
// sequences taken out: every state the line was drawn in.
std::vector<std::string> drawn(const std::string& screen) {
  std::vector<std::string> out;
  std::string cur;
  for (const char c : screen) {
    if (c == '\r' || c == '\n') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  for (auto& line : out)
    for (std::size_t k; (k = line.find("\033[K")) != std::string::npos;) line.erase(k, 3);
  // SDL's disk driver says where it writes, in a line of its own.
  std::erase_if(out, [](const std::string& l) { return l.rfind("CRITICAL:", 0) == 0 || l.empty(); });
  return out;
}

std::size_t columns_of(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The status line last drawn after `from`, as numbers; the volume in dB.
constexpr int kOff = -1000;
struct Shown {
  int order = -1, orders = -1, row = -1, seconds = -1, volume = -1;
  std::string file;
};
Shown last_status(const std::string& screen, std::size_t from = 0) {
  static const std::regex line(
      "^(\\S+)  (\\d+)/(\\d+)\\s.*row +(\\d+)\\s.*\\s(\\d+):(\\d\\d)/\\d+:\\d\\d  vol ([-+]\\d+|off)");
  Shown shown;
  for (const std::string& l : drawn(screen.substr(std::min(from, screen.size())))) {
    std::smatch m;
    if (!std::regex_search(l, m, line)) continue;
    shown = Shown{std::stoi(m[2]),
                  std::stoi(m[3]),
                  std::stoi(m[4]),
                  std::stoi(m[5]) * 60 + std::stoi(m[6]),
                  m[7] == "off" ? kOff : std::stoi(m[7]),
                  m[1]};
  }
  return shown;
}

TEST(PlayLiveTerminal, TheStatusLineFitsItsTerminalAndFollowsAResize) {
  ScratchDir dir;
  const std::string song = held_tone(dir);
  struct Case {
    int columns;
    bool meters, title, pattern;
  };
  // The meters go first, then the title, then the pattern, speed and tempo.
  const Case cases[] = {{200, true, true, true}, {80, false, true, true}, {60, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    OnTerminal t({"play", song}, dir / "d.raw", c.columns);
    ASSERT_TRUE(t.wait_for("vol +0 dB", 0)) << t.screen();
    t.idle(600ms);
    const auto lines = drawn(t.screen());
    for (const std::string& l : lines) EXPECT_LT(columns_of(l), static_cast<std::size_t>(c.columns)) << l;
    const std::string& last = lines.back();
    EXPECT_EQ(last.find("  ["), c.meters ? last.find("vol +0 dB") + 9 : std::string::npos) << last;
    // A wide terminal's line uses more of it, for wider meters.
    if (c.columns == 200) {
      EXPECT_GT(columns_of(last), 110u) << last;
    }
    EXPECT_EQ(last.find("Held Tone") != std::string::npos, c.title) << last;
    EXPECT_EQ(last.find("pat 0") != std::string::npos, c.pattern) << last;
    EXPECT_EQ(last.find("held.mod  1/3"), 0u) << last;
    // Narrower, then wider: each redraw after the change fits the new width.
    for (const int now : {50, 120}) {
      t.resize(now);
      const std::size_t mark = t.screen().size();
      t.idle(400ms);
      const auto after = drawn(t.screen().substr(mark));
      ASSERT_FALSE(after.empty());
      for (const std::string& l : after) EXPECT_LT(columns_of(l), static_cast<std::size_t>(now)) << l;
      if (now == 120) {
        EXPECT_NE(after.back().find("Held Tone"), std::string::npos) << after.back();
      }
    }
    // Drawn at most ten times a second.
    const std::size_t mark = t.screen().size();
    t.idle(2000ms);
    const std::string span = t.screen().substr(mark);
    std::size_t redraws = 0;
    for (std::size_t k = 0; (k = span.find("\r\033[K", k)) != std::string::npos; ++k) ++redraws;
    EXPECT_LE(redraws, 21u);
    EXPECT_GE(redraws, 5u);
    t.type("q");
    EXPECT_EQ(t.exit_code(), 0);
    // The last state stays on the screen, on a line of its own.
    EXPECT_EQ(t.screen().substr(t.screen().size() - 2), "\r\n");
    EXPECT_NE(drawn(t.screen()).back().find("held.mod  1/3"), std::string::npos) << drawn(t.screen()).back();
  }
}

TEST(PlayLiveTerminal, KeyHelpABurstOfKeysAndSeekingByTime) {
  ScratchDir dir;
  const std::string song = held_tone(dir, 8);
  OnTerminal t({"play", song}, dir / "d.raw");
  ASSERT_TRUE(t.wait_for("held.mod  1/8", 0)) << t.screen();
  std::size_t mark = t.screen().size();
  t.type("?");
  ASSERT_TRUE(t.wait_for("q Esc       quit", mark)) << t.screen().substr(mark);
  EXPECT_NE(t.screen().find("[ ]         10 seconds back or on", mark), std::string::npos);
  mark = t.screen().size();
  t.type("h");
  EXPECT_TRUE(t.wait_for("space       pause, or go on", mark));

  // Five at once: five orders on.
  mark = t.screen().size();
  t.type("\033[C\033[C\033[C\033[C\033[C");
  ASSERT_TRUE(t.wait_for("held.mod  6/8", mark)) << t.screen().substr(mark);
  t.idle(300ms);
  Shown s = last_status(t.screen(), mark);
  EXPECT_EQ(s.order, 6);
  EXPECT_EQ(s.seconds, 38) << "order 6 starts at 5 x 7.68 s";
  // Paused, the song position stands, so the seeks land exactly. Two orders back is
  // order 4's start, at 23.04 s (rows last 0.12 s).
  mark = t.screen().size();
  t.type(" ");
  ASSERT_TRUE(t.wait_for("paused", mark)) << t.screen().substr(mark);
  mark = t.screen().size();
  t.type("\033[D\033[D");
  t.idle(400ms);
  s = last_status(t.screen(), mark);
  EXPECT_EQ(s.order, 4);
  EXPECT_EQ(s.row, 0);
  EXPECT_EQ(s.seconds, 23);
  struct Seek {
    const char* keys;
    int order, row, seconds;
  };
  // Each key from the row the one before landed on (the rows start 21 ms into the song):
  // ten seconds on from row 192 is row 275 (order 5, row 19) at 33.02 s; one second back
  // from there, row 266 at 31.94 s.
  const Seek seeks[] = {
      {"]", 5, 19, 33},     //
      {",", 5, 10, 31},     //
      {".", 5, 18, 32},     // 32.94 s: row 274 at 32.90 s
      {"[[", 2, 42, 12},    // 22.90 s: row 190 at 22.82 s; 12.82 s: row 106 at 12.74 s
      {"[[[", 1, 0, 0},     // before the start: the first row
      {"]]]]", 6, 12, 39},  // rows 83, 166, 249, then 332 at 39.86 s
  };
  for (const Seek& k : seeks) {
    SCOPED_TRACE(k.keys);
    mark = t.screen().size();
    t.type(k.keys);
    t.idle(400ms);
    s = last_status(t.screen(), mark);
    EXPECT_EQ(s.order, k.order);
    EXPECT_EQ(s.row, k.row);
    EXPECT_EQ(s.seconds, k.seconds);
  }
  // And on from there.
  mark = t.screen().size();
  t.type(" ");
  t.idle(600ms);
  s = last_status(t.screen(), mark);
  EXPECT_EQ(s.order, 6);
  EXPECT_GT(s.row, 12);
  t.type("q");
  EXPECT_EQ(t.exit_code(), 0) << t.screen();
}

// The level of the sound the device took last, in dB below full scale: about a tenth of a
// second, after what the buffers held when the level changed has played out.
double recent_level_db(OnTerminal& t, const std::string& sound) {
  t.idle(700ms);
  const auto to = size_of(sound);
  const std::vector<std::int16_t> s = stream_part(sound, to > 20'000 ? to - 20'000 : 0, to);
  double sum = 0;
  for (const std::int16_t x : s) sum += static_cast<double>(x) * x;
  const double rms = s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
  return rms > 0 ? 20 * std::log10(rms / 32768) : -200;
}

TEST(PlayLiveTerminal, OneVolumeOverEachModulesOwnLevelKeptAcrossFiles) {
  ScratchDir dir;
  // The 8-channel module's own level is 6 dB below the 4-channel one's (master volume 32).
  const std::string loud = held_tone(dir, 3, "first.mod");
  const std::string quiet = held_tone(dir, 3, "second.mod", 6, 8);
  const std::string sound = dir / "d.raw";
  OnTerminal t({"play", loud, quiet}, sound);
  ASSERT_TRUE(t.wait_for("first.mod  1/3", 0)) << t.screen();
  const double loud_0 = recent_level_db(t, sound);
  std::size_t mark = t.screen().size();
  t.type("---");
  ASSERT_TRUE(t.wait_for("vol -6 dB", mark)) << t.screen().substr(mark);
  const double loud_6 = recent_level_db(t, sound);
  mark = t.screen().size();
  t.type("n");
  ASSERT_TRUE(t.wait_for("second.mod  1/3", mark)) << t.screen().substr(mark);
  const double quiet_6 = recent_level_db(t, sound);
  EXPECT_EQ(last_status(t.screen(), mark).volume, -6);
  mark = t.screen().size();
  t.type("+++");
  ASSERT_TRUE(t.wait_for("vol +0 dB", mark)) << t.screen().substr(mark);
  const double quiet_0 = recent_level_db(t, sound);
  mark = t.screen().size();
  t.type("++++++++");  // up to +12 dB, no further
  ASSERT_TRUE(t.wait_for("vol +12 dB", mark)) << t.screen().substr(mark);
  const double quiet_12 = recent_level_db(t, sound);
  EXPECT_EQ(last_status(t.screen(), mark).volume, 12);

  EXPECT_NEAR(loud_6 - loud_0, -6, 0.5);
  EXPECT_NEAR(quiet_6 - quiet_0, -6, 0.5);
  EXPECT_NEAR(quiet_12 - quiet_0, 12, 0.5);
  // Never louder by moving on: the quieter module stays quieter at the same volume.
  EXPECT_LT(quiet_6, loud_6 - 3);
  EXPECT_LT(quiet_0, loud_0 - 3);

  // Down to silence, and kept back to the first file.
  mark = t.screen().size();
  t.type(std::string(27, '-'));
  ASSERT_TRUE(t.wait_for("vol off", mark)) << t.screen().substr(mark);
  EXPECT_LT(recent_level_db(t, sound), -150);
  mark = t.screen().size();
  t.type("p");
  ASSERT_TRUE(t.wait_for("first.mod  1/3", mark)) << t.screen().substr(mark);
  t.idle(300ms);
  Shown s = last_status(t.screen(), mark);
  EXPECT_EQ(s.file, "first.mod");
  EXPECT_EQ(s.volume, kOff);
  // Back from the first file is the first file again, from its start.
  t.idle(1200ms);
  mark = t.screen().size();
  t.type("p");
  t.idle(400ms);
  s = last_status(t.screen(), mark);
  EXPECT_EQ(s.file, "first.mod");
  EXPECT_EQ(s.seconds, 0);
  // Each file's last line stays above the next.
  const auto lines = drawn(t.screen());
  EXPECT_GE(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("second.mod", 0) == 0; }), 1);
  t.type("\003");
  EXPECT_EQ(t.exit_code(), 130);
  EXPECT_EQ(t.screen().substr(t.screen().size() - 2), "\r\n") << "Ctrl-C leaves the line, ended";
  EXPECT_NE(t.screen().find("vostrel: stopped by SIGINT"), std::string::npos) << t.screen();
}

TEST(PlayLiveTerminal, ClippingIsSaidWithTheLevelThatWouldNotClip) {
  ScratchDir dir;
  const std::string song = held_tone(dir, 1, "short.mod", 1);
  OnTerminal t({"play", song, "--gain", "20"}, dir / "d.raw");
  ASSERT_TRUE(t.wait_for("vol +0 dB gain +20", 0)) << t.screen();
  EXPECT_EQ(t.exit_code(6000ms), 0) << t.screen();
  static const std::regex said(
      "short\\.mod: (\\d+) samples clipped at vol \\+0 dB and --gain 20; \\+(\\d+\\.\\d) dB in all");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(t.screen(), m, said)) << t.screen();
  EXPECT_GT(std::stoi(m[1]), 1000);
  EXPECT_LT(std::stod(m[2]), 20);
}

TEST(PlayLiveTerminal, MuteAndSoloChannels) {
  ScratchDir dir;
  // Channel 1 loud, channel 2 at a quarter of its sample volume.
  const std::string song = held_tone(dir, 3, "two.mod", 6, 4, 16);
  const std::string sound = dir / "d.raw";
  OnTerminal t({"play", song}, sound, 120);
  ASSERT_TRUE(t.wait_for("two.mod  1/3", 0)) << t.screen();
  const double both = recent_level_db(t, sound);
  struct Step {
    const char* keys;
    const char* meters;   // the first two channels' meters: a dot for a muted one
    double from_both_db;  // the level against both channels', within 1.5 dB; 0: about the same
  };
  const Step steps[] = {
      {"1", "\u00B7", -10},   // channel 2 alone is heard
      {"1", nullptr, 0},      // both again
      {"@", "\u00B7", -10},   // channel 2 alone
      {"@", nullptr, 0},      // solo again: all again
      {"!2", nullptr, -0.6},  // channel 1 alone, then channel 2 muted besides: no change
      {"0", nullptr, 0},      // every channel again
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    const std::size_t mark = t.screen().size();
    t.type(step.keys);
    const double level = recent_level_db(t, sound);
    if (step.from_both_db < -3) {
      EXPECT_LT(level, both - 6);
    } else {
      EXPECT_NEAR(level, both + step.from_both_db, 1.5);
    }
    if (step.meters != nullptr) {
      const Shown s = last_status(t.screen(), mark);
      const std::string last = drawn(t.screen().substr(mark)).back();
      EXPECT_NE(last.find(std::string("[") + step.meters), std::string::npos) << last;
      EXPECT_EQ(s.file, "two.mod");
    }
  }
  t.type("q");
  EXPECT_EQ(t.exit_code(), 0) << t.screen();
}

TEST(PlayLiveTerminal, SamplesTextLoopEscAndOnPastTheEnd) {
  ScratchDir dir;
  const std::string song = held_tone(dir, 1, "short.mod", 1);  // 1.28 s
  const std::string other = held_tone(dir, 3, "other.mod");
  {
    OnTerminal t({"play", song, other}, dir / "a.raw");
    ASSERT_TRUE(t.wait_for("short.mod  1/1", 0)) << t.screen();
    std::size_t mark = t.screen().size();
    t.type("i");
    EXPECT_TRUE(t.wait_for(" 1  sine                     2048 bytes  vol 64", mark)) << t.screen().substr(mark);
    EXPECT_TRUE(t.wait_for(" 2  quiet sine               2048 bytes  vol  0", mark)) << t.screen().substr(mark);
    mark = t.screen().size();
    t.type("m");
    EXPECT_TRUE(t.wait_for("Held Tone\r\nsine\r\nquiet sine\r\n", mark)) << t.screen().substr(mark);
    // Looping, the song goes round past its end; then it ends as it comes round.
    mark = t.screen().size();
    t.type("l");
    ASSERT_TRUE(t.wait_for("  loop", mark)) << t.screen().substr(mark);
    t.idle(2500ms);
    EXPECT_EQ(t.screen().find("other.mod", mark), std::string::npos) << t.screen().substr(mark);
    t.type("l");
    ASSERT_TRUE(t.wait_for("other.mod  1/3", mark, 3000ms)) << t.screen().substr(mark);
    // Esc alone quits, after a short wait.
    t.type("\033");
    EXPECT_EQ(t.exit_code(2000ms), 0) << t.screen();
  }
  {
    // Ten seconds on past the end is the next file, and at the last file the end.
    OnTerminal t({"play", song, song}, dir / "b.raw");
    ASSERT_TRUE(t.wait_for("short.mod  1/1", 0)) << t.screen();
    t.type("]");
    t.idle(300ms);
    t.type("]");
    EXPECT_EQ(t.exit_code(1500ms), 0) << t.screen();
    const auto lines = drawn(t.screen());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("short.mod  1/1", 0) == 0; }) > 0,
              true);
  }
}

TEST(PlayLiveTerminal, RepeatGoesRoundTheListAndStartBeginsEachSongThere) {
  ScratchDir dir;
  const std::string song = held_tone(dir, 1, "short.mod", 1);  // 1.28 s
  {
    OnTerminal t({"play", song, "--repeat"}, dir / "a.raw");
    ASSERT_TRUE(t.wait_for("short.mod  1/1", 0)) << t.screen();
    t.idle(3500ms);
    const auto lines = drawn(t.screen());
    // Each pass's line is ended and the next one drawn; the player goes on.
    EXPECT_GE(std::count(t.screen().begin(), t.screen().end(), '\n'), 2) << t.screen();
    EXPECT_EQ(lines.back().rfind("short.mod  1/1", 0), 0u) << lines.back();
    EXPECT_EQ(t.exit_code(100ms), -2) << "still playing, past two ends of the list";
    t.type("q");
    EXPECT_EQ(t.exit_code(), 0) << t.screen();
  }
  const std::string held = held_tone(dir);
  struct Start {
    std::vector<std::string> args;
    int order, seconds;
  };
  for (const Start& start : {Start{{"--start-order", "2"}, 2, 7}, Start{{"--start", "0:16"}, 3, 16}}) {
    std::vector<std::string> args = {"play", held};
    args.insert(args.end(), start.args.begin(), start.args.end());
    OnTerminal t(args, dir / "b.raw");
    ASSERT_TRUE(t.wait_for("held.mod  " + std::to_string(start.order) + "/3", 0)) << t.screen();
    t.idle(300ms);
    const Shown s = last_status(t.screen());
    EXPECT_EQ(s.order, start.order);
    EXPECT_NEAR(s.seconds, start.seconds, 1);
    t.type("q");
    EXPECT_EQ(t.exit_code(), 0) << t.screen();
  }
}

TEST(PlayLiveTerminal, TheLastFileLeavesItsLineOnTheScreen) {
  ScratchDir dir;
  const std::string song = held_tone(dir, 1, "short.mod", 1);
  OnTerminal t({"play", song, song}, dir / "d.raw");
  ASSERT_TRUE(t.wait_for("short.mod  1/1", 0)) << t.screen();
  EXPECT_EQ(t.exit_code(6000ms), 0) << t.screen();
  // One line a file, each the last state drawn, each ended.
  std::vector<std::string> ended;
  const std::string& screen = t.screen();
  for (std::size_t at = 0; (at = screen.find("\r\n", at)) != std::string::npos; at += 2) {
    const std::size_t from = screen.find_last_of("\r\n", at - 1);
    std::string line = screen.substr(from == std::string::npos ? 0 : from + 1, at - (from + 1));
    if (line.rfind("\033[K", 0) == 0) line.erase(0, 3);
    if (line.rfind("CRITICAL:", 0) != 0 && !line.empty()) ended.push_back(line);
  }
  ASSERT_EQ(ended.size(), 2u) << t.screen();
  for (const std::string& l : ended) EXPECT_EQ(l.rfind("short.mod  1/1", 0), 0u) << l;
  EXPECT_EQ(t.screen().substr(t.screen().size() - 2), "\r\n");
}

TEST(PlayLiveTerminal, TheClockGoesOnThroughAPatternLoop) {
  // Rows 0..15 four times (E60, E63) with every effect: 1.92 s a pass, the fourth ends at
  // 7.68 s. The clock counts the passes as --info does; taking each row at its first pass's
  // time would hold it under 0:02 until 0:07.
  ScratchDir dir;
  test::TestModule m = test::song(4, 1, {{"sine", 1024, 0, 64, 0, 1024, {}}});
  test::Patterns p(1, 4);
  p.put(0, 0, 0, test::Note{1, 428, 0xE, 0x60});
  p.put(0, 15, 0, test::Note{0, 0, 0xE, 0x63});
  m.patterns = p.bytes();
  const std::string song = dir.write("loop.mod", test::build_module(m));
  OnTerminal t({"play", song, "--effects", "all"}, dir / "d.raw");
  ASSERT_TRUE(t.wait_for("loop.mod  1/1", 0)) << t.screen();
  EXPECT_TRUE(t.wait_for(" 0:03/0:13 ", 0, 7000ms)) << t.screen();
  t.type("q");
  EXPECT_EQ(t.exit_code(), 0) << t.screen();
}

TEST(PlayLiveTerminal, AFileNameCannotDriveTheTerminal) {
  // Names that would set the window's title and clear the screen, on a module that is not
  // one and on one that plays: both the message and the status line name them.
  ScratchDir dir;
  const std::string hostile = "x\033]0;PWN\a\033[2Jy";
  const std::string bad = dir.write(hostile + ".bad.mod", std::vector<std::uint8_t>(10, 0));
  const std::string song = held_tone(dir, 3, hostile + ".mod");
  OnTerminal t({"play", bad, song}, dir / "d.raw");
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("x.]0;PWN..[2Jy.bad.mod: not a module", 0)) << t.screen();
  ASSERT_TRUE(t.wait_for("x.]0;PWN..[2Jy.mod  1/3", 0)) << t.screen();
  t.idle(1000ms);  // redrawn again and again
  t.type("q");
  EXPECT_EQ(t.exit_code(), 1) << t.screen();
  for (const char* sequence : {"\033]", "\033[2J", "\a"}) {
    EXPECT_EQ(t.screen().find(sequence), std::string::npos) << t.screen();
  }
}

TEST(PlayLive, WithoutASoundDeviceOneLineAndAFailure) {
  ScratchDir dir;
  const std::string song = held_tone(dir);
  const std::string cmd = "SDL_AUDIODRIVER=no-such-driver '" + std::string(VOSTREL_EXE) + "' play '" + song +
                          "' </dev/null >/dev/null 2>'" + (dir / "err.txt") + "'";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(cmd.c_str());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  const std::string err = tooltest::read_text(dir / "err.txt");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("no sound device"), std::string::npos) << err;
}

}  // namespace

namespace {

// Eight pattern loops nested one in another, at speed 1 and tempo 255: with every effect
// the walk of it takes long (it stops at a cap), and the song sounds meanwhile.
std::string nested_fast_loops(const ScratchDir& dir) {
  std::vector<std::uint8_t> wave(2048);
  for (std::size_t i = 0; i < wave.size(); ++i)
    wave[i] = static_cast<std::uint8_t>(std::lround(90 * std::sin(2 * M_PI * static_cast<double>(i) / 64.0)));
  test::TestModule m = test::song(8, 1, {{"sine", 1024, 0, 64, 0, 1024, wave}});
  test::Patterns p(1, 8);
  // Channel c's loop from row c to row 15 - c, the tone started on the first.
  for (int c = 0; c < 8; ++c) {
    p.put(0, c, c, test::Note{0, 0, 0xE, 0x60});
    p.put(0, 15 - c, c, test::Note{0, 0, 0xE, 0x6F});
  }
  p.put(0, 0, 0, test::Note{1, 428, 0xE, 0x60});
  p.put(0, 0, 1, test::Note{0, 0, 0xF, 0x01});
  p.put(0, 0, 2, test::Note{0, 0, 0xF, 0xFF});
  m.patterns = p.bytes();
  return dir.write("nested.mod", test::build_module(m));
}

TEST(PlayLiveTerminal, TheSongSoundsWhileItsWalkGoesOn) {
  ScratchDir dir;
  const std::string song = nested_fast_loops(dir);
  const std::string sound = dir / "device.raw";
  OnTerminal t({"play", song, "--effects", "all"}, sound);
  ASSERT_TRUE(t.started());
  // The total is not known yet, and the tone already plays.
  ASSERT_TRUE(t.wait_for("/?:??", 0)) << t.screen();
  std::size_t mark = t.screen().size();
  bool heard_while_walking = false;
  while (t.wait_for("/?:??", mark, 1000ms)) {
    mark = t.screen().size();
    heard_while_walking = heard_while_walking || !silent(stream_part(sound, 0, size_of(sound)));
  }
  EXPECT_TRUE(heard_while_walking) << t.screen();
  // Then the total follows: as far as the walk went, and longer.
  EXPECT_TRUE(t.wait_for("/>", 0, 5000ms)) << t.screen().substr(mark);
  t.type("q");
  EXPECT_EQ(t.exit_code(), 0) << t.screen();
}

}  // namespace
