#pragma once
// The event trace: JSON Lines, one object a line, each with the clock in ms and the event;
// live runs add the wall-clock time at which it happened, "wall_ms".

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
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
  // From now on every event also carries the wall-clock ms since origin.
  void set_wall_clock(std::chrono::steady_clock::time_point origin) { wall_origin_ = origin; }
  void event(double ms, std::string_view name, std::initializer_list<TraceField> fields);
  void close();

 private:
  std::ofstream out_;
  std::optional<std::chrono::steady_clock::time_point> wall_origin_;
};

std::string json_escape(std::string_view s);

}  // namespace platform
