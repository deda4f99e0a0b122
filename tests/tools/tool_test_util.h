#pragma once
// Helpers for the tools' tests: running the built program with its output captured.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace tooltest {

namespace fs = std::filesystem;
using ScratchDir = fixtures::ScratchDir;

inline std::vector<std::uint8_t> read_bytes(const std::string& path) { return fixtures::read_file(path); }
inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  fixtures::write_file(path, bytes);
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RunResult {
  int exit_code = -1;
  std::string out, err;
};

// Runs the built vostrel with the arguments (each quoted), capturing its output. shell
// runs first in the same shell (a ulimit, say).
inline RunResult run_vostrel(const std::vector<std::string>& args, const ScratchDir& dir,
                             const std::string& shell = "") {
  std::string cmd = shell + std::string(" exec '") + VOSTREL_EXE + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  const std::string out = dir / "run.out", err = dir / "run.err";
  cmd += " >'" + out + "' 2>'" + err + "'";
  const int status = std::system(cmd.c_str());
  RunResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_text(out);
  r.err = read_text(err);
  return r;
}

// A short 16-bit sound for --sfx.
inline void write_sound(const std::string& path) {
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  const std::vector<short> pcm(800, 1000);
  sf_write_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
  sf_close(f);
}

// Every file and folder below the scratch folder, as relative paths, but the runner's own.
inline std::set<std::string> files_below(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    const std::string name = fs::relative(e.path(), dir.path()).string();
    if (name != "run.out" && name != "run.err") names.insert(name);
  }
  return names;
}

}  // namespace tooltest
