// The second opinion: vostrel_peer_compare plays the rule modules with libxmp beside the
// full set. Where the full set already plays a rule as ProTracker does, the two agree over
// the whole song and their lengths within a tick; and the comparison itself sees a
// difference put into vostrel's trace, in the field and at the tick it was put.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "peers/rule_modules.h"
#include "support/fixtures.h"
#include "tools/tool_test_util.h"

namespace {

using tooltest::ScratchDir;

constexpr const char* kFields[] = {"pitch", "volume", "sample", "position", "note start"};

// The comparison of a module against the vostrel given, with its output.
tooltest::RunResult run_compare(const ScratchDir& dir, const std::string& vostrel, const std::string& options,
                                const std::string& module) {
  const std::string out = dir / "compare.out", err = dir / "compare.err";
  const std::string cmd = "'" + std::string(PEER_COMPARE_EXE) + "' --vostrel '" + vostrel + "' " + options + " '" +
                          module + "' >'" + out + "' 2>'" + err + "'";
  const int status = std::system(cmd.c_str());
  tooltest::RunResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = tooltest::read_text(out);
  r.err = tooltest::read_text(err);
  return r;
}

nlohmann::json compare(const ScratchDir& dir, const std::string& module, const std::string& vostrel) {
  const auto r = run_compare(dir, vostrel, "--json", module);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return nlohmann::json::parse(r.out, nullptr, false);
}

TEST(PeerCompare, TheFullSetAgreesWithLibxmpOnTheRulesItPlays) {
  ScratchDir dir;
  for (const peers::RuleModule& rule : peers::rule_modules()) {
    if (!rule.agrees) continue;
    const std::string file = dir.write(rule.name + ".mod", test::build_module(rule.module));
    const nlohmann::json j = compare(dir, file, VOSTREL_EXE);
    ASSERT_TRUE(j.is_object()) << rule.name;
    EXPECT_EQ(j["ticks"]["vostrel"], j["ticks"]["libxmp"]) << rule.name;
    for (const char* field : kFields) {
      const auto& a = j["agreement"][field];
      EXPECT_GE(a["percent"].get<double>() + a["allowed_percent"].get<double>(), 99.0)
          << rule.name << " (" << rule.rule << "): " << field << " " << a.dump();
    }
    // The lead-in before the first tick aside, within a tick (20 ms at the start's tempo).
    const auto& d = j["duration_ms"];
    EXPECT_NEAR(d["vostrel_from_first_tick"].get<double>(), d["libxmp_playback"].get<double>(), 20.0) << rule.name;
    if (d["openmpt123"].get<double>() >= 0) {
      EXPECT_NEAR(d["vostrel_from_first_tick"].get<double>(), d["openmpt123"].get<double>(), 20.0) << rule.name;
    }
  }
}

// A vostrel whose trace is changed after it is written, while row 16's note sounds:
// channel 0's volume on ticks 100 to 105 and its frequency on tick 98.
std::string wrong_vostrel(const ScratchDir& dir) {
  const std::string script = dir / "wrong_vostrel.sh";
  const std::string text =
      "#!/bin/sh\n"
      "'" VOSTREL_EXE
      "' \"$@\" || exit $?\n"
      "trace=\n"
      "while [ $# -gt 0 ]; do [ \"$1\" = --trace ] && trace=$2; shift; done\n"
      "[ -n \"$trace\" ] || exit 0\n"
      "awk -F'\\t' 'BEGIN{OFS=\"\\t\"} NR>1 && $4==0 && $1>=100 && $1<=105 {$9=$9==5?6:5}"
      " NR>1 && $4==0 && $1==98 {$8=$8+40} {print}' \"$trace\" > \"$trace.x\" && mv \"$trace.x\" \"$trace\"\n";
  tooltest::write_bytes(script, std::vector<std::uint8_t>(text.begin(), text.end()));
  EXPECT_EQ(std::system(("chmod +x '" + script + "'").c_str()), 0);
  return script;
}

TEST(PeerCompare, SeesADifferenceWhereItIsPut) {
  ScratchDir dir;
  const peers::RuleModule plain = peers::rule_modules().front();
  const std::string file = dir.write("plain.mod", test::build_module(plain.module));
  const std::string wrong = wrong_vostrel(dir);
  const nlohmann::json j = compare(dir, file, wrong);
  ASSERT_TRUE(j.is_object());
  const auto differences = [&](const char* field) {
    const auto& a = j["agreement"][field];
    long n = 0;
    for (const auto& [effect, times] : a["differences_by_effect"].items()) n += times.get<long>();
    return n;
  };
  EXPECT_EQ(differences("volume"), 6);
  EXPECT_EQ(differences("pitch"), 1);
  EXPECT_EQ(differences("sample"), 0);
  EXPECT_EQ(differences("position"), 0);
  EXPECT_EQ(differences("note start"), 0);

  // The text names the first differences by tick, order, row and channel.
  const auto text = run_compare(dir, wrong, "--diffs 1", file);
  EXPECT_NE(text.out.find("tick 100, order 0 row 16 ch 0: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("tick 98, order 0 row 16 ch 0: "), std::string::npos) << text.out;
}

}  // namespace
