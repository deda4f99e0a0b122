// vostrel play live on a pseudo-terminal: the status line, the keys, the exit codes, and
// the sound device's stream written to a file by SDL's disk driver.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "player/module_builder.h"
#include "player/song_builder.h"
#include "tools/tool_test_util.h"

namespace {

using namespace std::chrono_literals;
using tooltest::ScratchDir;

// Three orders of one held, looped tone: sound all the way through.
std::string held_tone(const ScratchDir& dir) {
  std::vector<std::uint8_t> wave(2048);
  for (std::size_t i = 0; i < wave.size(); ++i)
    wave[i] = static_cast<std::uint8_t>(std::lround(90 * std::sin(2 * M_PI * static_cast<double>(i) / 64.0)));
  test::TestModule m = test::song(4, 3, {{"sine", 1024, 0, 64, 0, 1024, wave}});
  test::Patterns p(3, 4);
  for (int o = 0; o < 3; ++o) p.put(o, 0, 0, test::Note{1, 428, 0, 0});
  m.patterns = p.bytes();
  return dir.write("held.mod", test::build_module(m));
}

// The program on the slave side of a pseudo-terminal, its sound going to a file.
class OnTerminal {
 public:
  OnTerminal(const std::vector<std::string>& args, const std::string& sound) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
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
  EXPECT_TRUE(t.wait_for("vol 56", mark)) << t.screen().substr(mark);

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
