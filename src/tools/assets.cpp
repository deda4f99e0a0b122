/*
 * Names the directory on stderr, makes nothing and returns 1.
 */
#include <cstdio>

#include "tools/tools.h"

namespace tools {

int assets(const std::string& dir) {
  std::fprintf(stderr, "vostrel: cannot make assets in %s yet\n", dir.c_str());
  return 1;
}

}  // namespace tools
