// The files a play command's arguments name: folders, playlists, the natural order, shuffles.

#include "tools/play/play_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

// Checks how arguments become a list of files, calling the expansion, the ordering and the shuffle
// directly. The expansion tests build a small tree in a scratch folder, expand it, and compare
// both halves of the result: the files in order, made relative to the scratch folder, and the
// problems word for word. The files hold a single x, since only their names and places matter
// here. The ordering and shuffle tests work on plain strings and touch no disk.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Works on the text of the paths alone, so a file that does not exist can be compared too.
Files relative(const fixtures::ScratchDir& dir, const Files& files) {
  Files out;
  for (const auto& f : files) out.push_back(fs::path(f).lexically_relative(dir.path()).string());
  return out;
}

TEST(PlayList, NaturalOrderOfNames) {
  // Each row in order: every name before every later one, none before itself.
  const std::vector<Files> rows = {
      {"track1.mod", "track2.mod", "track10.mod", "track11.mod", "track100.mod"},
      {"alpha.mod", "Beta.mod", "gamma.mod", "ZETA.mod"},
      {"Song.mod", "song.mod", "song1.mod"},  // case decides only a tie
      {"a01.mod", "a1.mod", "a2.mod", "a010.mod"},
      {"", "1", "9", "10", "a", "a0", "b"},
      {"disc 1 - 9.mod", "disc 1 - 10.mod", "disc 2 - 1.mod"},
      {"99999999999999999999998", "99999999999999999999999", "100000000000000000000000"},
  };
  // Each pair is asked both ways round, so two names that compare as equal fail as surely as two
  // in the wrong order. That is why a01 and a1, the same number, still need a fixed order. The
  // last row's numbers have 23 and 24 digits, past what 64 bits hold.
  for (const Files& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      EXPECT_FALSE(tools::natural_less(row[i], row[i])) << row[i];
      for (std::size_t j = i + 1; j < row.size(); ++j) {
        EXPECT_TRUE(tools::natural_less(row[i], row[j])) << row[i] << " < " << row[j];
        EXPECT_FALSE(tools::natural_less(row[j], row[i])) << row[j] << " !< " << row[i];
      }
    }
  }
  // The folders decide before the file names do: x2 comes before x10 although z.mod comes after
  // a.mod.
  EXPECT_TRUE(tools::natural_path_less("d/x2/z.mod", "d/x10/a.mod"));
  // Compared as bytes, a.b would come first, because '.' is 0x2E and '/' is 0x2F.
  EXPECT_TRUE(tools::natural_path_less("d/a/b.mod", "d/a.b/a.mod"));  // a folder's parts, not its bytes
}

TEST(PlayList, FoldersGiveTheirFilesInNaturalOrderAndFilesStayAsGiven) {
  const fixtures::ScratchDir dir;
  // Written out of order, with three names the folder must leave out: a hidden file, a file in a
  // hidden folder, and a playlist.
  for (const char* name : {"mods/track10.mod", "mods/track2.mod", "mods/Beta.mod", "mods/alpha.mod", "mods/sub9/b.mod",
                           "mods/sub10/a.mod", "mods/.hidden.mod", "mods/.git/x.mod", "mods/list.m3u"}) {
    write_text(dir.path() / name, "x");
  }
  fs::create_directories(dir.path() / "empty");
  const tools::PlayList list =
      tools::expand_play_list({dir / "mods", dir / "not-there.mod", dir / "mods/track2.mod", dir / "empty"});
  // Subfolders take their place among the files by name, so sub9 and sub10 stand between Beta and
  // track2. A file named outright is kept even if it is missing or already came from the folder.
  EXPECT_EQ(relative(dir, list.files),
            (Files{"mods/alpha.mod", "mods/Beta.mod", "mods/sub9/b.mod", "mods/sub10/a.mod", "mods/track2.mod",
                   "mods/track10.mod", "not-there.mod", "mods/track2.mod"}));
  EXPECT_EQ(list.problems, Files{dir / "empty" + ": no files in the folder"});
}

