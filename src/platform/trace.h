#pragma once
// The event trace: JSON Lines, one object a line, each with the clock in ms and the event.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/pc_types.h"

namespace platform {

using pc::TraceField;

class Trace {
 public:
  bool open(const std::string& path);
  bool enabled() const { return out_.is_open(); }
  void event(double ms, std::string_view name, std::initializer_list<TraceField> fields);
  void close();

 private:
  std::ofstream out_;
};

std::string json_escape(std::string_view s);

}  // namespace platform
