// The one line a run gives when the program looks for the sound card where none sits; apart
// from the rest of the host, so that every host can say it.

#include <cstdio>
#include <string>

#include "host/host.h"
#include "platform/console.h"
#include "platform/devices/gf1_card.h"
#include "platform/machine.h"

namespace platform {

void report_missing_card(Machine& machine) {
  machine.bus().set_unmapped_write_observer([&machine, told = false](const PortEvent& e) mutable {
    const auto looked_at = gf1_base_addressed(e.port, static_cast<Byte>(e.value));
    if (told || !looked_at) return;
    told = true;
    const auto setting = machine.dos().getenv("ULTRASND");
    const std::string why = setting ? "ULTRASND=" + *setting : std::string("ULTRASND unset");
    char text[128];
    std::snprintf(text, sizeof text, "no sound: the program looks for the card at 0x%X, but it sits at 0x%X (%s)",
                  static_cast<unsigned>(*looked_at), static_cast<unsigned>(machine.card().base()), why.c_str());
    console::note(text);
  });
}

}  // namespace platform
