// The archive subcommands, run as the user runs them.

#include <gtest/gtest.h>

#include "host/record/png.h"
#include "tools/assets/pcx_writer.h"
#include "tools/tool_test_util.h"

namespace {

using tooltest::run_vostrel;
using tooltest::ScratchDir;

// Packs two files, lists them and extracts each, comparing the bytes with what went in. The second
// name has exactly 12 characters, the longest an entry may have.
TEST(ArchiveTool, CreateListExtractRoundTrip) {
  ScratchDir dir;
  const std::vector<std::uint8_t> a{1, 2, 3, 4, 5}, b(70, 0xEE);
  tooltest::write_bytes(dir / "one.pcx", a);
  tooltest::write_bytes(dir / "twelve.chars", b);
  auto r = run_vostrel({"archive", "create", dir / "pics.dat", dir / "one.pcx", dir / "twelve.chars"}, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  r = run_vostrel({"archive", "list", dir / "pics.dat"}, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("one.pcx"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("twelve.chars"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 entries"), std::string::npos) << r.out;

  // The second entry is extracted before the first, so its place in the archive has to come from
  // the directory and not from reading in sequence.
  r = run_vostrel({"archive", "extract", dir / "pics.dat", "twelve.chars", dir / "out.bin"}, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(tooltest::read_bytes(dir / "out.bin"), b);
  r = run_vostrel({"archive", "extract", dir / "pics.dat", "one.pcx", dir / "out1.bin"}, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(tooltest::read_bytes(dir / "out1.bin"), a);

  // Lookup is case-sensitive. A failed extract must not leave an output file behind, not even an
  // empty one.
  r = run_vostrel({"archive", "extract", dir / "pics.dat", "ONE.PCX", dir / "none.bin"}, dir);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("no entry 'ONE.PCX'"), std::string::npos) << r.err;
  EXPECT_FALSE(tooltest::fs::exists(dir / "none.bin"));
}

// Each case gives one good file before the bad one, so a tool that wrote entries as it went would
// leave a partial out.dat and fail the last check.
TEST(ArchiveTool, CreateRefusesAndWritesNothing) {
  struct Case {
    const char* file;
    std::size_t bytes;
    const char* message;
  };
  // clang-format off
  const Case cases[] = {
      {"thirteen.char", 10, "at most 12"},
      {"big.pcx", 65'536, "at most 65535"},
      {"folder", 0, "is a folder"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // A new folder for each case, so an out.dat from one case cannot affect the next.
    ScratchDir dir;
    tooltest::write_bytes(dir / "ok.pcx", {1});
    // The folder case ignores its byte count: the path exists but is no regular file.
    if (std::string(c.file) == "folder")
      tooltest::fs::create_directory(dir / c.file);
    else
      tooltest::write_bytes(dir / c.file, std::vector<std::uint8_t>(c.bytes, 1));
    const auto r = run_vostrel({"archive", "create", dir / "out.dat", dir / "ok.pcx", dir / c.file}, dir);
    EXPECT_NE(r.exit_code, 0) << c.file;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(tooltest::fs::exists(dir / "out.dat")) << c.file;
  }
}

// Spoils a good archive in four ways and runs list, extract and render on each. good.dat is 26
// bytes: the 4-byte size, 3 bytes of data and one 19-byte record that starts at 7.
TEST(ArchiveTool, DamagedArchiveGivesAnErrorNotACrash) {
  ScratchDir dir;
  tooltest::write_bytes(dir / "one.pcx", {1, 2, 3});
  ASSERT_EQ(run_vostrel({"archive", "create", dir / "good.dat", dir / "one.pcx"}, dir).exit_code, 0);
  auto bytes = tooltest::read_bytes(dir / "good.dat");
  // Dropping 5 bytes leaves 14 of the record's 19. Setting b[1] to 0x40 makes the data size 3 +
  // 16,384 = 16,387, far more than the file holds. b[7] is the record's name length, where 12 is
  // the limit. Two bytes are too few even for the size field.
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> damaged{
      {"partial record", {bytes.begin(), bytes.end() - 5}},
      {"data size past end",
       [&] {
         auto b = bytes;
         b[1] = 0x40;
         return b;
       }()},
      {"name length over 12",
       [&] {
         auto b = bytes;
         b[7] = 200;
         return b;
       }()},
      {"two bytes", {0, 0}},
  };
  for (const auto& [what, data] : damaged) {
    tooltest::write_bytes(dir / "bad.dat", data);
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"archive", "list", dir / "bad.dat"},
                                               {"archive", "extract", dir / "bad.dat", "one.pcx", dir / "x.bin"},
                                               {"archive", "render", dir / "bad.dat", "one.pcx", dir / "x.png"}}) {
      const auto r = run_vostrel(args, dir);
      // Exactly 1 is expected, not just any non-zero code, so a run that ends in some other way
      // does not pass as a reported error.
      EXPECT_EQ(r.exit_code, 1) << what << ": " << args[1] << "\n" << r.err;
      EXPECT_NE(r.err.find("bad.dat"), std::string::npos) << what << ": " << r.err;
    }
  }
  // An archive that does not exist has to fail as well.
  EXPECT_NE(run_vostrel({"archive", "list", dir / "missing.dat"}, dir).exit_code, 0);
}

// Renders one small picture twice, as a loose file and as an archive entry, and expects the same
// 320 x 200 image both times, with the picture at the top left and black around it.
TEST(ArchiveTool, RenderShowsThePictureThroughItsSixBitPalette) {
  ScratchDir dir;
  tools::Palette8 pal{};
  // The middle value shows the palette went through 6 bits: 128 / 4 = 32, and 32 of 63 widens to
  // 130, not back to 128.
  pal[1] = {255, 128, 3};  // 6 bits: 63, 32, 0 -> shown as 255, 130, 0
  // Nine pixels is an odd width and PCX rows take an even number of bytes, so each row carries one
  // padding byte.
  std::vector<std::uint8_t> pixels(9 * 4, 1);
  // Only the first pixel has colour 0, which tells the picture's corner apart from its neighbour.
  pixels[0] = 0;
  tooltest::write_bytes(dir / "small.pcx", tools::encode_pcx(9, 4, pixels, pal));
  ASSERT_EQ(run_vostrel({"archive", "create", dir / "a.dat", dir / "small.pcx"}, dir).exit_code, 0);

  for (const auto& args :
       std::vector<std::vector<std::string>>{{"archive", "render", dir / "small.pcx", dir / "file.png"},
                                             {"archive", "render", dir / "a.dat", "small.pcx", dir / "file.png"}}) {
    const auto r = run_vostrel(args, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    platform::PngImage img;
    ASSERT_TRUE(platform::read_png_rgb(dir / "file.png", img));
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 200);
    auto rgb = [&](int x, int y) {
      // Three bytes a pixel and 320 pixels a row: (8, 3) starts at 3 * (3 * 320 + 8) = 2904.
      const std::size_t i = 3 * static_cast<std::size_t>(y * 320 + x);
      return std::array<int, 3>{img.rgb[i], img.rgb[i + 1], img.rgb[i + 2]};
    };
    EXPECT_EQ(rgb(0, 0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(rgb(1, 0), (std::array<int, 3>{255, 130, 0}));
    // The last pixel of the 9 x 4 picture; one step to the right lies outside it.
    EXPECT_EQ(rgb(8, 3), (std::array<int, 3>{255, 130, 0}));
    EXPECT_EQ(rgb(9, 3), (std::array<int, 3>{0, 0, 0}));  // the padding byte, colour 0
    EXPECT_EQ(rgb(100, 100), (std::array<int, 3>{0, 0, 0}));
  }

  // A PCX header of 128 bytes and a 769-byte palette block already need 897 bytes, so 500 cannot
  // hold a 256-colour picture.
  tooltest::write_bytes(dir / "tiny.pcx", std::vector<std::uint8_t>(500, 0));
  const auto r = run_vostrel({"archive", "render", dir / "tiny.pcx", dir / "t.png"}, dir);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("too short"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// Files far larger than anything the tools take, made sparse so that they cost no disk:
// each is refused by what its size and head say, before its bytes are read.
TEST(ArchiveTool, LargeFilesAreRefusedBeforeTheyAreRead) {
  // 5,000,000,000 is above 2^32 = 4,294,967,296, beyond what 4-byte sizes and offsets can reach.
  // The long directory has 1,048,577 records of 19 bytes, 19,922,963 in all, one record more than
  // 1 Mi. The head F0 FF FF FF reads as a data size of 4,294,967,280, more than the 3,000,000,000
  // bytes of its file.
  struct Case {
    const char* what;
    // 64 bits wide, since 5,000,000,000 does not fit in 32.
    std::uint64_t bytes;
    std::vector<std::uint8_t> head;  // at the start; zeros after it
    std::vector<std::string> args;   // "F" stands for the file
    const char* message;
  };
  // A 4-byte data size of 0 and then only directory, 1 Mi + 1 records of it.
  const std::uint64_t long_directory = 4 + 19 * ((std::uint64_t{1} << 20) + 1);
  // clang-format off
  const Case cases[] = {
      {"a 5 GB archive listed", 5'000'000'000, {}, {"archive", "list", "F"}, "more than an archive can be"},
      {"a 5 GB archive extracted", 5'000'000'000, {}, {"archive", "extract", "F", "a", "o.bin"},
       "more than an archive can be"},
      {"a 5 GB archive rendered", 5'000'000'000, {}, {"archive", "render", "F", "a", "o.png"},
       "more than an archive can be"},
      {"a directory of a million records", long_directory, {}, {"archive", "list", "F"},
       "its directory is 19922963 bytes (1048577 records), more than the tools read"},
      {"a 1 GB entry", 1'000'000'000, {}, {"archive", "create", "o.dat", "F"},
       "is 1000000000 bytes; an entry holds at most 65535 (nothing written)"},
      {"a 1 GB picture of zeros", 1'000'000'000, {}, {"archive", "render", "F", "o.png"},
       "is 1000000000 bytes; a picture the show loads holds at most 65535"},
      {"an entry past a 3 GB file's end", 3'000'000'000,
       {0xF0, 0xFF, 0xFF, 0xFF}, {"archive", "list", "F"}, "points past the end of the file"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string file = dir / "big.bin";
    tooltest::write_bytes(file, c.head);
    // Growing the file fills it with zeros, so with an empty head the first four bytes give a data
    // size of 0 and all the rest counts as directory.
    tooltest::fs::resize_file(file, c.bytes);
    std::vector<std::string> args;
    // The real path is known only once the case's scratch folder exists, so the table holds "F"
    // and the path is put in here.
    for (const auto& a : c.args) args.push_back(a == "F" ? file : a);
    const auto r = run_vostrel(args, dir);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // All three output names are checked in every case, whichever command ran, since a refusal
    // must leave none of them.
    EXPECT_FALSE(tooltest::fs::exists(dir / "o.dat"));
    EXPECT_FALSE(tooltest::fs::exists(dir / "o.png"));
    EXPECT_FALSE(tooltest::fs::exists(dir / "o.bin"));
  }
}

}  // namespace
