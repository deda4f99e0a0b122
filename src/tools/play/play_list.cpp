// The files a play command plays: folders walked, playlists read, names in natural order.

#include "tools/play/play_list.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <system_error>
#include <utility>

#include "platform/console.h"
#include "tools/tools.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

// A playlist is text a person writes: anything larger is no playlist.
constexpr std::uintmax_t kMaxListBytes = 4U << 20U;
// Lists that name lists: deep enough for any collection, short of a loop.
constexpr int kMaxListDepth = 16;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters only; other bytes pass unchanged, and being unsigned they sort after ASCII.
unsigned char folded(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Negative, zero or positive as a orders before, with or after b, ties left to the caller.
int natural_compare(std::string_view a, std::string_view b) {
  // Each name has its own cursor, because leading zeros can make equal numbers differ in length:
  // "track02" and "track2" compare as 0 here.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      const std::size_t a_from = i;
      const std::size_t b_from = j;
      while (i < a.size() && is_digit(a[i])) ++i;
      while (j < b.size() && is_digit(b[j])) ++j;
      // Without leading zeros, the longer run of digits is the larger number.
      if (i - a_from != j - b_from) return i - a_from < j - b_from ? -1 : 1;
      // Both runs now have the same length, so comparing them as text orders them by value, and a
      // number of any length cannot overflow. Runs of zeros alone are both empty here and count as
      // equal.
      const int c = a.substr(a_from, i - a_from).compare(b.substr(b_from, j - b_from));
      if (c != 0) return c;
      continue;
    }
    if (folded(a[i]) != folded(b[j])) return folded(a[i]) < folded(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  // One name is the beginning of the other as far as this comparison goes; the longer one sorts
  // after.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) out += static_cast<char>(folded(c));
  return out;
}

bool hidden(const fs::path& p) {
  const std::string name = p.filename().string();
  return !name.empty() && name[0] == '.';
}

// Removing '\r' as well lets lists with CRLF line ends be split at '\n' alone.
std::string trimmed(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return std::string(line);
}

// %XX in a file: address, as players write names with spaces.
std::string percent_decoded(std::string_view text) {
  std::string out;
  const auto hex = [](char c) -> int {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is kept as it stands, so "50%.mod" is unchanged while
    // "a%20b" becomes "a b".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]);
      const int lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The line number counts from 1; it goes into problem messages and settles ties between pls
// entries.
struct Entry {
  int line;
  std::string text;
};

// The m3u form: one entry a line, '#' lines being comments and the extended form's tags.
std::vector<Entry> m3u_entries(const std::string& text) {
  std::vector<Entry> entries;
  std::size_t from = 0;
  // Running up to and including the text's size takes in a last line with no newline; after a
  // final newline it yields one blank line, which is dropped.
  for (int line = 1; from <= text.size(); ++line) {
    std::size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    std::string entry = trimmed(std::string_view(text).substr(from, to - from));
    // A byte order mark would otherwise hide the '#' of a first-line comment and make it look like
    // a file name.
    if (line == 1 && entry.rfind("\xEF\xBB\xBF", 0) == 0) entry.erase(0, 3);
    if (!entry.empty() && entry[0] != '#') entries.push_back({line, entry});
    from = to + 1;
  }
  return entries;
}

// The pls form: FileN=entry lines in a [playlist] section, played in the order of N.
std::vector<Entry> pls_entries(const std::string& text) {
  std::vector<std::pair<long, Entry>> numbered;
  std::size_t from = 0;
  for (int line = 1; from <= text.size(); ++line) {
    std::size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    const std::string entry = trimmed(std::string_view(text).substr(from, to - from));
    from = to + 1;
    const std::size_t eq = entry.find('=');
    // Once the first four characters are known to be "file", the '=' is at index 4 or later, so
    // the subtraction below cannot wrap.
    if (eq == std::string::npos || lower(entry.substr(0, 4)) != "file") continue;
    const std::string number = trimmed(std::string_view(entry).substr(4, eq - 4));
    // Nine digits at most fit in a long even where it has 32 bits, so std::stol below cannot
    // throw.
    if (number.empty() || number.size() > 9 || !std::all_of(number.begin(), number.end(), is_digit)) continue;
    std::string value = trimmed(std::string_view(entry).substr(eq + 1));
    if (!value.empty()) numbered.push_back({std::stol(number), {line, std::move(value)}});
  }
  // Entries of one number keep the list's order.
  std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) {
    // std::sort is not stable, so the line number has to break ties.
    return a.first != b.first ? a.first < b.first : a.second.line < b.second.line;
  });
  std::vector<Entry> entries;
  entries.reserve(numbered.size());
  for (auto& n : numbered) entries.push_back(std::move(n.second));
  return entries;
}

// Gathers files and problems from all arguments into one list. Lists and folders can nest:
// play_list hands each line to entry, which may call folder or play_list again, and files are
// appended as they are met, so playing order follows the order of reading.
class Expander {
 public:
  PlayList list;

  void argument(const std::string& arg) {
    std::error_code ec;
    const fs::file_status status = fs::status(arg, ec);
    // A path that does not exist is neither a directory nor a regular file, so it reaches the last
    // branch.
    if (fs::is_directory(status)) {
      folder(arg, arg);
    } else if (fs::is_regular_file(status) && is_play_list(arg)) {
      play_list(arg, arg, 0);
    } else {
      list.files.push_back(arg);  // the player says what it is, or that it is not there
    }
  }

 private:
  std::set<fs::path> open_lists_;  // being read, to catch a list that names itself

  void folder(const fs::path& dir, const std::string& named) {
    std::vector<std::string> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      if (hidden(p)) {
        // Without this the walk would still go down into a hidden folder. The folder the walk
        // starts from is not tested, so a hidden one named outright is read.
        if (it->is_directory(ec)) it.disable_recursion_pending();
        continue;
      }
      // A separate error code, so that an entry that cannot be examined is passed over without
      // ending the walk.
      std::error_code file_ec;
      // Playlists found here are not opened, so a folder named in a list cannot lead back to that
      // list.
      if (it->is_regular_file(file_ec) && !is_play_list(p.string())) found.push_back(p.string());
    }
    // Files found before the walk failed are still added below.
    if (ec) list.problems.push_back(named + ": " + ec.message());
    if (found.empty() && !ec) list.problems.push_back(named + ": no files in the folder");
    // Directory iteration has no set order. Only this folder's files are sorted; those already in
    // the list keep their places.
    std::sort(found.begin(), found.end(), natural_path_less);
    list.files.insert(list.files.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }

  void play_list(const fs::path& file, const std::string& named, int depth) {
    std::error_code ec;
    // One canonical path for a list however it is reached, through "..", or a link, so that
    // open_lists_ recognises it.
    const fs::path canonical = fs::weakly_canonical(file, ec);
    // Depth starts at 0 for a list on the command line, so 16 levels (0 to 15) are read and a
    // deeper one is reported.
    if (depth >= kMaxListDepth || open_lists_.count(canonical) != 0) {
      list.problems.push_back(named + ": a list that names itself, left out");
      return;
    }
    // The size is checked before the buffer for the whole text is allocated.
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxListBytes) {
      list.problems.push_back(named + (ec ? ": " + ec.message() : std::string(": too large for a playlist")));
      return;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // Fails too when the file could not be opened or has become shorter than the size taken above.
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
      list.problems.push_back(named + ": cannot be read");
      return;
    }
    const std::vector<Entry> entries =
        lower(file.extension().string()) == ".pls" ? pls_entries(text) : m3u_entries(text);
    if (entries.empty()) list.problems.push_back(named + ": no entries in the list");
    open_lists_.insert(canonical);
    // The place grows with nesting, so a problem shows the whole way to it: "a.m3u:3: b.m3u:2:
    // x.mod".
    for (const Entry& e : entries) entry(file, named + ":" + std::to_string(e.line) + ": " + e.text, e.text, depth);
    // Only lists still being read stay in the set, so the same list may be named twice in a row
    // and plays twice.
    open_lists_.erase(canonical);
  }

  void entry(const fs::path& list_file, const std::string& where, std::string text, int depth) {
    if (text.rfind("file://", 0) == 0) {
      text = percent_decoded(text.substr(7));
      // file://host/path: only this machine's files are read.
      if (!text.empty() && text[0] != '/') text.erase(0, std::min(text.find('/'), text.size()));
    } else if (text.find("://") != std::string::npos) {
      list.problems.push_back(where + ": not a file on this machine");
      return;
    }
    fs::path p(text);
    // Relative to the list's own folder, not the working directory, so a list works from wherever
    // the command is run.
    if (p.is_relative()) p = list_file.parent_path() / p;
    std::error_code ec;
    fs::file_status status = fs::status(p, ec);
    // Tried only when the name as written does not exist, since a backslash is an ordinary
    // character in a POSIX file name.
    if (!fs::exists(status) && text.find('\\') != std::string::npos) {
      // A list written on Windows.
      std::string slashed = p.string();
      std::replace(slashed.begin(), slashed.end(), '\\', '/');
      p = slashed;
      status = fs::status(p, ec);
    }
    p = p.lexically_normal();
    if (!fs::exists(status)) {
      list.problems.push_back(where + ": no such file");
    } else if (fs::is_directory(status)) {
      folder(p, where);
    } else if (fs::is_regular_file(status) && is_play_list(p.string())) {
      play_list(p, where, depth + 1);
    } else {
      list.files.push_back(p.string());
    }
  }
};

}  // namespace

