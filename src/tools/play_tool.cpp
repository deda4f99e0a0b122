/*
 * Turns any file down with a message on stderr and exit code 1, without opening it.
 */
#include <cstdio>

#include "tools/tools.h"

namespace tools {

int play_info(const std::string& file) {
  std::fprintf(stderr, "vostrel: cannot read %s yet\n", file.c_str());
  return 1;
}

}  // namespace tools
