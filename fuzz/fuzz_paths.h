#pragma once
// For the harnesses that work in a scratch folder of their own: the fuzzer reads its
// corpus folders and writes its finds by the names on the command line after the harness
// has changed its working folder, so those named relative to where it started are made
// absolute first, from LLVMFuzzerInitialize.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

// The flags whose values name files or folders.
inline constexpr std::string_view kPathFlags[] = {
    "-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-merge_control_file=", "-features_dir=", "-seed_inputs="};

inline std::string absolute(std::string_view path) {
  if (path.empty()) return {};
  std::string made = std::filesystem::absolute(std::filesystem::path(path)).string();
  // A prefix or a folder named with its slash keeps it.
  if (path.back() == '/' && made.back() != '/') made += '/';
  return made;
}

// Every argument that is no flag (a corpus folder or an input file), and the value of every
// path flag, made absolute; argv then points into storage that lives as long as the program.
inline void absolute_paths(int* argc, char*** argv) {
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  args.assign(*argv, *argv + *argc);
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string& a = args[i];
    if (a.empty()) continue;
    if (a[0] != '-') {
      a = absolute(a);
      continue;
    }
    for (const std::string_view flag : kPathFlags)
      if (a.starts_with(flag)) a = std::string(flag) + absolute(std::string_view(a).substr(flag.size()));
  }
  pointers.clear();
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  *argv = pointers.data();
}

}  // namespace fuzzing