PlayList expand_play_list(const std::vector<std::string>& args) {
  Expander e;
  for (const std::string& arg : args) e.argument(arg);
  return std::move(e.list);
}

// Goes by the name alone and does not look at the file. A file named just ".pls" has no extension
// and is not a playlist.
bool is_play_list(std::string_view file) {
  const std::string ext = lower(fs::path(file).extension().string());
  return ext == ".m3u" || ext == ".m3u8" || ext == ".pls";
}

bool natural_less(std::string_view a, std::string_view b) {
  const int c = natural_compare(a, b);
  // The byte comparison puts "track02" before "track2", which are equal by value.
  return c != 0 ? c < 0 : a < b;
}

// Comparing part by part keeps a folder's files together: "a/x" sorts before "a b/x", though as
// plain text the space would come before the slash.
bool natural_path_less(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const std::size_t a_end = std::min(a.find('/', i), a.size());
    const std::size_t b_end = std::min(b.find('/', j), b.size());
    const int c = natural_compare(a.substr(i, a_end - i), b.substr(j, b_end - j));
    if (c != 0) return c < 0;
    i = a_end + 1;
    j = b_end + 1;
  }
  // All shared parts were equal and one path has run out; the shorter goes first, "a" before
  // "a/b".
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  return a < b;
}

