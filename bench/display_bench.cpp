// Decoding a full-screen picture, and one whole show step (archive read, palette, decode).

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "display/display.h"
#include "platform/machine.h"

namespace {

// A picture with bands, gradients and noise: runs and literals mixed. Full screen unless
// a width is given (the height follows at 5:8).
std::vector<std::uint8_t> make_picture(int width = 320) {
  // Integer division: 320 gives 200 and 40 gives 25. Just the low byte of the last row goes into
  // the header, so a height above 256 would not fit.
  const int height = width * 5 / 8;
  std::vector<std::uint8_t> b(128, 0);
  b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = 8;
  b[8] = static_cast<std::uint8_t>((width - 1) & 0xFF), b[9] = static_cast<std::uint8_t>((width - 1) >> 8);
  b[10] = static_cast<std::uint8_t>(height - 1);
  std::uint32_t seed = 1;
  for (int y = 0; y < height; ++y) {
    int x = 0;
    while (x < width) {
      seed = seed * 1103515245 + 12345;
      // The remainder is at most 0xBE. A value of 0xC0 or more would be read as a run count
      // instead of a pixel.
      const auto v = static_cast<std::uint8_t>((x / 8 + y / 4 + (seed >> 28)) % 0xBF);
      // Bands of 40 pixels alternate between single pixels and runs of 20, and the minimum stops a
      // run at the row's end. A 320-pixel row takes 4 x 40 + 4 x 2 x 2 = 176 bytes.
      const int run = (x / 40) % 2 == 0 ? 1 : std::min(20, width - x);
      // The low six bits hold the count, so a run of 20 becomes 0xD4.
      if (run > 1) b.push_back(static_cast<std::uint8_t>(0xC0 | run));
      b.push_back(v);
      x += run;
    }
  }
  // The marker and the 256 three-byte colours must end the block, since a PCX palette is found
  // from the end.
  b.push_back(0x0C);
  for (int i = 0; i < 768; ++i) b.push_back(static_cast<std::uint8_t>(i % 256));
  return b;
}

// The time of one iteration as a counter (shown with an SI prefix, e.g. 20u for 20 us).
void report_time(benchmark::State& state) {
  // The inverted rate is elapsed time over iterations: 1,000 pictures in 0.02 s give 20u.
  state.counters["time_per_picture"] =
      benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DecodeFullPicture(benchmark::State& state) {
  const auto block = make_picture();
  std::array<std::uint8_t, 64000> frame{};
  for (auto _ : state) {
    display::decode_pcx(block, 0, 0, frame);
    benchmark::DoNotOptimize(frame.data());
  }
  // Throughput counts the encoded bytes read, not the 64,000 pixels written.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
  report_time(state);
}
BENCHMARK(BM_DecodeFullPicture)->Unit(benchmark::kMicrosecond);

// The decoder's cost against the picture's size: widths 40 .. 320, at 5:8.
void BM_DecodePictureOfWidth(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  // Width 40 holds just the first band, so it is all literals; from 80 up, half the pixels come
  // from runs. Time per pixel therefore depends on the mix as well as the size.
  const auto block = make_picture(width);
  std::array<std::uint8_t, 64000> frame{};
  for (auto _ : state) {
    display::decode_pcx(block, 0, 0, frame);
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["pixels"] = width * (width * 5 / 8);
  report_time(state);
}
BENCHMARK(BM_DecodePictureOfWidth)->Arg(40)->Arg(80)->Arg(160)->Arg(320)->Unit(benchmark::kMicrosecond);

void BM_ShowPictureStep(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "vostrel-bench-step";
  std::filesystem::create_directories(dir);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    const auto pic = make_picture();
    std::vector<std::uint8_t> file(4);
    // The file starts with the length of the picture data, low byte first, so the directory begins
    // at 4 + n.
    const auto n = static_cast<std::uint32_t>(pic.size());
    for (int i = 0; i < 4; ++i) file[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    file.insert(file.end(), pic.begin(), pic.end());
    // Thirty-three other entries before it, as in the show's archive.
    for (int e = 0; e < 34; ++e) {
      // A 19-byte record: name length, 12 name bytes, a 4-byte offset and a 2-byte size. The
      // records all point at the one picture, at offset 4.
      std::vector<std::uint8_t> rec(19, 0);
      const std::string name = e == 33 ? "greetz.pcx" : "other" + std::to_string(e) + ".pcx";
      rec[0] = static_cast<std::uint8_t>(name.size());
      for (std::size_t i = 0; i < name.size(); ++i) rec[1 + i] = static_cast<std::uint8_t>(name[i]);
      rec[13] = 4;
      rec[17] = static_cast<std::uint8_t>(n & 0xFF);
      // The size has 16 bits; this picture's 36,097 bytes (0x8D01) fit.
      rec[18] = static_cast<std::uint8_t>(n >> 8);
      file.insert(file.end(), rec.begin(), rec.end());
    }
    std::ofstream("vostrelk.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  platform::Machine m;
  platform::MachineScope scope(m);
  display::set_graphics_mode();
  for (auto _ : state) display::show_picture("greetz.pcx");
  report_time(state);
  // Step out of the directory before deleting it, or later benchmarks would start in one that is
  // gone.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ShowPictureStep)->Unit(benchmark::kMicrosecond);

}  // namespace
