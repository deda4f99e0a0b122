/*
 * Turns the program's arguments into one run: a subcommand's tool, or the show when no subcommand
 * is named. The parser fills two plain structs by reference, one for the show's options and one
 * for the subcommands, so both must outlive the parse. Rules between options are declared to the
 * parser where it can express them; the rest are checked by hand afterwards, before any work
 * starts. Control then goes to the chosen tool, and a result of -1 from that step means that the
 * show runs instead. Notes to the user wait until the quiet setting has been applied.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/option_values.h"
#include "app/usage.h"
#include "archive/archive.h"
#include "host/host.h"
#include "platform/console.h"
#include "platform/devices/gf1_card.h"
#include "platform/output_file.h"
#include "platform/stop_signals.h"
#include "show/program.h"
#include "tools/play/card_layout.h"
#include "tools/play/play_keys.h"
#include "tools/tools.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// The show's length on the modelled clock, in whole milliseconds: a snapshot later than
// this would never be reached. A test holds it to an offline run.
constexpr std::int64_t kShowLengthMs = 104'285;

// Options change only the platform, never the show.
struct ShowOptions {
  // Filled in two stages: the parser writes the plain options straight into it, and run_show adds
  // the snapshots, picture size, title and inputs after checking them.
  platform::HostOptions host;
  // The raw MS:FILE.png texts; take_snapshots parses them into host.snapshots.
  std::vector<std::string> snapshots;
  // Empty means not given, and then run_show leaves host.video_size as it was.
  std::string video_size;
  bool quiet = false;
  // host.scale has a value even when the option is absent, so whether it was typed is kept apart.
  // Known only after the parse.
  bool scale_given = false;
};

// The parser keeps references into o, so o must stay where it is until the parse is done.
void add_show_options(CLI::App& app, ShowOptions& o) {
  platform::HostOptions& host = o.host;
  app.add_flag("--headless", host.headless, "run offline on the simulated clock, as fast as the CPU allows");
  app.add_option("--record", host.record,
                 "record the show offline: FILE.wav (sound), FILE.mp4 (to share: H.264 and AAC) or FILE.mkv "
                 "(lossless: FFV1 and FLAC)")
      ->type_name("FILE")
      ->check(check_record_name);
  // Has no check of its own here: whether it is allowed depends on the extension given to
  // --record, which run_show looks at once both are known.
  app.add_option("--video-size", o.video_size,
                 "the .mp4's picture: WxH (1280x960 unless given) or native (320x200, pixels 5:6)")
      ->type_name("WxH|native");
  // An option bound to a vector would go on taking the words after its value. With extra arguments
  // off, each --snapshot takes one word, and a second picture needs a second --snapshot.
  app.add_option("--snapshot", o.snapshots, "write the frame at MS milliseconds into the show to FILE.png (repeatable)")
      ->type_name("MS:FILE.png")
      ->allow_extra_args(false);
  app.add_option("--trace", host.trace, "write the show's events to FILE as JSON Lines")->type_name("FILE");
  app.add_flag("--fullscreen", host.fullscreen, "use the whole screen (Alt+Enter or F11 switches, Esc leaves)");
  app.add_option("--scale", host.scale, "window size: N times 320x240, 1 to 16 (default 3)")
      ->type_name("N")
      ->check(whole_number(1, 16));
  app.add_flag("-q,--quiet", o.quiet, "no notes on standard error, only errors");
}

// The subcommands and what they were given.
struct Tools {
  // The parser's app owns the subcommands; these only point at them and are null until
  // add_tool_commands has run. After the parse, dereferencing one and testing it as a bool tells
  // whether it was named on the command line.
  CLI::App* assets = nullptr;
  CLI::App* list = nullptr;
  CLI::App* extract = nullptr;
  CLI::App* create = nullptr;
  CLI::App* render = nullptr;
  CLI::App* play = nullptr;
  CLI::App* card_test = nullptr;
  // Several subcommands share these: arch serves archive list, extract and create, and out serves
  // archive extract and card-test. They cannot clash, since the parser accepts one subcommand a
  // run.
  std::string dir, arch, name, out;
  // The inputs of archive create. The play command's files go to play_options.files instead.
  std::vector<std::string> files, render_args;
  tools::PlayOptions play_options;
  bool info = false, json = false, shuffle = false;
  // 0 is a seed a user may give, so the value alone cannot tell whether there was one;
  // seed_option's count does.
  std::uint64_t seed = 0;
  CLI::Option* seed_option = nullptr;
  std::string trace_tsv;
  std::int64_t ticks = 0;  // signed, so that a negative count is refused rather than wrapped
};

// The longest trace: a day of ticks at the fastest tempo, 102 a second.
constexpr std::int64_t kMostTicks = 10'000'000;

// A file name given as '' would leave the option as if it were not given at all.
const CLI::Validator kFileName(
    [](const std::string& name) { return name.empty() ? wants("a file name", name) : std::string(); }, "");

// show or all, read into the enum's number.
CLI::Validator effect_set_name() {
  // Used with transform, so the text it writes back is what the parser converts: "ALL" is lowered
  // to "all" and replaced by the number of EffectSet::all. A refusal quotes the value as typed,
  // because the lowering works on a copy.
  return CLI::Validator(
      [](std::string& value) -> std::string {
        std::string name = value;
        // std::tolower is undefined for negative values other than EOF, which a plain char may
        // hold, hence the unsigned char.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name == "show" || name == "all") {
          const auto set = name == "all" ? player::EffectSet::all : player::EffectSet::show;
          value = std::to_string(static_cast<int>(set));
          return {};
        }
        return wants("show or all", value);
      },
      "");
}

// Only checks; the text goes on unchanged to the parser's own conversion. The whole text must be a
// number: "6dB" is refused because reading stops before its end, and "nan" because it fails both
// range comparisons.
CLI::Validator decibels() {
  return CLI::Validator(
      [](const std::string& text) {
        double db = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), db);
        const bool fits = ec == std::errc{} && end == text.data() + text.size() && db >= -60 && db <= 40;
        return fits ? std::string() : wants("decibels from -60 to +40", text);
      },
      "");
}

// A time into a song: seconds (90, 1.5) or minutes and seconds (1:30, 0:05.5), read into
// seconds.
CLI::Validator song_time() {
  // Must be attached with transform, as check would drop the rewritten value. "1:30" gives 1
  // minute and 30 seconds, so 90, and is handed on as "90.000000".
  return CLI::Validator(
      [](std::string& value) -> std::string {
        const std::size_t colon = value.find(':');
        double minutes = 0;
        double seconds = 0;
        // Accepts a text only if the number uses all of it and is not negative. So "1:2:3" fails:
        // after the first colon "2:3" is left, and reading stops at the second colon.
        const auto read = [](const std::string& text, double& out) {
          const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
          return !text.empty() && ec == std::errc{} && end == text.data() + text.size() && out >= 0;
        };
        // Without a colon the seconds may pass 60, so "90" is fine. With one, the seconds must
        // stay below 60 and the minutes must be whole: "1:75" and "1.5:00" are refused.
        const bool ok = colon == std::string::npos
                            ? read(value, seconds)
                            : read(value.substr(0, colon), minutes) && read(value.substr(colon + 1), seconds) &&
                                  seconds < 60 && minutes == std::floor(minutes);
        const double total = minutes * 60 + seconds;
        if (!ok || total > tools::kLongestSeconds) return wants("a time into the song as M:SS or seconds", value);
        value = std::to_string(total);
        return {};
      },
      "");
}

// Where each song starts, how the list is ordered and repeated.
void add_list_options(Tools& t, CLI::Option* info, CLI::Option* trace, const std::vector<CLI::Option*>& offline) {
  // The order of offline matters: its first element must be --render, which --raw is tied to
  // below.
  tools::PlayOptions& o = t.play_options;
  auto* start = t.play->add_option("--start", o.start_s, "start each song at this time into it")
                    ->type_name("M:SS")
                    ->transform(song_time());
  auto* start_order =
      t.play->add_option("--start-order", o.start_order, "start each song at this order position (1: the first)")
          ->type_name("N")
          ->check(whole_number(1, 128));
  auto* shuffle = t.play->add_flag("--shuffle", t.shuffle, "play the files in an order drawn at random");
  // The option itself is kept because run_tool asks it whether a seed was given.
  t.seed_option =
      t.play->add_option("--seed", t.seed, "with --shuffle: the order this number draws, the same each time")
          ->type_name("N")
          ->check(whole_number(0, 999'999'999'999));
  auto* repeat = t.play->add_flag("--repeat", o.repeat, "live: play the whole list again after its last file");
  auto* raw = t.play->add_flag("--raw", o.raw, "with --render -: 16-bit stereo samples, without a WAV head");
  auto* jobs = t.play
                   ->add_option("--jobs", o.jobs,
                                "with --info, --render, --stems or --roll: files at once (default: one a core)")
                   ->type_name("N")
                   ->check(whole_number(1, 1024));
  // An exclusion works in both directions in CLI11, so declaring it on one side is enough. A need
  // works in one direction: --seed needs --shuffle, while --shuffle alone is allowed.
  jobs->excludes(trace)->excludes(repeat);
  t.seed_option->needs(shuffle);
  start->excludes(start_order);
  for (auto* o_ : {start, start_order, shuffle, repeat, raw}) o_->excludes(trace);
  for (auto* o_ : {start, start_order, repeat, raw}) o_->excludes(info);
  for (auto* o_ : offline) repeat->excludes(o_);
  raw->needs(offline.front());
}

// A sound played over the module at given times.
void add_sfx_options(Tools& t, CLI::Option* info, CLI::Option* trace) {
  tools::PlayOptions& o = t.play_options;
  auto* sfx =
      t.play->add_option("--sfx", o.sfx.wav, "a WAV sound (8- or 16-bit) to play over the module (with --sfx-at)")
          ->type_name("FILE.wav")
          ->check(kFileName);
  // The delimiter splits one word into several times: "500,1500" plays the sound twice.
  auto* sfx_at = t.play->add_option("--sfx-at", o.sfx.at_ms, "when to play the --sfx sound: MS[,MS...] from the start")
                     ->type_name("MS[,MS...]")
                     ->delimiter(',');
  // Needed both ways, so neither option is accepted alone. That is also why excluding --sfx from
  // --trace and --info is enough to keep --sfx-at out of them.
  sfx->needs(sfx_at);
  sfx_at->needs(sfx);
  trace->excludes(sfx);
  info->excludes(sfx);
}

// The keys, after the options in --help.
std::string key_footer() {
  std::string keys = "Keys, live on a terminal:";
  for (const std::string& line : tools::key_help()) keys += "\n  " + line;
  return keys;
}

// The choice counts however play is run: run_tool passes it on its own to the trace and to --info,
// and inside the PlayOptions to the offline and live players.
void add_effects_option(Tools& t) {
  t.play
      ->add_option("--effects", t.play_options.effects,
                   "all: every ProTracker effect but E0, the tempo exact (the default); show: the show's "
                   "player's effects and tempo")
      ->type_name("all|show")
      ->transform(effect_set_name());
}

// The options come first and the rules between them after, as needs and excludes take pointers to
// options that exist. A new option has to be placed against --info and --trace too: run_tool hands
// those two only a few values, so one that is not excluded there would be dropped without a word.
void add_play_command(CLI::App& app, Tools& t) {
  tools::PlayOptions& o = t.play_options;
  t.play = app.add_subcommand("play", "the music player on its own: live, or rendered, drawn or traced offline");
  t.play->footer(key_footer());
  t.play
      ->add_option(
          "FILE", o.files,
          "4-, 6- or 8-channel or 15-sample modules, folders of them and .m3u or .pls lists, played one after another")
      ->required();
  auto* info = t.play->add_flag("--info", t.info,
                                "print what each module holds and how long it plays (under --effects), and stop");
  auto* json = t.play->add_flag("--json", t.json, "with --info: one JSON object a module");
  // An empty name is refused here because run_tool reads an empty render, stems or roll as not
  // asked for.
  auto* render =
      t.play->add_option("--render", o.render, "render offline to OUT.wav or OUT.flac ({name}: the module's name)")
          ->type_name("OUT.wav|OUT.flac|-")
          ->check(kFileName);
  auto* stems = t.play->add_option("--stems", o.stems, "render each channel alone into DIR, as --render would")
                    ->type_name("DIR")
                    ->check(kFileName);
  auto* roll = t.play->add_option("--roll", o.roll, "draw the song as a piano roll into OUT.png")
                   ->type_name("OUT.png")
                   ->check(kFileName);
  auto* rate = t.play->add_option("--rate", o.rate_hz, "write the sound at HZ instead of the card's own rate")
                   ->type_name("HZ")
                   ->check(whole_number(8000, 192000, "Hz"));
  auto* seconds = t.play->add_option("--seconds", o.seconds, "play at most this many seconds of each song")
                      ->type_name("N")
                      ->check(number_above(0, tools::kLongestSeconds, "seconds", "a day"));
  // Counts the extra plays, so 0 plays a song once and 2 plays it three times.
  auto* loops = t.play->add_option("--loops", o.loops, "play each song this many more times after its end")
                    ->type_name("N")
                    ->check(whole_number(0, 1000));
  auto* trace = t.play
                    ->add_option("--trace", t.trace_tsv,
                                 "write every channel's record after each tick to OUT.tsv, to the song's end")
                    ->type_name("OUT.tsv")
                    ->check(kFileName);
  auto* ticks = t.play->add_option("--ticks", t.ticks, "with --trace: trace this many ticks instead")
                    ->type_name("N")
                    ->check(whole_number(1, kMostTicks));
  add_effects_option(t);
  auto* gain = t.play->add_option("--gain", o.gain_db, "change the level by DB decibels, live or rendered")
                   ->type_name("DB")
                   ->check(decibels());
  auto* normalize = t.play->add_flag("--normalize", o.normalize,
                                     "render with the loudest sample at -1 dBFS, measured on a first pass of the song");
  // Both set the level, so only one may be given.
  normalize->excludes(gain);
  info->excludes(gain)->excludes(normalize);
  trace->excludes(gain)->excludes(normalize);
  json->needs(info);
  ticks->needs(trace);
  rate->needs(render);
  // The trace takes a path of its own in run_tool and produces no sound, so what shapes or writes
  // sound is refused beside it.
  for (auto* offline : {render, stems, roll}) offline->excludes(trace);
  trace->excludes(seconds)->excludes(loops);
  info->excludes(render)->excludes(stems)->excludes(roll)->excludes(trace)->excludes(seconds)->excludes(loops);
  add_sfx_options(t, info, trace);
  // --render has to stay first in this list; see the use of offline.front() there.
  add_list_options(t, info, trace, {render, stems, roll});
}

// Exactly one of the archive's own subcommands must follow the word archive. The render stored
// here is the archive's, unrelated to play's --render option.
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
  t.render = archive->add_subcommand(
      "render", "decode entry NAME of ARCHIVE, or a PCX file, through the show's own decoder to a PNG");
  // One option takes both forms, since the meaning of the second word depends on how many there
  // are. The count of 2 or 3 is what lets run_tool index the words without checking again.
  t.render->add_option("ARGS", t.render_args, "ARCHIVE NAME OUT.png, or FILE.pcx OUT.png")
      ->required()
      ->expected(2, 3)
      ->type_name("");
  // The usage line is given by hand because the single ARGS option cannot show its two forms.
  t.render->formatter(std::make_shared<UsageLine>("vostrel archive render ARCHIVE NAME OUT.png | FILE.pcx OUT.png"));
}

void add_tool_commands(CLI::App& app, Tools& t) {
  t.assets = app.add_subcommand("assets", "write the default vostrelk.dat and vostrel1.dat into DIR");
  t.assets->add_option("DIR", t.dir, "an existing folder, or a new one inside an existing folder")->required();
  add_archive_commands(app, t);
  add_play_command(app, t);
  t.card_test = app.add_subcommand("card-test", "play a test sequence on the modelled sound card");
  t.card_test->add_option("OUT", t.out, "record it to OUT instead: .wav (sound), .mp4 or .mkv (with a black picture)")
      ->check(check_record_name);
}

// The chosen subcommand's exit code; -1 when none was chosen.
int run_tool(const Tools& t) {
  // The tools that write files stop on a signal with nothing half-written left.
  const auto stopping = [](const std::function<int()>& work) { return platform::run_stopping_on_signals(work); };
  // The order of these tests does not matter, as at most one subcommand was named.
  if (*t.assets) return stopping([&] { return tools::assets(t.dir); });
  if (*t.play) {
    // A copy, because t is const and expanding the folders and playlists rewrites the file list.
    tools::PlayOptions o = t.play_options;
    // Comes before the expansion, so the count is of names as typed: a folder or playlist is not
    // opened here, and two names are refused.
    if (!t.trace_tsv.empty()) {
      if (o.files.size() != 1) {
        std::fprintf(stderr, "vostrel: --trace takes one module\n");
        return 2;
      }
      // The check on --ticks lets through only 1 to kMostTicks, so the cast cannot wrap, and 0
      // arrives only when the option was not given.
      return tools::play_trace(o.files.front(), t.trace_tsv, static_cast<std::uint64_t>(t.ticks), o.effects);
    }
    // Checked by hand because the parser's needs asks for every option it names, and here either
    // of two will do.
    if (o.normalize && o.render.empty() && o.stems.empty()) {
      std::fprintf(stderr, "vostrel: --normalize measures what it renders: give --render or --stems\n");
      return 2;
    }
    // The parser has already made sure that --render is there; what is left is its value, so --raw
    // with --render out.wav ends here with code 2.
    if (o.raw && o.render != "-") {
      std::fprintf(stderr, "vostrel: --raw writes to standard output: give --render -\n");
      return 2;
    }
    // Folders and playlists become their files; a bad entry is said and the rest plays.
    bool problems = false;
    // A null seed pointer stands for no seed given, which keeps --seed 0 apart from a plain
    // --shuffle. A false result ends the run at once, while problems lets the remaining files play
    // and shows only in the exit code.
    if (!tools::expand_play_files(o.files, t.shuffle, t.seed_option->count() > 0 ? &t.seed : nullptr, problems))
      return 1;
    int code = 0;
    if (t.info) {
      // The parser keeps --info away from the rendering options, so this order hides no request.
      code = tools::play_info(o.files, t.json, o.effects, tools::jobs_for(o));
    } else if (!o.render.empty() || !o.stems.empty() || !o.roll.empty()) {
      // One call serves --render, --stems and --roll, which may be given together.
      code = tools::play_offline(o);
    } else {
      code = tools::play_live(o);
    }
    // A bad entry turns success into 1, but a failure keeps its own code: 0 becomes 1, and 2 stays
    // 2.
    return code == 0 && problems ? 1 : code;
  }
  if (*t.card_test) return tools::card_test(t.out);
  if (*t.list) return stopping([&] { return tools::archive_list(t.arch); });
  if (*t.extract) return stopping([&] { return tools::archive_extract(t.arch, t.name, t.out); });
  if (*t.create) return stopping([&] { return tools::archive_create(t.arch, t.files); });
  if (*t.render) {
    const auto& a = t.render_args;
    // The last word is the output in both forms. Three words are archive, entry and output; with
    // two, the first is the PCX file and the entry name is passed empty.
    return stopping([&] { return tools::archive_render(a[0], a.size() == 3 ? a[1] : "", a.back()); });
  }
  return -1;
}

// The snapshots as asked for, or a message saying what is wrong with one.
std::string take_snapshots(ShowOptions& o) {
  // Stops at the first wrong one. Those before it are already in host.snapshots by then, which
  // does no harm as run_show gives up on a message.
  for (const auto& s : o.snapshots) {
    const auto req = platform::parse_snapshot(s);
    if (!req) return "--snapshot wants MS:FILE.png, not '" + s + "'";
    // Compared in lower case, so .PNG passes too.
    if (platform::lower_extension(req->path) != ".png")
      return "--snapshot writes PNG pictures: '" + req->path + "' must end in .png";
    // The end itself is allowed: 104285 passes and 104286 is refused.
    if (req->ms > kShowLengthMs) {
      return "--snapshot at " + std::to_string(req->ms) + " ms is past the show's end at " +
             std::to_string(kShowLengthMs) + " ms";
    }
    // A bare file name has an empty parent and means the current folder, so it skips the test.
    // With the error code, a folder that cannot be examined counts as absent instead of throwing.
    const fs::path folder = fs::path(req->path).parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
      return "--snapshot: there is no folder '" + folder.string() + "' for " + req->path;
    }
    o.host.snapshots.push_back(*req);
  }
  return {};
}

// What the show will miss, said before it starts: its own line comes only when it fails.
void note_missing_content() {
  // Passed so that the filesystem calls report failure through it instead of throwing; these are
  // only notes and must not stop the show.
  std::error_code ec;
  const std::string here = fs::current_path(ec).string();
  // A name that holds no regular file is missing to the show; the note says what is there.
  const std::string pictures_found = platform::not_a_regular_file(archive::kArchiveName);
  const std::string music_found = platform::not_a_regular_file(show::kModuleName);
  if (!pictures_found.empty())
    platform::console::note(std::string(archive::kArchiveName) + " in " + here + " " + pictures_found +
                            ": the show cannot read its pictures");
  if (!music_found.empty())
    platform::console::note(std::string(show::kModuleName) + " in " + here + " " + music_found +
                            ": the show runs without music");
  // A name already noted above counts as present, so the same file is not reported a second time
  // as missing.
  const bool pictures = !pictures_found.empty() || fs::exists(archive::kArchiveName, ec);
  const bool music = !music_found.empty() || fs::exists(show::kModuleName, ec);
  const std::string make =
      "make the default content with 'vostrel assets DIR' and run there, or run "
      "'bash scripts/show.sh'";
  // With both gone a single note names them together; missing music gets its own note only when
  // the pictures are there.
  if (!pictures) {
    const std::string missing =
        std::string(archive::kArchiveName) + (music ? "" : std::string(" or ") + show::kModuleName);
    platform::console::note("there is no " + missing + " in " + here + ": the show stops at its first picture; " +
                            make);
  } else if (!music) {
    platform::console::note(std::string("no ") + show::kModuleName + " in " + here + ": the show runs without music");
  }
}

// Offline there is no window to size.
void note_offline_window_options(const ShowOptions& o) {
  // Live runs have a window and need no note. When both offline options are given, the note names
  // --headless.
  if (!o.host.headless && o.host.record.empty()) return;
  const std::string mode = o.host.headless ? "--headless" : "--record";
  if (o.scale_given) platform::console::note("--scale does nothing with " + mode + ": there is no window");
  if (o.host.fullscreen) platform::console::note("--fullscreen does nothing with " + mode + ": there is no window");
}

// What can be refused is checked before the notes are written, so a usage error is not buried
// under remarks about a show that will not start.
int run_show(ShowOptions& o) {
  if (const std::string wrong = take_snapshots(o); !wrong.empty()) return usage_error(wrong, "vostrel --help");
  if (!o.video_size.empty()) {
    // Without --record the name is empty and has no extension, so --video-size alone is refused
    // here as well.
    if (platform::lower_extension(o.host.record) != ".mp4") {
      return usage_error("--video-size is for .mp4 recordings", "vostrel --help");
    }
    std::string why;
    const auto size = platform::parse_video_size(o.video_size, &why);
    if (!size) return usage_error("--video-size " + why, "vostrel --help");
    o.host.video_size = *size;
  }
  note_offline_window_options(o);
  note_missing_content();
  o.host.title = std::string("vostrel \u2014 ") + archive::kArchiveName;
  o.host.inputs = {archive::kArchiveName, show::kModuleName};
  // The show plays such a module as it stands; the note says why it may sound wrong.
  tools::note_card_overlaps(show::kModuleName);
  // Nothing from o reaches show_main, which keeps the options out of the show itself.
  return platform::run_hosted(o.host, [](platform::Machine&) { show::show_main(); });
}

// The show's options change only the show: with a subcommand they do nothing.
void note_show_options_unused(const CLI::App& app) {
  // Holds only the subcommands named on this command line. For 'vostrel archive list' it holds
  // archive, the top one, so that is the name in the note.
  const auto chosen = app.get_subcommands();
  if (chosen.empty()) return;
  for (const CLI::Option* opt : app.get_options()) {
    const std::string name = opt->get_name();
    // --quiet is left out because it does act on subcommands: it is applied before they run.
    if (opt->count() == 0 || name == "--quiet" || name == "--help" || name == "--version") continue;
    platform::console::note(name + " is an option of the show: 'vostrel " + chosen.front()->get_name() +
                            "' does not use it");
  }
}

// A malformed setting is taken as none, as the card's convention has it; that is said once.
void note_ultrasnd() {
  // Unset, empty and well-formed values need no note.
  const char* value = std::getenv("ULTRASND");
  if (value == nullptr || *value == '\0' || platform::gf1_base_setting(value)) return;
  char port[16];
  std::snprintf(port, sizeof port, "0x%X", static_cast<unsigned>(platform::kCardDefaultBase));
  platform::console::note(std::string("ULTRASND=") + value +
                          " names no setting of the card (2X0,... with X from 1 to 6): it sits at " + port +
                          ", as when ULTRASND is unset");
}

}  // namespace

// Returns the process's exit code. The steps below depend on their order: declare, parse, set
// quiet, write notes, run.
int run_command_line(int argc, char** argv) {
  CLI::App app{"vostrel: a self-running picture show with tracker music on a modelled PC", "vostrel"};
  // Set before the subcommands are added, because a CLI11 subcommand copies its parent's formatter
  // when it is created.
  app.formatter(std::make_shared<HelpFormat>());
  app.set_version_flag("--version", std::string("vostrel ") + VOSTREL_VERSION);
  // None is allowed, which means the show. The upper limit of one is what lets the subcommands
  // share fields in Tools.
  app.require_subcommand(0, 1);
  ShowOptions show;
  add_show_options(app, show);
  Tools tools;
  add_tool_commands(app, tools);

  // A value here ends the run with that exit code, before a note is written or a tool started.
  if (const auto early = parse(app, argc, argv)) return *early;
  // Has to come before the first note, or -q would not silence it.
  platform::console::set_quiet(show.quiet);
  show.scale_given = app.get_option("--scale")->count() > 0;
  note_show_options_unused(app);
  // Skipped for the archive and assets commands and for play --info, so the note appears for the
  // show, card-test and the other uses of play.
  if (!*tools.assets && !*tools.list && !*tools.extract && !*tools.create && !*tools.render && !tools.info)
    note_ultrasnd();

  const int code = run_tool(tools);
  // A negative code starts the show, so a tool must report its failures as zero or above.
  return code >= 0 ? code : run_show(show);
}

}  // namespace app
