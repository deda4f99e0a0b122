#pragma once
// The event trace: JSON Lines, one object a line, each with the clock in ms and the event;
// live runs add the wall-clock time at which it happened, "wall_ms".

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/output_file.h"
#include "platform/pc_types.h"

namespace platform {

using pc::TraceField;

class Trace {
 public:
  // Sees every event as it happens, file or no file (a tool following the program).
  using Observer = std::function<void(std::string_view name, std::initializer_list<TraceField> fields)>;

  // Creates the file at once; false with the reason in error().
  bool open(const std::string& path);
  bool enabled() const { return out_.is_open() || observer_ != nullptr; }
  void set_observer(Observer observer) { observer_ = std::move(observer); }
  // From now on every event also carries the wall-clock time in ms that wall_ms gives.
  void set_wall_clock(std::function<double()> wall_ms) { wall_ms_ = std::move(wall_ms); }
  // Allocates nothing once open, so that the timer handler may trace.
  void event(double ms, std::string_view name, std::initializer_list<TraceField> fields);
  // Puts the finished file in place; false with the reason in error().
  bool close();
  // Drops the file: nothing is left under its name.
  void discard() { out_.discard(); }
  bool failed() const { return out_.failed(); }
  const std::string& error() const { return out_.error(); }

 private:
  OutputFile out_;
  std::string line_;
  Observer observer_;
  std::function<double()> wall_ms_;
};

std::string json_escape(std::string_view s);

}  // namespace platform
