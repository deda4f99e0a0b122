#pragma once
// The event trace: JSON Lines, one object a line, each with the clock in ms and the event.

#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/pc_types.h"

namespace platform {

using pc::TraceField;

class Trace {
 public:
  // Sees every event as it happens, file or no file (a tool following the program).
  using Observer = std::function<void(std::string_view name, std::initializer_list<TraceField> fields)>;

  bool open(const std::string& path);
  bool enabled() const { return out_.is_open() || observer_ != nullptr; }
  void set_observer(Observer observer) { observer_ = std::move(observer); }
  void event(double ms, std::string_view name, std::initializer_list<TraceField> fields);
  void close();

 private:
  std::ofstream out_;
  Observer observer_;
};

std::string json_escape(std::string_view s);

}  // namespace platform
