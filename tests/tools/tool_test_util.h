#pragma once
// Helpers for the tools' tests: running the built program with its output captured.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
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

}  // namespace tooltest
