/*
 * Picks the fields out of each line with one pattern instead of a JSON parser, so it suits flat
 * objects only.
 */
#pragma once
// Reads a run's event trace (JSON Lines) back into events with their fields as text.

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fixtures {

struct TraceEvent {
  double ms = 0;
  std::string event;
  std::map<std::string, std::string> fields;
};

inline std::vector<TraceEvent> read_trace(const std::string& path) {
  std::vector<TraceEvent> out;
  std::ifstream f(path);
  std::string line;
  // Values are strings or numbers; true, false and null do not match, and a string ends at its
  // first quote, escaped or not.
  const std::regex field("\"([a-z_]+)\":(\"[^\"]*\"|[-0-9.]+)");
  while (std::getline(f, line)) {
    TraceEvent e{};
    for (auto it = std::sregex_iterator(line.begin(), line.end(), field); it != std::sregex_iterator(); ++it) {
      std::string v = (*it)[2];
      if (!v.empty() && v.front() == '"') v = v.substr(1, v.size() - 2);
      e.fields[(*it)[1]] = v;
    }
    // Every line needs a number in ms: a missing one gives empty text, on which stod throws.
    e.ms = std::stod(e.fields["ms"]);
    e.event = e.fields["event"];
    out.push_back(e);
  }
  return out;
}

}  // namespace fixtures
