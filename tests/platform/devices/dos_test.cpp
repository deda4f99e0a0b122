#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "platform/machine.h"
#include "platform/pc.h"
#include "support/fixtures.h"

namespace {

using platform::DosError;
using platform::OpenMode;

struct DosTest : ::testing::Test {
  fixtures::ScratchDir dir;
  platform::Machine m;
  platform::MachineScope scope{m};
};

TEST_F(DosTest, OpenReportsDosErrorCodes) {
  fixtures::write_file("present.dat", {1, 2, 3});
  std::filesystem::create_directory("folder");
  struct Case {
    const char* name;
    DosError error;
  } cases[] = {
      {"present.dat", DosError::None},
      {"absent.dat", DosError::FileNotFound},
      {"nofolder/x.dat", DosError::PathNotFound},
      {"present.dat/x", DosError::PathNotFound},
      {"folder", DosError::AccessDenied},
      {"", DosError::FileNotFound},
  };
  for (const auto& c : cases) {
    auto r = pc::file_open(c.name, OpenMode::Read);
    EXPECT_EQ(r.error, c.error) << c.name;
    if (r.ok()) pc::file_close(r.value);
  }
}

TEST_F(DosTest, HandlesRunOut) {
  fixtures::write_file("f", {0});
  std::vector<platform::FileHandle> open;
  for (int i = 0; i < platform::kMaxOpenFiles; ++i) {
    auto r = pc::file_open("f", OpenMode::Read);
    ASSERT_TRUE(r.ok());
    open.push_back(r.value);
  }
  EXPECT_EQ(pc::file_open("f", OpenMode::Read).error, DosError::NoHandle);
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
  m.dos().set_free_paragraphs_limit(0x2000);  // 128 KB
  auto big = pc::mem_alloc(0x1800);           // 96 KB, over one segment
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(pc::mem_block(big.value).size(), 0x18000u);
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
  m.dos().setenv_override("ULTRASND", std::nullopt);
  EXPECT_EQ(pc::get_env("ULTRASND"), std::nullopt);
  std::ostringstream out;
  m.dos().set_console(&out);
  EXPECT_THROW(pc::runtime_error(100, 0x0A1F, 0x00DD), platform::ProgramExit);
  EXPECT_EQ(out.str(), "Runtime error 100 at 0A1F:00DD.\n");
}

TEST_F(DosTest, BreakRequestEndsAtTheNextFileOperationWith255) {
  m.request_break();
  try {
    (void)pc::file_open("x", OpenMode::Read);
    FAIL() << "no exit";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.code, 255);
  }
}

}  // namespace
