// Runs a harness on every file named, or in the folders named, in name order: the corpus
// replayed without the fuzzer, so that every input it kept is tested in every build.
// --shard=I/N replays every Nth input from the Ith (0-based), so that a long corpus can be
// replayed by N tests side by side.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  std::size_t shard = 0;
  std::size_t shards = 1;
  for (int i = 1; i < argc; ++i) {
    if (const std::string_view a = argv[i]; a.starts_with("--shard=")) {
      if (std::sscanf(argv[i], "--shard=%zu/%zu", &shard, &shards) != 2 || shards == 0 || shard >= shards) {
        std::fprintf(stderr, "%s: --shard wants I/N with I below N\n", argv[0]);
        return 2;
      }
      continue;
    }
    const fs::path arg = fs::absolute(argv[i]);
    if (fs::is_directory(arg)) {
      for (const auto& e : fs::directory_iterator(arg))
        if (e.is_regular_file()) inputs.push_back(e.path());
    } else {
      inputs.push_back(arg);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs\n");
    return 1;
  }
  std::size_t played = 0;
  for (std::size_t k = shard; k < inputs.size(); k += shards, ++played) {
    std::ifstream in(inputs[k], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("%zu inputs\n", played);
  return 0;
}
