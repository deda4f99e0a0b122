#pragma once
// What the play subcommands share: the check that a file is a module the player can play.

#include <cstdint>
#include <string>

namespace tools {

// Reads the module's head into the player's state as the loader does, on the current
// machine. False, with the reason on stderr, when the file cannot be opened or is too
// short for its head and the patterns its order list asks for.
bool check_module(const std::string& file, std::uint32_t& pattern_count);

}  // namespace tools
