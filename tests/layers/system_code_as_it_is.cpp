// The system's code as it stands: it builds and links with the boundary, the machine
// behind it and the standard library alone. If this fails, so does every probe below it,
// for a reason that has nothing to do with what they look for.
#include "platform/pc.h"
#include "show/program.h"

int main() {
  show::show_main();
  return 0;
}
