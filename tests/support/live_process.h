#pragma once
// A live run of the built program that the test drives while it runs: started with its
// own pid, standard output and error to files, waited for with a time limit.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

class LiveProcess {
 public:
  // Runs VOSTREL_EXE with args in the current folder; env entries ("NAME=value") are added.
  LiveProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  ~LiveProcess();  // kills a run still going
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code, or nullopt when the run has not ended within the limit (or died by a signal: -1).
  std::optional<int> wait(std::chrono::milliseconds limit);
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> code_;
  std::string out_path_, err_path_;
};

}  // namespace fixtures
