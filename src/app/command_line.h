#pragma once
// The command line: the show's platform options and the subcommands around it.

namespace app {

// Parses the arguments and runs what they ask for; gives the process exit code.
int run_command_line(int argc, char** argv);

}  // namespace app
