// vostrel play with no window on a sound server: the sound goes to the server itself,
// without SDL, and is heard to its end; where no server answers, SDL plays it as before.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "player/module_builder.h"
#include "player/song_builder.h"
#include "tools/tool_test_util.h"

namespace {

using namespace std::chrono_literals;
using tooltest::ScratchDir;

// One held tone, all through: 3 orders of 7.68 s.
std::string held_tone(const ScratchDir& dir) {
  std::vector<std::uint8_t> wave(2048);
  for (std::size_t i = 0; i < wave.size(); ++i)
    wave[i] = static_cast<std::uint8_t>(std::lround(90 * std::sin(2 * M_PI * static_cast<double>(i) / 64.0)));
  test::TestModule m = test::song(4, 3, {{"sine", 1024, 0, 64, 0, 1024, wave}});
  test::Patterns p(3, 4);
  for (int o = 0; o < 3; ++o) p.put(o, 0, 0, test::Note{1, 428, 0xF, 6});
  m.patterns = p.bytes();
  return dir.write("held.mod", test::build_module(m));
}

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A sound server of the test's own, its one sink a null sink at 48 kHz, on a socket in
// the scratch folder.
class SoundServer {
 public:
  explicit SoundServer(const ScratchDir& dir) : socket_(dir / "pulse.socket"), dir_(dir.path().string()) {
    const std::string run = dir / "run";
    const std::string cmd = "mkdir -p '" + run + "/pulse' && XDG_RUNTIME_DIR='" + run + "' PULSE_RUNTIME_PATH='" + run +
                            "/pulse' HOME='" + dir_ +
                            "' pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no "
                            "-L 'module-null-sink sink_name=test rate=48000' "
                            "-L 'module-native-protocol-unix auth-anonymous=1 socket=" +
                            socket_ + "' >/dev/null 2>&1 & echo $! >'" + dir_ + "/pulse.pid'";
    if (std::system(cmd.c_str()) != 0) return;
    pid_ = std::atoi(tooltest::read_text(dir / "pulse.pid").c_str());
    for (int i = 0; i < 100 && !ready_; ++i) {
      ready_ = std::system(("pactl -s 'unix:" + socket_ + "' info >/dev/null 2>&1").c_str()) == 0;
      if (!ready_) std::this_thread::sleep_for(50ms);
    }
  }
  ~SoundServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool ready() const { return ready_; }
  void stop() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  std::string address() const { return "unix:" + socket_; }

 private:
  std::string socket_;
  std::string dir_;
  int pid_ = 0;
  bool ready_ = false;
};

// How long the recording (48 kHz stereo) sounds: 10 ms stretches louder than a whisper.
double sounding_seconds(const std::vector<std::uint8_t>& raw) {
  const std::size_t frames = raw.size() / 4;
  constexpr std::size_t kStretch = 480;
  std::size_t loud = 0;
  for (std::size_t at = 0; at + kStretch <= frames; at += kStretch) {
    double sum = 0;
    for (std::size_t f = at; f < at + kStretch; ++f) {
      const auto left = static_cast<std::int16_t>(raw[4 * f] | (raw[4 * f + 1] << 8));
      sum += static_cast<double>(left) * left;
    }
    if (std::sqrt(sum / kStretch) > 300) ++loud;
  }
  return static_cast<double>(loud) * kStretch / 48000.0;
}

TEST(PlaySoundServer, PlaysOnTheServerWithoutSdlToTheLastNote) {
  if (!have("pulseaudio") || !have("pactl") || !have("parec")) GTEST_SKIP() << "no pulseaudio, pactl and parec here";
  ScratchDir dir;
  SoundServer server(dir);
  ASSERT_TRUE(server.ready());
  const std::string song = held_tone(dir);
  const std::string at = "PULSE_SERVER='" + server.address() + "' ";
  const std::string cmd = "unset SDL_AUDIODRIVER; " + at +
                          "parec --device=test.monitor --raw --format=s16le --rate=48000 --channels=2 >'" +
                          (dir / "heard.raw") + "' & rec=$!; sleep 0.5; " + at + "'" + VOSTREL_EXE + "' play '" + song +
                          "' --seconds 2 </dev/null >/dev/null 2>'" + (dir / "err.txt") +
                          "' & pid=$!; sleep 1; grep -c libSDL2 /proc/$pid/maps >'" + (dir / "sdl.txt") +
                          "'; wait $pid; code=$?; sleep 0.5; kill $rec; wait $rec; exit $code";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tooltest::read_text(dir / "err.txt");
  EXPECT_EQ(tooltest::read_text(dir / "err.txt"), "");
  EXPECT_EQ(tooltest::read_text(dir / "sdl.txt"), "0\n") << "SDL was loaded";
  // The two seconds played whole: what the server still held at the end was played out.
  const double heard = sounding_seconds(tooltest::read_bytes(dir / "heard.raw"));
  EXPECT_GT(heard, 1.92) << heard;
  EXPECT_LT(heard, 2.2) << heard;
}

// The server gone in the middle: the run still keeps time and ends when it should.
TEST(PlaySoundServer, AServerGoneWhilePlayingLeavesTheRunEndingOnTime) {
  if (!have("pulseaudio") || !have("pactl")) GTEST_SKIP() << "no pulseaudio and pactl here";
  ScratchDir dir;
  SoundServer server(dir);
  ASSERT_TRUE(server.ready());
  const std::string song = held_tone(dir);
  const std::string cmd = "unset SDL_AUDIODRIVER; PULSE_SERVER='" + server.address() + "' timeout 15 '" + VOSTREL_EXE +
                          "' play '" + song + "' --seconds 3 </dev/null >/dev/null 2>/dev/null";
  std::thread stopper([&server] {
    std::this_thread::sleep_for(1000ms);
    server.stop();
  });
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(cmd.c_str());
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LT(took, 5s);
}

// No server where one is looked for: SDL's next driver plays it, with nothing said.
TEST(PlaySoundServer, WhereNoServerAnswersSdlPlaysAndNothingIsSaid) {
  ScratchDir dir;
  const std::string song = held_tone(dir);
  const std::string cmd = "PULSE_SERVER='unix:" + (dir / "nowhere") +
                          "' SDL_AUDIODRIVER=pulseaudio,disk SDL_DISKAUDIOFILE='" + (dir / "device.raw") + "' '" +
                          VOSTREL_EXE + "' play '" + song + "' --seconds 1 </dev/null >/dev/null 2>'" +
                          (dir / "err.txt") + "'";
  const int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Only SDL's own words about its disk driver.
  std::string said;
  std::istringstream err(tooltest::read_text(dir / "err.txt"));
  for (std::string line; std::getline(err, line);)
    if (line.rfind("CRITICAL:", 0) != 0) said += line + "\n";
  EXPECT_EQ(said, "");
  // A second of the card's sound, in SDL's disk file.
  EXPECT_GT(tooltest::read_bytes(dir / "device.raw").size(), 30'000U * 4);
}

}  // namespace
