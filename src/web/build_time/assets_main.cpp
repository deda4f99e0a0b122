// The default content for the pages, made at build time under node by the code that
// `vostrel assets DIR` runs: vostrel_assets DIR.

#include <cstdio>

#include "tools/tools.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vostrel_assets DIR\n");
    return 2;
  }
  return tools::assets(argv[1]);
}
