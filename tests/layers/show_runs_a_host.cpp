// The show starting a machine of its own.
#include "host/host.h"
#include "show/program.h"

int main() {
  return platform::run_hosted(platform::HostOptions{}, [](platform::Machine&) { show::show_main(); });
}
