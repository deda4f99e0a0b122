#include "app/usage.h"

#include <algorithm>
#include <iostream>
#include <regex>
#include <utility>

#include "app/option_values.h"

#include "platform/console.h"
#include "platform/output_file.h"

namespace app {
namespace {

// Edit distance with a swap of neighbours counting as one edit.
std::size_t distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// "vostrel archive" for the archive subcommand.
std::string command_path(const CLI::App* app) {
  std::string path;
  for (; app != nullptr; app = app->get_parent()) {
    std::string outer = app->get_name();
    if (!path.empty()) outer.append(" ").append(path);
    path = std::move(outer);
  }
  return path;
}

// What may stand where word stood in app: its subcommands, or its options.
std::vector<std::string> candidates_for(const CLI::App* app, const std::string& word) {
  std::vector<std::string> out;
  if (!word.empty() && word[0] == '-') {
    for (const CLI::Option* opt : app->get_options()) {
      for (const auto& l : opt->get_lnames()) out.push_back("--" + l);
      for (const auto& s : opt->get_snames()) out.push_back("-" + s);
    }
  } else {
    for (const CLI::App* sub : app->get_subcommands([](const CLI::App*) { return true; }))
      out.push_back(sub->get_name());
  }
  return out;
}

// The innermost command that was given an argument it does not take, and that argument.
const CLI::App* with_extras(const CLI::App* app, std::string& word) {
  for (const CLI::App* sub : app->get_subcommands([](const CLI::App*) { return true; })) {
    if (const CLI::App* found = with_extras(sub, word)) return found;
  }
  const auto extras = app->remaining(false);
  if (extras.empty()) return nullptr;
  word = extras.front();
  return app;
}

// The innermost command chosen on the line, for "see ... --help".
const CLI::App* chosen(const CLI::App* app) {
  for (const CLI::App* sub : app->get_subcommands()) return chosen(sub);
  return app;
}

// CLI11's wording of a value it refused, in the program's: "--loops: wants ..." and
// "Could not convert: --ticks = abc" become "--loops wants ..." and "--ticks wants a number, not 'abc'".
std::string plain_words(const std::string& message) {
  static const std::regex not_converted("Could not convert: (\\S+) = (.*)");
  std::smatch m;
  if (std::regex_match(message, m, not_converted)) return m[1].str() + " " + wants("a number", m[2].str());
  if (const auto at = message.find(": wants "); at != std::string::npos && message.find(' ') == at + 1)
    return message.substr(0, at) + message.substr(at + 1);
  return message;
}

}  // namespace

std::string HelpFormat::make_option_opts(const CLI::Option* opt) const {
  if (opt->get_type_size() == 0) return {};
  std::string type = opt->get_type_name();
  // CLI11's own type words say nothing a reader needs.
  if (type == "TEXT" || type == "INT" || type == "UINT" || type == "FLOAT") type.clear();
  const bool many = opt->get_expected_max() >= CLI::detail::expected_max_vector_size;
  if (opt->get_positional()) return many ? "..." : "";
  return type.empty() ? "" : " " + type;
}

std::optional<std::string> nearest(const std::string& word, const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  std::size_t best_d = 0;
  for (const auto& c : candidates) {
    const std::size_t d = distance(word, c);
    if (!best || d < best_d) {
      best = c;
      best_d = d;
    }
  }
  // Near enough to be a slip of the fingers, not another word.
  const std::size_t allowed = std::max<std::size_t>(1, std::min<std::size_t>(2, word.size() / 3));
  if (!best || best_d == 0 || best_d > allowed) return std::nullopt;
  return best;
}

int usage_error(const std::string& message, const std::string& help) {
  platform::console::error(message + " (see " + help + ")");
  return kUsageExitCode;
}

std::optional<int> parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::Success& e) {
    return app.exit(e, std::cout, std::cerr);  // help or version
  } catch (const CLI::ParseError& e) {
    std::string word;
    const CLI::App* where = with_extras(&app, word);
    if (where == nullptr) return usage_error(plain_words(e.what()), command_path(chosen(&app)) + " --help");
    // An argument nothing takes: most often a command or option mistyped.
    const bool option = !word.empty() && word[0] == '-';
    std::string message = "'" + command_path(where) + "' has no " + (option ? "option " : "command ") + word;
    if (const auto near = nearest(word, candidates_for(where, word))) message += "; did you mean " + *near + "?";
    return usage_error(message, command_path(where) + " --help");
  }
}

std::string check_record_name(const std::string& path) {
  const std::string ext = platform::lower_extension(path);
  if (ext == ".wav" || ext == ".mp4" || ext == ".mkv") return {};
  return "'" + path + "' must end in .wav (sound), .mp4 or .mkv (picture and sound)";
}

}  // namespace app
