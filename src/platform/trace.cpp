/*
 * Writes each event as one JSON object on its own line, after handing the unformatted event to the
 * observer if there is one. Names, keys and text values pass through the escaper, so a newline
 * inside them cannot split a record; numbers are written bare.
 */
#include "platform/trace.h"

#include <cstdio>

namespace platform {

std::string json_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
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
  return out;
}

bool Trace::open(const std::string& path) {
  out_.open(path, std::ios::out | std::ios::trunc);
  return out_.is_open();
}

void Trace::event(double ms, std::string_view name, std::initializer_list<TraceField> fields) {
  if (observer_) observer_(name, fields);
  if (!out_.is_open()) return;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", ms);
  out_ << "{\"ms\":" << buf;
  if (wall_ms_) {
    std::snprintf(buf, sizeof buf, "%.3f", wall_ms_());
    out_ << ",\"wall_ms\":" << buf;
  }
  out_ << ",\"event\":\"" << json_escape(name) << '"';
  for (const auto& f : fields) {
    out_ << ",\"" << json_escape(f.key) << "\":";
    if (const auto* i = std::get_if<std::int64_t>(&f.value)) {
      out_ << *i;
    } else if (const auto* d = std::get_if<double>(&f.value)) {
      // Six significant digits are kept, so 1234567.0 is written as 1.23457e+06.
      std::snprintf(buf, sizeof buf, "%.6g", *d);
      out_ << buf;
    } else {
      out_ << '"' << json_escape(std::get<std::string_view>(f.value)) << '"';
    }
  }
  out_ << "}\n";
}

void Trace::close() {
  if (out_.is_open()) out_.close();
}

}  // namespace platform