// A Fisher-Yates shuffle from the last place down. The result depends on the order the files
// arrive in as well as on the seed; with fewer than two files nothing is drawn.
void shuffle_play_list(std::vector<std::string>& files, std::uint64_t seed) {
  // splitmix64: a few lines, and the same numbers everywhere, as std's distributions are not.
  std::uint64_t state = seed;
  const auto next = [&state] {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
  };
  for (std::size_t i = files.size(); i > 1; --i) {
    // An index below i with no bias: draws in the last partial span are drawn again.
    const std::uint64_t span = i;
    // The limit is a multiple of the span. For a span of 10, UINT64_MAX ends in 5, so the limit
    // ends in 0 and the six draws from there up are rejected, leaving each remainder equally
    // likely.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    std::uint64_t r = next();
    while (r >= limit) r = next();
    std::swap(files[i - 1], files[static_cast<std::size_t>(r % span)]);
  }
}

// Replaces the arguments in files with what they expand to. On false, files is left as it was;
// problems may be set even when the result is true, because the remaining files can still play.
bool expand_play_files(std::vector<std::string>& files, bool shuffle, const std::uint64_t* seed, bool& problems) {
  PlayList list = expand_play_list(files);
  for (const std::string& problem : list.problems) platform::console::error(problem);
  problems = !list.problems.empty();
  if (list.files.empty()) {
    platform::console::error("nothing to play");
    return false;
  }
  if (shuffle) {
    std::uint64_t drawn = 0;
    // A drawn seed is printed, so that passing it back repeats this order for the same files.
    if (seed == nullptr) {
      std::random_device device;
      // Keeps the seed to nine digits at most.
      drawn = (std::uint64_t{device()} << 32U | device()) % 1'000'000'000;
      platform::console::note("shuffled with --seed " + std::to_string(drawn));
    }
    shuffle_play_list(list.files, seed != nullptr ? *seed : drawn);
  }
  files = std::move(list.files);
  return true;
}

}  // namespace tools
