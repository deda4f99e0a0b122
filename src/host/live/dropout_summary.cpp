/*
 * Words a speaker report as up to two sentences, running dry before falling behind; with both
 * counts at zero the list is empty.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "host/live/audio_sdl.h"

namespace platform {

std::vector<std::string> dropout_summary(const LiveSpeaker::Report& report) {
  std::vector<std::string> lines;
  // Both messages can share this buffer because emplace_back copies the text; snprintf cuts off
  // anything past 159 characters.
  char line[160];
  if (report.dry_runs > 0) {
    std::snprintf(line, sizeof line, "the sound device ran dry %llu time%s (longest %.0f ms)",
                  static_cast<unsigned long long>(report.dry_runs), report.dry_runs == 1 ? "" : "s",
                  report.longest_dry_ms);
    lines.emplace_back(line);
  }
  if (report.overflows > 0) {
    std::snprintf(line, sizeof line, "the sound device fell behind %llu time%s (%.0f ms of sound lost)",
                  static_cast<unsigned long long>(report.overflows), report.overflows == 1 ? "" : "s", report.lost_ms);
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace platform
