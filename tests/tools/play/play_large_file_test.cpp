// A file far larger than any module is refused by every play command before any of it is
// read: the refusal names the size, and the run holds no more memory than a small one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tool_test_util.h"

extern char** environ;

namespace {

using tooltest::ScratchDir;

struct Measured {
  int code = -1;
  std::int64_t peak_bytes = 0;  // the most the run held
};

// The program run with its standard error to err, its own peak memory taken from wait4.
Measured run_measured(const std::vector<std::string>& args, const std::string& err) {
  std::vector<std::string> env{"SDL_AUDIODRIVER=dummy"};
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{VOSTREL_EXE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int null_fd = ::open("/dev/null", O_RDWR);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    ::execve(VOSTREL_EXE, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(err_fd);
  ::close(null_fd);
  Measured m;
  int status = 0;
  rusage usage{};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    m.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.peak_bytes = std::int64_t{usage.ru_maxrss} * 1024;
  }
  return m;
}

TEST(PlayLargeFile, AGigabyteIsRefusedUnreadByEveryCommand) {
  ScratchDir dir;
  const std::string big = dir / "big.mod";
  tooltest::write_bytes(big, {});
  tooltest::fs::resize_file(big, 1'000'000'000);
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"info", {"play", "--info", big}},
      {"info as JSON", {"play", "--info", "--json", big}},
      {"render", {"play", big, "--render", dir / "o.wav"}},
      {"live", {"play", big}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Measured m = run_measured(c.args, dir / "err.txt");
    const std::string err = tooltest::read_text(dir / "err.txt");
    EXPECT_EQ(m.code, 1) << err;
    EXPECT_NE(err.find("big.mod: not a module: 1000000000 bytes, more than twice the 4588542 of the largest module"),
              std::string::npos)
        << err;
    EXPECT_LT(m.peak_bytes, std::int64_t{256} << 20) << "the file was read";
    EXPECT_FALSE(tooltest::fs::exists(dir / "o.wav"));
  }
}

}  // namespace
