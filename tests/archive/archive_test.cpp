/*
 * Checks the archive reader against small archive files that each test builds byte by byte as
 * vostrelk.dat. A test writes the file, then asks the fixture to read one entry on an emulated DOS
 * machine; the result comes back either as the entry's bytes or as the exit code and console text
 * of a program that ended. The fixture also checks after each read that no pool memory is held, so
 * the tests themselves look only at results.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "archive/archive.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "support/fixtures.h"

namespace {

using fixtures::Bytes;

// One read's result; data stays empty when the program exits, so an empty entry can be told from a
// failure only by exit_code.
struct Outcome {
  int exit_code = -1;  // -1: returned
  std::string console;
  Bytes data;
};

struct ArchiveTest : ::testing::Test {
  fixtures::ScratchDir dir;
  platform::Machine m;
  // Declared after m, so it is set up on a finished machine and ends before that machine is
  // destroyed.
  platform::MachineScope scope{m};
  std::ostringstream console;

  void SetUp() override { m.dos().set_console(&console); }

  Outcome read(std::string_view name) {
    Outcome o;
    console.str("");
    m.dos().close_all();  // what a failure left open, as the host's tidy-up does
    try {
      archive::PictureBlock b = archive::read_archive_entry(name);
      // The bytes are copied out first, because the block goes back to the pool on the next line.
      o.data.assign(b.data, b.data + b.size);
      archive::release_picture_block(b);
    } catch (const platform::ProgramExit& e) {
      o.exit_code = e.code;
    }
    o.console = console.str();
    // Only a read that returns must have closed its file; an exit may leave it open until the next
    // call's close_all.
    if (o.exit_code == -1) {
      EXPECT_EQ(m.dos().open_files(), 0);
    }
    EXPECT_EQ(m.dos().pool_used(), 0u);
    return o;
  }
};

// Takes the line without its newline. The prefix fills columns 0 to 20, then come four hex digits,
// a colon, four more and a full stop, 31 characters in all; the hex letters must be upper case.
bool is_runtime_error_line(const std::string& line, int code) {
  char expected[32];
  std::snprintf(expected, sizeof expected, "Runtime error %03d at ", code);
  if (line.rfind(expected, 0) != 0 || line.size() != 31) return false;
  for (std::size_t i : {21u, 22u, 23u, 24u, 26u, 27u, 28u, 29u})
    if (!std::isxdigit(static_cast<unsigned char>(line[i])) || std::islower(static_cast<unsigned char>(line[i])))
      return false;
  return line[25] == ':' && line[30] == '.';
}

TEST_F(ArchiveTest, FindsEntriesByExactName) {
  fixtures::write_file(
      "vostrelk.dat",
      fixtures::archive(
          {{"a.pcx", {1, 2, 3}}, {"twin.pcx", {4}}, {"twin.pcx", {5, 5}}, {"abcdefghijkl", {6}}, {"empty", {}}}));
  EXPECT_EQ(read("a.pcx").data, (Bytes{1, 2, 3}));
  EXPECT_EQ(read("twin.pcx").data, (Bytes{4}));  // the first of two equal names
  EXPECT_EQ(read("abcdefghijkl").data, (Bytes{6}));
  const Outcome empty = read("empty");
  EXPECT_EQ(empty.exit_code, -1);
  EXPECT_TRUE(empty.data.empty());

  // Near misses: other case, a trailing space, a prefix, a path, and a 13-letter name that would
  // match the 12-letter entry if it were cut short.
  for (const char* missing : {"A.PCX", "a.pcx ", "a", "abcdefghijklm", "./a.pcx", ""}) {
    const Outcome o = read(missing);
    EXPECT_EQ(o.exit_code, 1) << missing;
    EXPECT_EQ(o.console, std::string("Fatal error, ") + missing + " is missing!\n");
  }
}

TEST_F(ArchiveTest, EntryDataMayLieAnywhere) {
  // data_size 0 puts the directory right after it; the record points past it.
  Bytes file{0, 0, 0, 0};
  // The record takes 19 bytes after the 4-byte data_size, so offset 23 is the first byte behind
  // it.
  const Bytes rec = fixtures::archive_record("far.pcx", 23, 3);
  file.insert(file.end(), rec.begin(), rec.end());
  file.insert(file.end(), {7, 8, 9});
  fixtures::write_file("vostrelk.dat", file);
  // The bytes after the record read as a partial record once the name is not found,
  // but the lookup of far.pcx stops before them.
  EXPECT_EQ(read("far.pcx").data, (Bytes{7, 8, 9}));
}

TEST_F(ArchiveTest, DamagedRecordsNeverMatch) {
  // Name length 13 with a name that would match if the length were believed.
  const Bytes bad = fixtures::archive_record("x.pcx", 4, 1, 13);
  const Bytes huge = fixtures::archive_record("x.pcx", 4, 1, 255);
  Bytes extra = bad;
  extra.insert(extra.end(), huge.begin(), huge.end());
  // All three x.pcx records point at offset 4, where y.pcx's byte 42 lies, so only their name
  // lengths differ.
  const Bytes good = fixtures::archive_record("x.pcx", 4, 1);
  extra.insert(extra.end(), good.begin(), good.end());
  fixtures::write_file("vostrelk.dat", fixtures::archive({{"y.pcx", {42}}}, extra));
  EXPECT_EQ(read("x.pcx").data, (Bytes{42}));  // found by the good record only
  // The two zero bytes count as part of the name asked for, so it differs from x.pcx.
  EXPECT_EQ(read(std::string_view("x.pcx\0\0", 7)).exit_code, 1);
}

TEST_F(ArchiveTest, FileFailuresAreRuntimeErrors) {
  struct Case {
    const char* what;
    Bytes file;
    const char* name;
    int code;
  };
  Bytes partial = fixtures::archive({{"a.pcx", {1}}});
  // Four bytes of a second record: a search for b.pcx runs into them and fails, while a.pcx is
  // found before they are reached.
  partial.insert(partial.end(), {5, 'b', '.', 'p'});
  Bytes past_end = fixtures::archive({{"a.pcx", {1, 2}}});
  past_end[0] = 0xFF;  // data_size points past the end of the file
  Bytes entry_past_end{0, 0, 0, 0};
  // The data begin inside the file at offset 4, but 500 bytes from there run past its end.
  const Bytes rec = fixtures::archive_record("a.pcx", 4, 500);
  entry_past_end.insert(entry_past_end.end(), rec.begin(), rec.end());
  const Case cases[] = {
      {"partial record, name after it", partial, "b.pcx", 100},
      {"partial record, name before it", partial, "a.pcx", -1},
      {"directory past the end", past_end, "a.pcx", 100},
      {"entry past the end", entry_past_end, "a.pcx", 100},
      {"too short for data_size", Bytes{1, 0}, "a.pcx", 100},
  };
  for (const auto& c : cases) {
    fixtures::write_file("vostrelk.dat", c.file);
    const Outcome o = read(c.name);
    EXPECT_EQ(o.exit_code, c.code) << c.what;
    // Skips the case that returns, which has no error line to check.
    if (c.code > 1) {
      EXPECT_TRUE(is_runtime_error_line(o.console.substr(0, o.console.size() - 1), c.code)) << o.console;
    }
  }
}

TEST_F(ArchiveTest, MissingOrUnopenableArchive) {
  Outcome o = read("a.pcx");
  EXPECT_EQ(o.exit_code, 2);
  EXPECT_TRUE(is_runtime_error_line(o.console.substr(0, o.console.size() - 1), 2)) << o.console;
  EXPECT_EQ(o.console.back(), '\n');
  // A directory of that name exists but cannot be opened as a file, which gives code 5 rather than
  // 2.
  std::filesystem::create_directory("vostrelk.dat");
  EXPECT_EQ(read("a.pcx").exit_code, 5);
}

TEST_F(ArchiveTest, ReadOnlyArchiveWorks) {
  fixtures::write_file("vostrelk.dat", fixtures::archive({{"a.pcx", {1}}}));
  std::filesystem::permissions("vostrelk.dat", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  EXPECT_EQ(read("a.pcx").data, (Bytes{1}));
}

TEST_F(ArchiveTest, BlockLargerThanThePoolIsError203) {
  Bytes file{0, 0, 0, 0};
  const Bytes rec = fixtures::archive_record("big.pcx", 4, 65'535);
  Bytes data(65'535, 1);
  // The low two bytes of data_size become 65,535, which puts the directory right after the data.
  // The entry is complete, so the failure comes from the memory request and not from a short read,
  // which would be 100.
  file[0] = 0xFF;
  file[1] = 0xFF;
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), rec.begin(), rec.end());
  fixtures::write_file("vostrelk.dat", file);
  const Outcome o = read("big.pcx");
  EXPECT_EQ(o.exit_code, 203);
}

}  // namespace
