#pragma once
// Command-line mistakes: one line on stderr with what was wrong (and, for a mistyped
// command or option, the nearest right one), then exit code 2.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace app {

inline constexpr int kUsageExitCode = 2;

// Parses; nullopt to go on, or the exit code when parsing ends the run (help and version
// give 0, a mistake 2).
std::optional<int> parse(CLI::App& app, int argc, char** argv);

// Writes "vostrel: MESSAGE (see HELP)" and gives 2.
int usage_error(const std::string& message, const std::string& help);

// The candidate nearest to word by edit distance, when it is near enough to be a typo.
std::optional<std::string> nearest(const std::string& word, const std::vector<std::string>& candidates);

// CLI11 check: a recording's name must say which kind of file to write.
std::string check_record_name(const std::string& path);

// Help that shows what each option takes and leaves out CLI11's own notes on types,
// required arguments and which options need or exclude others (the words say that).
class HelpFormat : public CLI::Formatter {
 public:
  HelpFormat() { column_width(28); }
  std::string make_option_opts(const CLI::Option* opt) const override;
};

// Help for a subcommand whose arguments take one of two forms.
class UsageLine : public HelpFormat {
 public:
  explicit UsageLine(std::string usage) : usage_(std::move(usage)) {}
  std::string make_usage(const CLI::App*, std::string) const override { return "Usage: " + usage_ + "\n"; }

 private:
  std::string usage_;
};

}  // namespace app