TEST(PlayList, ListsReadRelativeToTheirFolderWithTheirProblemsNamed) {
  const fixtures::ScratchDir dir;
  for (const char* name : {"lib/a.mod", "lib/b b.mod", "lib/sub/c.mod", "lib/sub/d.mod", "lib/sub/e.mod"}) {
    write_text(dir.path() / name, "x");
  }
  write_text(dir.path() / "lists/inner.m3u8", "sub/e.mod\n");
  write_text(dir.path() / "lib/inner.m3u8", "sub/e.mod\n");
  // Expanding this must stop at the entry that leads back to the list itself.
  write_text(dir.path() / "lib/loop.m3u", "loop.m3u\n");
  write_text(dir.path() / "lib/all.M3U",
             "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:123,A - B\r\na.mod\r\n\r\n  missing.mod  \r\n"
             "sub\\c.mod\r\n" +
                 (dir.path() / "lib/b b.mod").string() +
                 "\n"
                 "http://example.org/x.mod\nfile://" +
                 (dir.path() / "lib/b%20b.mod").string() +
                 "\n"
                 "sub\ninner.m3u8\nloop.m3u\n");
  // The entries are out of order and skip from 2 to 10: the number after File sets the order,
  // while a problem is reported by its line in the text, 8 for File10.
  write_text(dir.path() / "lib/all.pls",
             "[playlist]\nNumberOfEntries=3\nFile2=sub/d.mod\nTitle2=D\n; a comment\nFile1=a.mod\n"
             "Length1=-1\nFile10=nope.mod\nVersion=2\n");
  write_text(dir.path() / "lib/none.pls", "[playlist]\nNumberOfEntries=0\n");

  const std::string all = dir / "lib/all.M3U";
  const tools::PlayList m3u = tools::expand_play_list({all});
  EXPECT_EQ(relative(dir, m3u.files), (Files{"lib/a.mod", "lib/sub/c.mod", "lib/b b.mod", "lib/b b.mod",
                                             "lib/sub/c.mod", "lib/sub/d.mod", "lib/sub/e.mod", "lib/sub/e.mod"}));
  EXPECT_EQ(m3u.problems, (Files{all + ":5: missing.mod: no such file",
                                 all + ":8: http://example.org/x.mod: not a file on this machine",
                                 all + ":12: loop.m3u:1: loop.m3u: a list that names itself, left out"}));

  const tools::PlayList pls = tools::expand_play_list({dir / "lib/all.pls", dir / "lib/none.pls"});
  EXPECT_EQ(relative(dir, pls.files), (Files{"lib/a.mod", "lib/sub/d.mod"}));
  EXPECT_EQ(pls.problems, (Files{dir / "lib/all.pls" + ":8: nope.mod: no such file",
                                 dir / "lib/none.pls" + ": no entries in the list"}));
}

TEST(PlayList, AShuffleIsAPermutationItsSeedRepeats) {
  Files files;
  for (int i = 0; i < 40; ++i) files.push_back("f" + std::to_string(i));
  Files a = files;
  Files b = files;
  Files c = files;
  tools::shuffle_play_list(a, 7);
  tools::shuffle_play_list(b, 7);
  tools::shuffle_play_list(c, 8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, files);
  EXPECT_NE(a, c);
  // Sorting destroys the drawn orders, so it comes after the comparisons between them.
  std::sort(a.begin(), a.end());
  std::sort(c.begin(), c.end());
  Files sorted = files;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(a, sorted);
  EXPECT_EQ(c, sorted);
  // The order a seed draws is fixed, so that a listener's --seed plays the same list later.
  Files five = {"a", "b", "c", "d", "e"};
  tools::shuffle_play_list(five, 1);
  // Any change to the generator or to how its draws are used shows here. std::shuffle would not
  // do, as its result may differ between standard libraries.
  EXPECT_EQ(five, (Files{"c", "b", "e", "d", "a"}));
}

}  // namespace
