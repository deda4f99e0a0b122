// The default picture archive: what the show's timeline and effects need from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "display/display.h"
#include "platform/pc_types.h"
#include "support/fixtures.h"
#include "tools/archive/archive_file.h"
#include "tools/tool_test_util.h"
#include "tools/tools.h"

namespace {

namespace fs = std::filesystem;

// Copying the fixture's list into a set drops repeats, so its size is the number of distinct
// pictures.
const std::set<std::string> kTimelineNames(fixtures::kTimelinePictures.begin(), fixtures::kTimelinePictures.end());

// One archive item in two forms: the stored file and its pixels. The frame holds 320 × 200 colour
// numbers without their palette, so pixels and palette can be compared apart.
struct Entry {
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 64000> frame{};
  // The last 768 bytes are 256 colours of three bytes each. The item must hold at least that many
  // bytes, or the range would begin before the data.
  std::vector<std::uint8_t> palette() const { return {bytes.end() - 768, bytes.end()}; }
  bool uses(std::uint8_t colour) const { return std::find(frame.begin(), frame.end(), colour) != frame.end(); }
};

class DefaultPictures : public testing::Test {
 protected:
  // Runs once for the suite, so the archive is built, parsed and decoded a single time and the
  // tests only read the results.
  static void SetUpTestSuite() {
    // The process id gives test processes running side by side a folder each.
    dir_ = fs::temp_directory_path() / ("vostrel_assets_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    // A folder that does not exist yet is made, inside one that does.
    ASSERT_EQ(tools::assets((dir_ / "new").string()), 0);
    std::string error;
    ASSERT_TRUE(tools::read_file_bytes((dir_ / "new" / "vostrelk.dat").string(), archive_, error)) << error;
    ASSERT_TRUE(tools::parse_archive(archive_, items_, error)) << error;
    for (const auto& item : items_) {
      // Two items of one name would share this entry and the later would replace the earlier, so
      // counting is done on items_, not on this map.
      Entry& e = entries_[item.name];
      e.bytes.assign(archive_.begin() + item.offset, archive_.begin() + item.offset + item.size);
      display::decode_pcx(e.bytes, 0, 0, e.frame);
    }
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // at() throws on a name the archive lacks, where operator[] would quietly add an empty entry.
  static const Entry& entry(const std::string& name) { return entries_.at(name); }

  static inline fs::path dir_;
  static inline std::vector<std::uint8_t> archive_;
  static inline std::vector<tools::ArchiveItem> items_;
  static inline std::map<std::string, Entry> entries_;
};

TEST_F(DefaultPictures, HoldExactlyTheNamesOfTheTimeline) {
  std::set<std::string> names;
  for (const auto& item : items_) names.insert(item.name);
  // The set of names hides a picture stored twice; comparing the raw item count brings it out.
  EXPECT_EQ(items_.size(), kTimelineNames.size());
  EXPECT_EQ(names, kTimelineNames);
}

// Walks the run-length data on its own: every row of 320 bytes complete, no run across a
// row's end, the stream ending exactly at the palette marker.
TEST_F(DefaultPictures, EachIsAWholeScreenPcxThatFitsThePicturePool) {
  for (const auto& [name, e] : entries_) {
    SCOPED_TRACE(name);
    const auto& b = e.bytes;
    ASSERT_LT(b.size(), pc::kPicturePoolBytes);
    // 128 bytes of header, then at the end one marker byte and 768 of palette. This has to be an
    // ASSERT, as the unsigned subtraction for `end` below would wrap on a shorter file.
    ASSERT_GT(b.size(), 128u + 769u);
    EXPECT_EQ(b[0], 0x0A);
    EXPECT_EQ(b[1], 5);
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(b[3], 8);
    EXPECT_EQ(b[65], 1);
    // Words are stored low byte first: 0x3F, 0x01 reads as 0x013F, which is 319.
    auto u16 = [&](std::size_t at) { return b[at] | b[at + 1] << 8; };
    EXPECT_EQ(u16(4), 0);
    EXPECT_EQ(u16(6), 0);
    EXPECT_EQ(u16(8), 319);
    EXPECT_EQ(u16(10), 199);
    EXPECT_EQ(u16(66), 320);
    const std::size_t end = b.size() - 769;
    EXPECT_EQ(b[end], 0x0C);
    std::size_t at = 128;
    for (int row = 0; row < 200; ++row) {
      int x = 0;
      while (x < 320) {
        ASSERT_LT(at, end) << "row " << row;
        const std::uint8_t v = b[at++];
        // A byte from 0xC0 up is a run: its low six bits are the count and the next byte, skipped
        // here, is the colour. 0xC5 therefore adds 5 pixels and uses two bytes, while 0x20 adds
        // one pixel and uses one.
        x += v >= 0xC0 ? (at++, v & 0x3F) : 1;
      }
      // A run of 5 starting at x = 318 leaves x at 323, which ends the inner loop but fails here.
      ASSERT_EQ(x, 320) << "a run crosses the end of row " << row;
    }
    // Fails on bytes left over before the marker, and also when the last run took the marker
    // itself as its colour, which leaves `at` one past `end`.
    EXPECT_EQ(at, end);
  }
}

TEST_F(DefaultPictures, FadeInPicturesDrawWithColour255) {
  for (const char* name : {"gravis.pcx", "start.pcx", "brisol03.pcx", "elf1.pcx"}) {
    EXPECT_TRUE(entry(name).uses(255)) << name;
  }
}

TEST_F(DefaultPictures, GlowPictureHasAllFourGlowingColoursAndOthers) {
  const Entry& crew = entry("crew.pcx");
  for (const int g : {249, 250, 253, 252}) EXPECT_TRUE(crew.uses(static_cast<std::uint8_t>(g))) << g;
  const auto other = std::count_if(crew.frame.begin(), crew.frame.end(),
                                   [](std::uint8_t p) { return p != 249 && p != 250 && p != 252 && p != 253; });
  EXPECT_GT(other, 0);
}

// Frames that follow one another in the show: each changes the picture, none the palette.
TEST_F(DefaultPictures, AnimationFramesDifferButShareTheirPalette) {
  // A name may come back within a sequence, since what counts is each step from one picture to the
  // next; the last picture of one list is not compared with the first of another.
  const std::vector<std::vector<std::string>> sequences{
      {"pordask0.pcx", "pordask1.pcx", "pordask0.pcx"},
      {"pordask1.pcx", "pordask2.pcx", "pordask3.pcx", "pordask4.pcx", "pordask5.pcx", "pordask6.pcx"},
      {"brisol03.pcx", "brisol02.pcx", "brisol7.pcx", "brisol01.pcx", "brisol0.pcx", "brisol4.pcx", "brisol5.pcx",
       "brisol6.pcx", "brisol1.pcx", "brisol3.pcx", "brisol2.pcx", "brisol3.pcx", "brisol1.pcx", "brisol6.pcx"},
      {"qd1-2.pcx", "qd1-1.pcx", "qd1-2.pcx"},
  };
  for (const auto& seq : sequences)
    for (std::size_t i = 0; i + 1 < seq.size(); ++i) {
      const Entry &a = entry(seq[i]), &b = entry(seq[i + 1]);
      EXPECT_NE(a.frame, b.frame) << seq[i] << " -> " << seq[i + 1];
      EXPECT_EQ(a.palette(), b.palette()) << seq[i] << " -> " << seq[i + 1];
    }
}

TEST(Assets, RefusesAFolderThatCannotBeMade) {
  tooltest::ScratchDir dir;
  tooltest::write_bytes(dir / "file", {1});
  testing::internal::CaptureStderr();
  // "file" is a regular file, so no folder can be created beneath it.
  EXPECT_EQ(tools::assets(dir / "file/sub"), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot make the folder"), std::string::npos) << err;
  testing::internal::CaptureStderr();
  // Here the path itself exists but is a file, which has its own message.
  EXPECT_EQ(tools::assets(dir / "file"), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is not a folder"), std::string::npos);
}

}  // namespace
