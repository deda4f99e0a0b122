// The machine as it stands: it builds and links with the boundary and the standard
// library alone, every object of it.
#include "platform/machine.h"

int main() {
  platform::Machine machine;
  const platform::MachineScope scope(machine);
  return 0;
}
