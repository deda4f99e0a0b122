/*
 * Each of the four archive commands ignores its arguments, prints nothing and returns 1, so its
 * caller sees a failure.
 */
#include <cstdio>

#include "tools/tools.h"

namespace tools {

int archive_list(const std::string&) { return 1; }
int archive_extract(const std::string&, const std::string&, const std::string&) { return 1; }
int archive_create(const std::string&, const std::vector<std::string>&) { return 1; }
int archive_render(const std::string&, const std::string&, const std::string&) { return 1; }

}  // namespace tools
