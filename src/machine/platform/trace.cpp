/*
 * Turns each event into one line of JSON, built in a reused buffer and then written to the output
 * file. The observer gets the event first, even when no file is open or an earlier write has
 * failed. The file takes its final place only when close commits it.
 */
#include "platform/trace.h"

#include <cstdio>

namespace platform {

namespace {

void append_escaped(std::string& out, std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
}

constexpr std::size_t kLineReserve = 4096;

}  // namespace

std::string json_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_escaped(out, s);
  return out;
}

bool Trace::open(const std::string& path) {
  line_.reserve(kLineReserve);
  return out_.open(path);
}

void Trace::event(double ms, std::string_view name, std::initializer_list<TraceField> fields) {
  if (observer_) observer_(name, fields);
  if (!out_.is_open() || out_.failed()) return;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", ms);
  // Clearing a string keeps its capacity in practice, so lines within the reserved 4096 bytes
  // reuse that memory.
  line_.clear();
  line_ += "{\"ms\":";
  line_ += buf;
  if (wall_ms_) {
    std::snprintf(buf, sizeof buf, "%.3f", wall_ms_());
    line_ += ",\"wall_ms\":";
    line_ += buf;
  }
  line_ += ",\"event\":\"";
  append_escaped(line_, name);
  line_ += '"';
  for (const auto& f : fields) {
    line_ += ",\"";
    append_escaped(line_, f.key);
    line_ += "\":";
    if (const auto* i = std::get_if<std::int64_t>(&f.value)) {
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(*i));
      line_ += buf;
    } else if (const auto* d = std::get_if<double>(&f.value)) {
      // Six significant digits: 1234567.0 is written as 1.23457e+06.
      std::snprintf(buf, sizeof buf, "%.6g", *d);
      line_ += buf;
    } else {
      line_ += '"';
      append_escaped(line_, std::get<std::string_view>(f.value));
      line_ += '"';
    }
  }
  line_ += "}\n";
  out_.write(line_);
}

bool Trace::close() {
  // A trace that was never opened closes successfully; one that failed still goes to commit for
  // its result.
  if (!out_.is_open() && !out_.failed()) return true;
  return out_.commit();
}

}  // namespace platform
