// vostrel: the show, and the tools around it.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/host.h"
#include "show/program.h"
#include "tools/tools.h"

namespace {

// Declares the command line, parses it into the locals below, then hands over to one tool or to
// the show. The parser keeps references to these locals, so they must outlive the parse. The
// show's own options are used only when no subcommand is given; next to a subcommand they are
// accepted but have no effect. Values refused here, after the parse, return 2.
int run(int argc, char** argv) {
  CLI::App app{"vostrel: a self-running picture show with tracker music on a modelled PC", "vostrel"};
  app.set_version_flag("--version", std::string("vostrel ") + VOSTREL_VERSION);
  // At most one subcommand; none at all means the show itself.
  app.require_subcommand(0, 1);

  platform::HostOptions host;
  std::vector<std::string> snapshots;
  app.add_flag("--headless", host.headless, "run offline on the simulated clock, as fast as the CPU allows");
  app.add_option("--record", host.record, "record the show offline: FILE.wav (sound) or FILE.mp4/.mkv (picture and sound)");
  // Without this limit a repeatable option would also swallow the words after its value, such as a
  // subcommand's name. Each further snapshot needs its own --snapshot.
  app.add_option("--snapshot", snapshots, "write the frame at MS milliseconds into the show as a PNG (MS:FILE.png; repeatable)")
      ->allow_extra_args(false);
  app.add_option("--trace", host.trace, "write the show's events as JSON Lines");
  app.add_flag("--fullscreen", host.fullscreen, "use the whole screen");
  app.add_option("--scale", host.scale, "window size as a multiple of 320x240")->check(CLI::Range(1, 16));

  std::string dir;
  auto* assets = app.add_subcommand("assets", "write the default vostrelk.dat and vostrel1.dat into DIR");
  assets->add_option("DIR", dir, "folder for the files")->required();

  auto* archive = app.add_subcommand("archive", "work with a picture archive");
  // One of the archive's subcommands must follow, so the dispatch below tests only those and never
  // the archive command itself.
  archive->require_subcommand(1);
  // Several subcommands store into these same strings. That works because a single one of them is
  // dispatched in a run.
  std::string arch, name, out;
  std::vector<std::string> files;
  auto* list = archive->add_subcommand("list", "list the entries of ARCHIVE");
  list->add_option("ARCHIVE", arch)->required();
  auto* extract = archive->add_subcommand("extract", "write entry NAME of ARCHIVE to OUT");
  extract->add_option("ARCHIVE", arch)->required();
  extract->add_option("NAME", name)->required();
  extract->add_option("OUT", out)->required();
  auto* create = archive->add_subcommand("create", "build ARCHIVE from FILE..., entries named by their base names");
  create->add_option("ARCHIVE", arch)->required();
  create->add_option("FILE", files)->required();
  auto* render = archive->add_subcommand("render", "decode an entry (ARCHIVE NAME OUT.png) or a PCX file (FILE.pcx OUT.png)");
  std::vector<std::string> render_args;
  render->add_option("ARGS", render_args, "ARCHIVE NAME OUT.png | FILE.pcx OUT.png")->required()->expected(2, 3);

  auto* play = app.add_subcommand("play", "the music player on its own");
  std::string module;
  bool info = false;
  play->add_option("FILE", module, "a 4-, 6- or 8-channel or 15-sample module")->required();
  play->add_flag("--info", info, "print what the module holds and stop");
  std::string render_wav, trace_tsv;
  double seconds = 0;
  std::uint64_t ticks = 0;
  auto* render_opt = play->add_option("--render", render_wav, "render offline to OUT.wav (with --seconds)");
  auto* seconds_opt = play->add_option("--seconds", seconds, "how much to render, in seconds");
  auto* trace_opt = play->add_option("--trace", trace_tsv, "write every channel's record after each tick to OUT.tsv (with --ticks)");
  auto* ticks_opt = play->add_option("--ticks", ticks, "how many ticks to trace");
  // Each output option and its length require one another, so neither a file without a length nor
  // a length without a file gets past the parser.
  render_opt->needs(seconds_opt);
  seconds_opt->needs(render_opt);
  trace_opt->needs(ticks_opt);
  ticks_opt->needs(trace_opt);
  render_opt->excludes(trace_opt);
  play->get_option("--info")->excludes(render_opt)->excludes(trace_opt);

  auto* card_test = app.add_subcommand("card-test", "play a test sequence on the modelled sound card");
  card_test->add_option("OUT", out, "record it to OUT.wav instead of playing it");

  // On a parse error, and for --help and --version, this macro prints the text and returns from
  // the function, so the code below sees only a command line that passed the checks.
  CLI11_PARSE(app, argc, argv);

  if (*assets) return tools::assets(dir);
  if (*play) {
    if (info) return tools::play_info(module);
    if (*render_opt) return tools::play_render(module, render_wav, seconds);
    if (*trace_opt) return tools::play_trace(module, trace_tsv, ticks);
    // Reached when a module is named with no mode: the parser allows that, since each mode is
    // optional to it.
    std::fprintf(stderr, "vostrel: play: give --info, --render OUT.wav --seconds N or --trace OUT.tsv --ticks N\n");
    return 2;
  }
  if (*card_test) return tools::card_test(out);
  if (*list) return tools::archive_list(arch);
  if (*extract) return tools::archive_extract(arch, name, out);
  if (*create) return tools::archive_create(arch, files);
  if (*render) {
    // The count tells the two forms apart: three arguments name an archive, an entry and the
    // output, while two name a PCX file and the output, passed on with an empty entry name.
    if (render_args.size() == 3) return tools::archive_render(render_args[0], render_args[1], render_args[2]);
    return tools::archive_render(render_args[0], "", render_args[1]);
  }

  // All snapshot requests are parsed before the machine starts, so a mistyped one ends the run at
  // once and not partway through the show.
  for (const auto& s : snapshots) {
    auto req = platform::parse_snapshot(s);
    if (!req) {
      std::fprintf(stderr, "vostrel: --snapshot wants MS:FILE.png, not '%s'\n", s.c_str());
      return 2;
    }
    host.snapshots.push_back(*req);
  }
  return platform::run_hosted(host, [](platform::Machine&) { show::show_main(); });
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    // Nothing below should throw, but a failure must still end with a message, not a crash.
    std::fprintf(stderr, "vostrel: %s\n", e.what());
    return 1;
  }
}
