#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host.h"
#include "show/program.h"
#include "tools/tools.h"

namespace app {
namespace {

// Options change only the platform, never the show.
struct ShowOptions {
  platform::HostOptions host;
  std::vector<std::string> snapshots;
};

void add_show_options(CLI::App& app, ShowOptions& o) {
  platform::HostOptions& host = o.host;
  app.add_flag("--headless", host.headless, "run offline on the simulated clock, as fast as the CPU allows");
  app.add_option("--record", host.record,
                 "record the show offline: FILE.wav (sound) or FILE.mp4/.mkv (picture and sound)");
  app.add_option("--snapshot", o.snapshots,
                 "write the frame at MS milliseconds into the show as a PNG (MS:FILE.png; repeatable)")
      ->allow_extra_args(false);
  app.add_option("--trace", host.trace, "write the show's events as JSON Lines");
  app.add_flag("--fullscreen", host.fullscreen, "use the whole screen");
  app.add_option("--scale", host.scale, "window size as a multiple of 320x240")->check(CLI::Range(1, 16));
}

// The subcommands and what they were given.
struct Tools {
  CLI::App* assets = nullptr;
  CLI::App* list = nullptr;
  CLI::App* extract = nullptr;
  CLI::App* create = nullptr;
  CLI::App* render = nullptr;
  CLI::App* play = nullptr;
  CLI::App* card_test = nullptr;
  std::string dir, arch, name, out, module;
  std::vector<std::string> files, render_args;
  bool info = false;
  std::string render_wav, trace_tsv;
  double seconds = 0;
  std::uint64_t ticks = 0;
  tools::SfxRequest sfx;
};

void add_play_command(CLI::App& app, Tools& t) {
  t.play = app.add_subcommand("play", "the music player on its own: live, or rendered or traced offline");
  t.play->add_option("FILE", t.module, "a 4-, 6- or 8-channel or 15-sample module")->required();
  auto* info = t.play->add_flag("--info", t.info, "print what the module holds and stop");
  auto* render = t.play->add_option("--render", t.render_wav, "render offline to OUT.wav (with --seconds)");
  auto* seconds = t.play->add_option("--seconds", t.seconds, "how much to play or render, in seconds");
  auto* trace = t.play->add_option("--trace", t.trace_tsv,
                                   "write every channel's record after each tick to OUT.tsv (with --ticks)");
  auto* ticks = t.play->add_option("--ticks", t.ticks, "how many ticks to trace");
  auto* sfx =
      t.play->add_option("--sfx", t.sfx.wav, "a WAV sound (8- or 16-bit) to play over the module (with --sfx-at)");
  auto* sfx_at = t.play->add_option("--sfx-at", t.sfx.at_ms, "when to play the --sfx sound: MS[,MS...] from the start")
                     ->delimiter(',');
  sfx->needs(sfx_at);
  sfx_at->needs(sfx);
  trace->excludes(sfx);
  render->needs(seconds);
  trace->needs(ticks);
  ticks->needs(trace);
  render->excludes(trace);
  trace->excludes(seconds);
  info->excludes(render)->excludes(trace)->excludes(seconds)->excludes(sfx);
}

void add_archive_commands(CLI::App& app, Tools& t) {
  auto* archive = app.add_subcommand("archive", "work with a picture archive");
  archive->require_subcommand(1);
  t.list = archive->add_subcommand("list", "list the entries of ARCHIVE");
  t.list->add_option("ARCHIVE", t.arch)->required();
  t.extract = archive->add_subcommand("extract", "write entry NAME of ARCHIVE to OUT");
  t.extract->add_option("ARCHIVE", t.arch)->required();
  t.extract->add_option("NAME", t.name)->required();
  t.extract->add_option("OUT", t.out)->required();
  t.create = archive->add_subcommand("create", "build ARCHIVE from FILE..., entries named by their base names");
  t.create->add_option("ARCHIVE", t.arch)->required();
  t.create->add_option("FILE", t.files)->required();
  t.render =
      archive->add_subcommand("render", "decode an entry (ARCHIVE NAME OUT.png) or a PCX file (FILE.pcx OUT.png)");
  t.render->add_option("ARGS", t.render_args, "ARCHIVE NAME OUT.png | FILE.pcx OUT.png")->required()->expected(2, 3);
}

void add_tool_commands(CLI::App& app, Tools& t) {
  t.assets = app.add_subcommand("assets", "write the default vostrelk.dat and vostrel1.dat into DIR");
  t.assets->add_option("DIR", t.dir, "folder for the files")->required();
  add_archive_commands(app, t);
  add_play_command(app, t);
  t.card_test = app.add_subcommand("card-test", "play a test sequence on the modelled sound card");
  t.card_test->add_option("OUT", t.out, "record it to OUT.wav instead of playing it");
}

// The chosen subcommand's exit code; -1 when none was chosen.
int run_tool(const Tools& t) {
  if (*t.assets) return tools::assets(t.dir);
  if (*t.play) {
    if (t.info) return tools::play_info(t.module);
    if (!t.render_wav.empty()) return tools::play_render(t.module, t.render_wav, t.seconds, t.sfx);
    if (!t.trace_tsv.empty()) return tools::play_trace(t.module, t.trace_tsv, t.ticks);
    return tools::play_live(t.module, t.seconds, t.sfx);
  }
  if (*t.card_test) return tools::card_test(t.out);
  if (*t.list) return tools::archive_list(t.arch);
  if (*t.extract) return tools::archive_extract(t.arch, t.name, t.out);
  if (*t.create) return tools::archive_create(t.arch, t.files);
  if (*t.render) {
    if (t.render_args.size() == 3) return tools::archive_render(t.render_args[0], t.render_args[1], t.render_args[2]);
    return tools::archive_render(t.render_args[0], "", t.render_args[1]);
  }
  return -1;
}

int run_show(ShowOptions& o) {
  for (const auto& s : o.snapshots) {
    auto req = platform::parse_snapshot(s);
    if (!req) {
      std::fprintf(stderr, "vostrel: --snapshot wants MS:FILE.png, not '%s'\n", s.c_str());
      return 2;
    }
    o.host.snapshots.push_back(*req);
  }
  return platform::run_hosted(o.host, [](platform::Machine&) { show::show_main(); });
}

}  // namespace

int run_command_line(int argc, char** argv) {
  CLI::App app{"vostrel: a self-running picture show with tracker music on a modelled PC", "vostrel"};
  app.set_version_flag("--version", std::string("vostrel ") + VOSTREL_VERSION);
  app.require_subcommand(0, 1);
  ShowOptions show;
  add_show_options(app, show);
  Tools tools;
  add_tool_commands(app, tools);

  CLI11_PARSE(app, argc, argv);

  const int code = run_tool(tools);
  return code >= 0 ? code : run_show(show);
}

}  // namespace app
