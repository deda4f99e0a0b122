#pragma once
// The host's own lines on standard error, each "vostrel: " and one line: notes, which
// --quiet leaves out, and errors, which it never does. The offline progress line is
// redrawn in place on a terminal and cleared before any other line, so that nothing
// glues onto it. The program's console stays on standard output.

#include <string>

namespace platform::console {

void set_quiet(bool quiet);
bool quiet();

void note(const std::string& text);
void error(const std::string& text);

// Shown only on a terminal and when not quiet.
void progress(const std::string& text);
void end_progress();

}  // namespace platform::console
