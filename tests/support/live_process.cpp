/*
 * Starts the program as a child process with its output going to live.out and live.err in the
 * current folder, and lets the test poll for its end. wait() keeps the exit code in code_, which
 * tells the destructor whether there is still a child to kill and reap.
 */
#include "support/live_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace fixtures {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

LiveProcess::LiveProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const auto here = std::filesystem::current_path();
  out_path_ = (here / "live.out").string();
  err_path_ = (here / "live.err").string();
  std::vector<std::string> argv_s{VOSTREL_EXE};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s;
  for (char** e = environ; *e != nullptr; ++e) env_s.emplace_back(*e);
  env_s.insert(env_s.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  // These pointers lead into argv_s and env_s, which must stay unchanged until execve has used
  // them.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Everything that allocates is done before the fork, so the child makes only system calls. If
  // execve fails, the child ends with 127.
  pid_ = ::fork();
  if (pid_ == 0) {
    const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::dup2(in, 0);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

LiveProcess::~LiveProcess() {
  if (pid_ > 0 && !code_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> LiveProcess::wait(std::chrono::milliseconds limit) {
  // A child can be reaped only once, so later calls answer from the stored code.
  if (code_) return code_;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return code_;
    }
    // The time is checked after waitpid, so a limit of 0 still looks once.
    if (r < 0 || std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string LiveProcess::out() const { return slurp(out_path_); }
std::string LiveProcess::err() const { return slurp(err_path_); }

}  // namespace fixtures
