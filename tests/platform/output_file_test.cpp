// Files written whole or not at all: what is under the target's name before, during and
// after a write that is committed, dropped or fails.

#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "support/fixtures.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Entries come back in no fixed order, so a set is compared. Any temporary file left beside the
// target would show up as an extra name.
std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(OutputFile, AnOldFileStaysUntilTheNewOneIsWholeAndAFailedOneLeavesIt) {
  fixtures::ScratchDir dir;
  fixtures::write_file("out.bin", {1, 2, 3});
  ::chmod("out.bin", 0640);
  {
    OutputFile out;
    ASSERT_TRUE(out.open("out.bin")) << out.error();
    ASSERT_TRUE(out.write(std::string_view("new")));
    // The read comes after a successful write but before any commit, so the new bytes must not yet
    // be visible under the target's name.
    EXPECT_EQ(fixtures::read_file("out.bin"), (fixtures::Bytes{1, 2, 3}));
    // Dropped: the old file is as it was, and nothing else is left.
  }
  EXPECT_EQ(fixtures::read_file("out.bin"), (fixtures::Bytes{1, 2, 3}));
  EXPECT_EQ(names(dir.path()), (std::set<std::string>{"out.bin"}));

  // This one object goes through a failed commit and then a good one, so open() has to clear the
  // earlier failure or the last commit would be refused.
  OutputFile out;
  ASSERT_TRUE(out.open("out.bin"));
  out.write(std::string_view("new"));
  // The writing itself went well; a failure reported by the caller is enough to make commit()
  // refuse and to supply the reason after the path.
  out.fail("the encoder gave up");
  EXPECT_FALSE(out.commit());
  EXPECT_EQ(out.error(), "cannot write out.bin: the encoder gave up");
  EXPECT_EQ(fixtures::read_file("out.bin"), (fixtures::Bytes{1, 2, 3}));
  EXPECT_EQ(names(dir.path()), (std::set<std::string>{"out.bin"}));

  ASSERT_TRUE(out.open("out.bin"));
  // The bytes count up and wrap every 256, ending at 63, so most lost or shifted pieces would
  // change the comparison. The two bytes written first put the large block at offset 2.
  std::vector<std::uint8_t> big(200'000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(out.write(std::string_view("ab")));
  ASSERT_TRUE(out.write(big));
  ASSERT_TRUE(out.commit()) << out.error();
  fixtures::Bytes want{'a', 'b'};
  want.insert(want.end(), big.begin(), big.end());
  EXPECT_EQ(fixtures::read_file("out.bin"), want);
  EXPECT_EQ(names(dir.path()), (std::set<std::string>{"out.bin"}));
  struct stat st {};
  ::stat("out.bin", &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // a file written over keeps its permissions
}

TEST(OutputFile, ALinkStaysALinkAndADeviceIsWrittenAsItIs) {
  fixtures::ScratchDir dir;
  fs::create_directory("real");
  fixtures::write_file("real/target", {9});
  // The target lies in another directory than the link. Replacing the name "link" itself would
  // turn it into a plain file and leave real/target holding 9.
  fs::create_symlink("real/target", "link");
  OutputFile out;
  ASSERT_TRUE(out.open("link"));
  out.write(std::string_view("x"));
  ASSERT_TRUE(out.commit()) << out.error();
  EXPECT_TRUE(fs::is_symlink("link"));
  EXPECT_EQ(fixtures::read_file("real/target"), (fixtures::Bytes{'x'}));

  ASSERT_TRUE(out.open("/dev/null"));
  EXPECT_EQ(out.path(), "/dev/null");
  out.write(std::string_view("gone"));
  EXPECT_TRUE(out.commit());

  // Linux accepts the open of /dev/full but fails writes with ENOSPC. The result of write() is not
  // checked here; the failure has to come out of commit().
  ASSERT_TRUE(out.open("/dev/full"));
  out.write(std::string_view("never"));
  EXPECT_FALSE(out.commit());
  EXPECT_EQ(out.error(), "cannot write /dev/full: No space left on device");
}

// A hard link matches through its inode. A missing file has none, so there the names decide, with
// "sub/.." folded away: "sub/../missing" equals "missing". "sub/a" differs from "a" because sub is
// empty.
TEST(OutputFile, SameFileByInodeOrByName) {
  fixtures::ScratchDir dir;
  fixtures::write_file("a", {1});
  fs::create_hard_link("a", "hard");
  fs::create_directory("sub");
  struct Case {
    const char* output;
    const char* input;
    bool same;
    // clang-format off
  } cases[] = {
      {"a", "a", true},           {"hard", "a", true},         {"sub/../a", "a", true},
      {"./a", "a", true},         {"missing", "missing", true}, {"sub/../missing", "missing", true},
      {"a", "missing", false},    {"missing", "a", false},      {"sub/a", "a", false},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(same_file(c.output, c.input), c.same) << c.output << " / " << c.input;
}

}  // namespace
}  // namespace platform
