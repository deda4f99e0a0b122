/*
 * Checks the file, memory, environment and program-ending calls of the pc interface against a real
 * directory and a modelled machine. The fixture gives each test a scratch directory and makes its
 * machine the current one, which is where the free pc functions find their state. Tests put files
 * there by ordinary host means under bare names, then open them through pc and compare results,
 * positions and error codes with what the host file holds. Calls that end the program are seen as
 * a ProgramExit exception.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "support/fixtures.h"

namespace {

using platform::DosError;
using platform::OpenMode;

// The order of the members matters: they are destroyed from the last to the first, so the scope
// lets go of the machine before the machine is destroyed, and the directory goes last.
struct DosTest : ::testing::Test {
  fixtures::ScratchDir dir;
  platform::Machine m;
  platform::MachineScope scope{m};
};

TEST_F(DosTest, ReadsSeeksAndPositionsAgreeWithTheFileWhateverTheirMix) {
  // Small and large reads, reads across the end, seeks from every origin (before the
  // start too) and position and size queries in a random mix, on two handles at once,
  // against the file's bytes themselves.
  fixtures::Bytes bytes(70'000);
  // The first term repeats every 256 bytes; the second adds one every 512, so data from the wrong
  // block doesn't pass for the right one. Byte 0 is 0 and byte 512 is 1.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
  fixtures::write_file("big.dat", bytes);
  const auto size = static_cast<std::int64_t>(bytes.size());
  std::uint32_t seed = 99;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1'103'515'245u + 12'345u;
    // Signed, because seek offsets below are made by subtracting from it and have to be able to go
    // negative.
    return static_cast<std::int64_t>((seed >> 8) % n);
  };
  const pc::FileHandle handles[2] = {pc::file_open("big.dat", OpenMode::Read).value,
                                     pc::file_open("big.dat", OpenMode::Read).value};
  // One expected position for each handle: two handles on the same file must not move each other.
  std::int64_t expected[2] = {0, 0};
  std::vector<std::uint8_t> into;
  for (int op = 0; op < 3000; ++op) {
    const int k = static_cast<int>(next(2));
    const pc::FileHandle h = handles[k];
    std::int64_t& at = expected[k];
    switch (next(5)) {
      case 0:
      case 1: {
        // Mostly under 64 bytes, with one in four up to 39,999. A length of zero occurs too and
        // must succeed.
        into.assign(static_cast<std::size_t>(next(4) == 0 ? next(40'000) : next(64)), 0);
        const auto r = pc::file_read(h, into);
        ASSERT_TRUE(r.ok());
        // The position may lie past the end, where nothing is left to read and the difference is
        // negative. At 69,990 a read of 64 bytes gives 10.
        const std::int64_t n = std::clamp<std::int64_t>(size - at, 0, static_cast<std::int64_t>(into.size()));
        ASSERT_EQ(r.value, n) << "op " << op;
        // The minimum keeps the iterator inside the vector when the position is past the end.
        ASSERT_TRUE(std::equal(into.begin(), into.begin() + n, bytes.begin() + std::min(at, size))) << "op " << op;
        at += n;
        break;
      }
      case 2: {
        const auto from = static_cast<pc::SeekFrom>(next(3));
        // From the start, offsets run from -500 to 71,499; from the other origins, from -35,000 to
        // 36,999. Targets thus fall before the file, inside it and beyond its end.
        const std::int64_t offset =
            next(static_cast<std::uint32_t>(size + 2000)) - (from == pc::SeekFrom::Start ? 500 : size / 2);
        const std::int64_t origin = from == pc::SeekFrom::Start ? 0 : from == pc::SeekFrom::Current ? at : size;
        const auto r = pc::file_seek(h, offset, from);
        if (origin + offset < 0) {
          // A refused seek leaves the expected position alone, so later operations on this handle
          // show whether the real one stayed put. Seeking past the end, by contrast, is allowed.
          EXPECT_EQ(r.error, DosError::SeekError) << "op " << op;
        } else {
          at = origin + offset;
          ASSERT_TRUE(r.ok()) << "op " << op;
          EXPECT_EQ(r.value, at) << "op " << op;
        }
        break;
      }
      case 3:
        ASSERT_EQ(pc::file_tell(h).value, at) << "op " << op;
        break;
      default:
        // The expected position isn't touched here, so a size query that moved the file would fail
        // a later check.
        ASSERT_EQ(pc::file_size(h).value, size) << "op " << op;
        break;
    }
  }
  for (const pc::FileHandle h : handles) pc::file_close(h);
}

TEST_F(DosTest, OpenReportsDosErrorCodes) {
  fixtures::write_file("present.dat", {1, 2, 3});
  std::filesystem::create_directory("folder");
  // A missing last part of the name is a missing file. A missing folder, or a file used as one, is
  // a missing path.
  struct Case {
    const char* name;
    DosError error;
    // clang-format off
  } cases[] = {
      {"present.dat", DosError::None},
      {"absent.dat", DosError::FileNotFound},
      {"nofolder/x.dat", DosError::PathNotFound},
      {"present.dat/x", DosError::PathNotFound},
      {"folder", DosError::AccessDenied},
      {"", DosError::FileNotFound},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto r = pc::file_open(c.name, OpenMode::Read);
    EXPECT_EQ(r.error, c.error) << c.name;
    if (r.ok()) pc::file_close(r.value);
  }
}

TEST_F(DosTest, HandlesRunOut) {
  fixtures::write_file("f", {0});
  std::vector<platform::FileHandle> open;
  // Opening the same file again takes a new handle each time, so one file is enough to use them
  // up.
  for (int i = 0; i < platform::kMaxOpenFiles; ++i) {
    auto r = pc::file_open("f", OpenMode::Read);
    ASSERT_TRUE(r.ok());
    open.push_back(r.value);
  }
  EXPECT_EQ(pc::file_open("f", OpenMode::Read).error, DosError::NoHandle);
  // Giving back one handle is enough for the next open to succeed.
  pc::file_close(open.back());
  EXPECT_TRUE(pc::file_open("f", OpenMode::Read).ok());
  EXPECT_EQ(pc::file_close(999), DosError::InvalidHandle);
}

TEST_F(DosTest, ReadSeekSizeAndReadOnlyFiles) {
  fixtures::write_file("f", {10, 11, 12, 13, 14});
  ::chmod("f", 0444);
  auto h = pc::file_open("f", OpenMode::Read);
  ASSERT_TRUE(h.ok());
  std::uint8_t buf[8]{};
  // With no origin given, the offset counts from the start. Two of the five bytes are left after
  // it, fewer than the buffer holds.
  EXPECT_EQ(pc::file_seek(h.value, 3).value, 3u);
  auto r = pc::file_read(h.value, buf);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value, 2);  // a short read is not an error
  EXPECT_EQ(buf[0], 13);
  EXPECT_EQ(pc::file_tell(h.value).value, 5u);
  EXPECT_EQ(pc::file_size(h.value).value, 5u);
  EXPECT_EQ(pc::file_close(h.value), DosError::None);
}

TEST_F(DosTest, PicturePoolIsBounded) {
  // Fills the pool so far that not one more byte fits. After the second allocation, 392 bytes
  // fewer, a request for 500 still fails.
  std::uint8_t* a = pc::pool_alloc(65'392);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(pc::pool_alloc(1), nullptr);
  pc::pool_free(a);
  std::uint8_t* b = pc::pool_alloc(65'000);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(pc::pool_alloc(500), nullptr);
  pc::pool_free(b);
}

TEST_F(DosTest, ConventionalMemoryBlocks) {
  // Sizes and block numbers count paragraphs of 16 bytes, so 0x1800 of them are 0x18000 bytes.
  m.dos().set_free_paragraphs_limit(0x2000);  // 128 KB
  auto big = pc::mem_alloc(0x1800);           // 96 KB, over one segment
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(pc::mem_block(big.value).size(), 0x18000u);
  // Only 0x800 paragraphs remain, too few for this request but exactly enough for the next, which
  // lands directly behind the first block.
  EXPECT_EQ(pc::mem_alloc(0x1000).error, DosError::OutOfMemory);
  auto small = pc::mem_alloc(0x800);
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small.value, big.value + 0x1800);
  EXPECT_EQ(pc::mem_free(big.value), DosError::None);
  EXPECT_EQ(pc::mem_free(big.value), DosError::InvalidBlock);
  EXPECT_TRUE(pc::mem_alloc(0x1000).ok());  // first fit reuses the hole
  EXPECT_TRUE(pc::mem_block(0x0001).empty());
}

TEST_F(DosTest, EnvironmentOverridesAndConsole) {
  m.dos().setenv_override("ULTRASND", "240,1,1,5,5");
  EXPECT_EQ(pc::get_env("ULTRASND"), "240,1,1,5,5");
  // An empty optional makes the variable read as not set, which is different from an empty value.
  m.dos().setenv_override("ULTRASND", std::nullopt);
  EXPECT_EQ(pc::get_env("ULTRASND"), std::nullopt);
  std::ostringstream out;
  m.dos().set_console(&out);
  // The message is printed before the exception is thrown, with both halves of the address padded
  // to four hex digits.
  EXPECT_THROW(pc::runtime_error(100, 0x0A1F, 0x00DD), platform::ProgramExit);
  EXPECT_EQ(out.str(), "Runtime error 100 at 0A1F:00DD.\n");
}

TEST_F(DosTest, BreakRequestEndsAtTheNextFileOperationWith255) {
  // The request does nothing by itself; it waits for the next file call. That call ends the
  // program before it can report that "x" doesn't exist.
  m.request_break();
  try {
    (void)pc::file_open("x", OpenMode::Read);
    FAIL() << "no exit";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.code, 255);
  }
}

}  // namespace

namespace {

// Reads through the buffer, across its edges, after seeks back and forth and in pieces
// larger than it: every byte is the file's own.
TEST_F(DosTest, BufferedReadsGiveTheFilesBytesWhereverTheyStart) {
  constexpr std::size_t kBytes = 300'000;
  std::vector<std::uint8_t> data(kBytes);
  for (std::size_t i = 0; i < kBytes; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  fixtures::write_file("big", data);
  auto h = pc::file_open("big", OpenMode::Read);
  ASSERT_TRUE(h.ok());
  // The steps sit around multiples of 65,536 and the end of the file. Twelve bytes from 65,530
  // cross the first edge; 19 from 299,990 give just 10, and the read after that gives none.
  struct Step {
    std::int64_t seek;  // from the start; -1 reads on from where the last read ended
    std::size_t bytes;
  } steps[] = {{0, 19},      {-1, 19},      {65'530, 12}, {-1, 65'535}, {10, 4},     {131'000, 65'535},
               {-1, 65'535}, {299'990, 19}, {-1, 5},      {65'536, 1},  {65'535, 2}, {0, 65'535}};
  std::uint64_t pos = 0;
  for (const auto& s : steps) {
    if (s.seek >= 0) {
      ASSERT_EQ(pc::file_seek(h.value, s.seek, platform::SeekFrom::Start).value, s.seek);
      pos = static_cast<std::uint64_t>(s.seek);
    }
    // Filled with a value other than zero, so that bytes the read reports but never wrote are
    // likely to show.
    std::vector<std::uint8_t> got(s.bytes, 0xEE);
    const auto r = pc::file_read(h.value, got);
    ASSERT_EQ(r.error, DosError::None);
    // The subtraction is unsigned, so no step may seek past the end of the file.
    const std::size_t expect = std::min<std::size_t>(s.bytes, kBytes - pos);
    ASSERT_EQ(r.value, expect) << "at " << pos;
    for (std::size_t i = 0; i < expect; ++i) ASSERT_EQ(got[i], data[pos + i]) << "at " << pos + i;
    pos += expect;
    EXPECT_EQ(pc::file_tell(h.value).value, pos);
  }
  EXPECT_EQ(pc::file_seek(h.value, -4, platform::SeekFrom::End).value, kBytes - 4);
  EXPECT_EQ(pc::file_seek(h.value, -1, platform::SeekFrom::Start).error, DosError::SeekError);
  EXPECT_EQ(pc::file_size(h.value).value, kBytes);
  pc::file_close(h.value);
}

// Only regular files are files: a pipe (even with its other end open) and a device are
// absent, and opening them neither waits nor reads.
TEST_F(DosTest, PipesAndDevicesAreNoFiles) {
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  // Opened for both reading and writing, the pipe has a reader and a writer from the start, and
  // this open itself doesn't wait for a partner.
  const int writer = ::open("pipe", O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::symlink("/dev/zero", "zero.dat"), 0);
  // A link to itself can never be resolved, which counts as a missing path rather than a missing
  // file.
  ASSERT_EQ(::symlink("loop.dat", "loop.dat"), 0);
  struct Case {
    const char* name;
    OpenMode mode;
    DosError error;
    // clang-format off
  } cases[] = {
      {"pipe", OpenMode::Read, DosError::FileNotFound},
      {"pipe", OpenMode::ReadWrite, DosError::FileNotFound},
      {"zero.dat", OpenMode::Read, DosError::FileNotFound},
      {"/dev/null", OpenMode::ReadWrite, DosError::FileNotFound},
      {"loop.dat", OpenMode::Read, DosError::PathNotFound},
  };
  // clang-format on
  for (const auto& c : cases) {
    const auto r = pc::file_open(c.name, c.mode);
    EXPECT_EQ(r.error, c.error) << c.name;
    if (r.ok()) pc::file_close(r.value);
  }
  // A refused open must not keep a handle.
  EXPECT_EQ(m.dos().open_files(), 0);
  ::close(writer);
}

}  // namespace
