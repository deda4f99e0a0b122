// Text from outside shown on the terminal: what of it stays and what is shown as '.'.

#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds a table of strings to printable and compares each result whole. A refused character costs
// one dot per byte, so the output keeps the input's length: the well-formed pair C2 9B gives two
// dots, and ESC [2J loses only its ESC.
TEST(ConsoleText, TextFromOutsideCannotDriveTheTerminal) {
  struct Case {
    const char* what;
    // A std::string, since a C string would end at the zero byte; that row passes the length 3 for
    // the same reason.
    std::string text;
    std::string shown;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: \xA0 followed
  // by b would read as \xA0b.
  const Case cases[] = {
      {"plain text", "song 1.mod", "song 1.mod"},
      {"a title and a clear screen", "x\033]0;PWN\a\033[2Jy.mod", "x.]0;PWN..[2Jy.mod"},
      {"line breaks, tabs, a return, DEL", "a\nb\tc\rd\x7F", "a.b.c.d."},
      {"a zero byte", std::string("a\0b", 3), "a.b"},
      {"UTF-8 letters, two to four bytes", "M\xC3\xBCller \xE6\x97\xA5 \xF0\x9F\x8E\xB5",
       "M\xC3\xBCller \xE6\x97\xA5 \xF0\x9F\x8E\xB5"},
      {"the no-break space, the first after the C1 controls",
       "a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},
      {"a C1 control in UTF-8 (CSI)",
       "\xC2\x9B"
       "2J",
       "..2J"},
      {"a C1 control as one byte (CSI)",
       "\x9B"
       "2J",
       ".2J"},
      {"a code page's letters, not UTF-8", "\xE9t\xE9", ".t."},
      {"an overlong slash", "\xC0\xAF", ".."},
      {"an overlong three-byte form", "\xE0\x80\xAF", "..."},
      {"a surrogate", "\xED\xA0\x80", "..."},
      {"past the last code point", "\xF4\x90\x80\x80", "...."},
      {"a character cut short at the end", "ab\xE6\x97", "ab.."},
      {"a lead byte before plain text", "\xC3(", ".("},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT, so one failing row does not hide the rest.
    EXPECT_EQ(platform::console::printable(c.text), c.shown) << c.what;
  }
}

}  // namespace
