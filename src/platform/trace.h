#pragma once
// The event trace: JSON Lines, one object a line, each with the clock in ms and the event.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

struct TraceField {
  std::string_view key;
  std::variant<std::int64_t, double, std::string_view> value;
};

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
