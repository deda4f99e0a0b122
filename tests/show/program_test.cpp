#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/machine.h"
#include "show/program.h"
#include "support/fixtures.h"

namespace {

// The mode events of the trace, in order.
std::string modes_in(const std::string& path) {
  std::ifstream f(path);
  std::string line, modes;
  while (std::getline(f, line)) {
    const auto at = line.find("\"mode\":");
    if (line.find("\"event\":\"mode\"") != std::string::npos && at != std::string::npos)
      modes += line.substr(at + 7, line.find('}', at) - at - 7) + " ";
  }
  return modes;
}

int run_show_main(platform::Machine& m) {
  std::ostringstream console;
  m.dos().set_console(&console);
  try {
    show::show_main();
  } catch (const platform::ProgramExit& e) {
    return e.code;
  }
  return 0;
}

TEST(ProgramStart, FromAGraphicsModeTheScreenPassesThroughTextMode) {
  const struct {
    std::uint8_t left_in;
    const char* modes;
  } cases[] = {
      {0x13, "3 19 "},  // the library's switch to text, then the show's mode 13h
      {0x12, "3 19 "},
      {0x07, "19 "},  // monochrome text is a text mode
      {0x03, "19 "},
  };
  for (const auto& c : cases) {
    fixtures::ScratchDir dir;
    platform::Machine m;
    platform::MachineScope scope(m);
    m.vga().set_mode(c.left_in);
    ASSERT_TRUE(m.trace().open("trace.jsonl"));
    EXPECT_EQ(run_show_main(m), 2);  // no archive here
    m.trace().close();
    EXPECT_EQ(modes_in("trace.jsonl"), c.modes) << int{c.left_in};
  }
}

}  // namespace
