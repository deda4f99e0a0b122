/*
 * Checks the building, parsing and searching of archives on bytes in memory. sample_archive()
 * makes a good archive of two entries; one test parses it back field by field, and the
 * DamagedArchive cases each spoil a fresh copy and expect a refusal with a fitting message. The
 * last test covers the limits on names and sizes when building.
 */
#include "tools/archive/archive_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The bytes are a 4-byte data size, 3 + 300 bytes of data and two 19-byte records, 345 in all. The
// second name fills all 12 characters, and its size of 300 needs both size bytes.
std::vector<std::uint8_t> sample_archive() {
  std::vector<tools::NamedBytes> entries{{"a.pcx", {1, 2, 3}}, {"twelve_chars", std::vector<std::uint8_t>(300, 7)}};
  std::vector<std::uint8_t> out;
  std::string error;
  EXPECT_TRUE(tools::build_archive(entries, out, error)) << error;
  return out;
}

TEST(ArchiveFile, BuiltArchiveParsesBackWithOffsetsIntoTheData) {
  const auto bytes = sample_archive();
  std::vector<tools::ArchiveItem> items;
  std::string error;
  ASSERT_TRUE(tools::parse_archive(bytes, items, error)) << error;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "a.pcx");
  EXPECT_EQ(items[0].offset, 4u);
  EXPECT_EQ(items[0].size, 3u);
  EXPECT_EQ(items[1].name, "twelve_chars");
  EXPECT_EQ(items[1].offset, 7u);
  EXPECT_EQ(items[1].size, 300u);
  // 303 is 0x012F, so the low byte is 0x2F, or 47.
  EXPECT_EQ(bytes[0], 3 + 300 - 256);  // data size, low byte
  EXPECT_EQ(bytes.size(), 4u + 303u + 2u * 19u);
  EXPECT_EQ(bytes[items[1].offset + 299], 7);
}

// A data size of 0 with nothing after it means no entries, which is not an error.
TEST(ArchiveFile, EmptyDirectoryIsAValidArchive) {
  const std::vector<std::uint8_t> bytes{0, 0, 0, 0};
  std::vector<tools::ArchiveItem> items;
  std::string error;
  EXPECT_TRUE(tools::parse_archive(bytes, items, error));
  EXPECT_TRUE(items.empty());
}

// Names must match exactly: case counts, and so does a trailing space.
TEST(ArchiveFile, FindTakesTheFirstOfTwoEqualNames) {
  const std::vector<tools::ArchiveItem> items{{"x", 4, 1}, {"X", 5, 1}, {"x", 6, 1}};
  ASSERT_NE(tools::find_item(items, "x"), nullptr);
  EXPECT_EQ(tools::find_item(items, "x")->offset, 4u);
  EXPECT_EQ(tools::find_item(items, "X")->offset, 5u);
  EXPECT_EQ(tools::find_item(items, "x "), nullptr);
}

// apply is a plain function pointer, so the lambdas given to it cannot capture anything.
struct Damage {
  const char* what;
  void (*apply)(std::vector<std::uint8_t>&);
  const char* message;  // a part of the error
};

class DamagedArchive : public testing::TestWithParam<Damage> {};

TEST_P(DamagedArchive, IsRefusedWithAReason) {
  auto bytes = sample_archive();
  GetParam().apply(bytes);
  std::vector<tools::ArchiveItem> items;
  std::string error;
  EXPECT_FALSE(tools::parse_archive(bytes, items, error));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// The directory of sample_archive starts at 4 + 303.
constexpr std::size_t kDir = 307;

// A record holds the name length at 0, the offset at 13 to 16 and the size at 17 and 18. Setting
// b[2] to 1 adds 65,536 to the data size, far past the 345 bytes. A low size byte of 0xFF turns
// 300 into 511, so the second entry would end at 7 + 511 = 518. Byte 16 is the top byte of the
// first entry's offset. Test names use the index because the descriptions contain spaces, which
// GoogleTest does not allow there.
INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedArchive,
    testing::Values(
        Damage{"shorter than the data size field", [](std::vector<std::uint8_t>& b) { b.resize(3); }, "too short"},
        Damage{"data size past the end", [](std::vector<std::uint8_t>& b) { b[2] = 1; }, "past the end"},
        Damage{"partial record", [](std::vector<std::uint8_t>& b) { b.pop_back(); }, "partial record"},
        Damage{"name length 13", [](std::vector<std::uint8_t>& b) { b[kDir + 19] = 13; }, "name length 13"},
        Damage{"entry past the end", [](std::vector<std::uint8_t>& b) { b[kDir + 19 + 17] = 0xFF; }, "runs past"},
        Damage{"offset near 4 GB", [](std::vector<std::uint8_t>& b) { b[kDir + 16] = 0xFF; }, "runs past"}),
    [](const testing::TestParamInfo<Damage>& p) { return "case" + std::to_string(p.index); });

TEST(ArchiveFile, BuildRefusesWhatTheDirectoryCannotHold) {
  struct Case {
    std::vector<tools::NamedBytes> entries;
    const char* message;
  };
  const Case cases[] = {
      {{{"thirteen_char", {1}}}, "1 to 12 characters"},
      {{{"", {1}}}, "1 to 12 characters"},
      {{{"big.pcx", std::vector<std::uint8_t>(65'536)}}, "at most 65535"},
      {{{"same", {1}}, {"same", {2}}}, "appears twice"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out{9};
    std::string error;
    EXPECT_FALSE(tools::build_archive(c.entries, out, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // 65,535 is the largest size that fits in 16 bits, so it must still be accepted, one byte below
  // the refused case.
  std::vector<std::uint8_t> out;
  std::string error;
  EXPECT_TRUE(
      tools::build_archive(std::vector<tools::NamedBytes>{{"max.pcx", std::vector<std::uint8_t>(65'535)}}, out, error));
}

}  // namespace
