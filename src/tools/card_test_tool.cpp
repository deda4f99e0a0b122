/*
 * Writes one line naming the output to stderr and returns 1.
 */
#include <cstdio>

#include "tools/tools.h"

namespace tools {

int card_test(const std::string& out_wav) {
  std::fprintf(stderr, "vostrel: cannot write %s yet\n", out_wav.c_str());
  return 1;
}

}  // namespace tools
