#include "tools/play/status_line.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tools {
namespace {

constexpr int kUnknownColumns = 80;
constexpr std::size_t kShortestName = 8;  // a file name shortened further says nothing
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::size_t kWidestMeter = 8;

// UTF-8 continuation bytes have the form 10xxxxxx, so the top two bits decide.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// "vol +2 dB", "vol off", with the gain when there is one: "vol -4 dB gain +6".
std::string volume_text(const StatusFields& s) {
  char text[48];
  if (std::isinf(s.volume_db)) {
    std::snprintf(text, sizeof text, "vol off");
  } else {
    std::snprintf(text, sizeof text, "vol %+.0f dB", s.volume_db);
  }
  std::string out = text;
  if (s.gain_db != 0) {
    std::snprintf(text, sizeof text, " gain %+g", s.gain_db);
    out += text;
  }
  return out;
}

// The position, the time and the volume, with the pattern, speed and tempo unless brief.
std::string core(const StatusFields& s, const std::string& file, bool brief) {
  const std::string total = !s.total_known ? "?:??" : (s.total_over ? ">" : "") + clock_text(s.total_s);
  const std::string time = clock_text(s.position_s) + "/" + total;
  const std::string volume = volume_text(s);
  const std::string paused = std::string(s.looping ? "  loop" : "") + (s.paused ? "  paused" : "");
  char text[200];
  if (brief) {
    std::snprintf(text, sizeof text, "  %u/%u row %u  %s  %s%s", s.order + 1, s.orders, s.row, time.c_str(),
                  volume.c_str(), paused.c_str());
  } else {
    std::snprintf(text, sizeof text, "  %u/%u  pat %u  row %2u  spd %u  bpm %3.0f  %s  %s%s", s.order + 1, s.orders,
                  s.pattern, s.row, s.speed, s.bpm, time.c_str(), volume.c_str(), paused.c_str());
  }
  return file + text;
}

}  // namespace

std::size_t columns_of(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += continuation(c) ? 0 : 1;
  return n;
}

std::string cut_to_columns(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continuation(text[i])) continue;
    // Stops at the first byte of the character that doesn't fit, so the one before keeps all its
    // bytes.
    if (used == columns) return std::string(text.substr(0, i));
    ++used;
  }
  return std::string(text);
}

namespace {

// Each channel's meter `width` columns wide, the channels apart when wider than one.
std::string wide_meters(std::string_view meters, std::size_t width) {
  std::string out;
  for (std::size_t i = 0; i < meters.size();) {
    std::size_t end = i + 1;
    while (end < meters.size() && continuation(meters[end])) ++end;
    if (!out.empty() && width > 1) out += ' ';
    for (std::size_t k = 0; k < width; ++k) out.append(meters.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace

std::string status_line(const StatusFields& s, int columns) {
  // The last column is left free: a character there leaves some terminals about to wrap.
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  const std::string full = core(s, s.file, false);
  const std::string brief = core(s, s.file, true);
  const std::string meters = s.meters.empty() ? "" : "  [" + s.meters + "]";
  const std::string title = s.title.empty() ? "" : "  " + s.title;
  const std::string with_all = std::string(full).append(meters).append(title);
  const std::string with_title = full + title;
  if (columns_of(with_all) <= room) {
    // A wide terminal gets wider meters, as many columns a channel as fit, up to eight.
    for (std::size_t width = kWidestMeter; width > 1 && !s.meters.empty(); --width) {
      std::string wide = full;
      wide.append("  [").append(wide_meters(s.meters, width)).append("]").append(title);
      if (columns_of(wide) <= room) return wide;
    }
    return std::string(with_all);
  }
  for (const std::string& line : {with_title, full, brief})
    if (columns_of(line) <= room) return line;
  // The file name gives way, then whatever is still too wide is cut.
  const std::size_t rest = columns_of(brief) - columns_of(s.file);
  if (room >= rest + kShortestName) {
    const std::size_t keep = room - rest - columns_of(kEllipsis);
    return core(s, cut_to_columns(s.file, keep) + std::string(kEllipsis), true);
  }
  return cut_to_columns(brief, room);
}

int terminal_columns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kUnknownColumns;
  return size.ws_col;
}

std::string clock_text(double seconds) {
  char buf[24];
  // Rounded down, so 59.9 s shows as 0:59; minutes run past 59, and 3661 s shows as 61:01.
  const long whole = std::lround(std::floor(std::max(seconds, 0.0)));
  std::snprintf(buf, sizeof buf, "%ld:%02ld", whole / 60, whole % 60);
  return buf;
}

}  // namespace tools
