#pragma once
// The host's own lines on standard error, each "vostrel: " and one line: notes, which
// --quiet leaves out, and errors, which it never does. The offline progress line is
// redrawn in place on a terminal and cleared before any other line, so that nothing
// glues onto it. The program's console stays on standard output.

#include <string>
#include <string_view>

namespace platform::console {

// Text from outside (a file's name, a module's title) as a terminal can show it without
// being driven by it: printable ASCII and UTF-8 characters stay, every other byte (the
// control characters, both forms of the C1 controls among them, and whatever is not
// UTF-8) is shown as '.', so an escape sequence is left as harmless text. The lines
// below pass their text through it.
std::string printable(std::string_view text);

void set_quiet(bool quiet);
bool quiet();

void note(const std::string& text);
void error(const std::string& text);

// Shown only on a terminal and when not quiet.
void progress(const std::string& text);
void end_progress();

}  // namespace platform::console
