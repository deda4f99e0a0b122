#pragma once
// The subcommands around the show. Each returns the process exit code and writes its
// own messages (errors to stderr).

#include <cstdint>
#include <string>
#include <vector>

#include "player/state/effect_set.h"

namespace tools {

// vostrel assets DIR
int assets(const std::string& dir);

// vostrel archive list|extract|create|render
int archive_list(const std::string& archive);
int archive_extract(const std::string& archive, const std::string& name, const std::string& out);
int archive_create(const std::string& archive, const std::vector<std::string>& files);
// render ARCHIVE NAME OUT.png, or render FILE.pcx OUT.png (name empty)
int archive_render(const std::string& source, const std::string& name, const std::string& out_png);

// --sfx SOUND.wav --sfx-at MS,...: a sound through the player's sound-effect bank at each
// time (ms from the start of the music); none when wav is empty
struct SfxRequest {
  std::string wav;
  std::vector<std::uint32_t> at_ms;
};

// The set `vostrel play` and the player page play unless told otherwise: every effect.
// The show itself always plays its own.
inline constexpr player::EffectSet kDefaultEffects = player::EffectSet::all;

// vostrel play --info [--json] FILE...: what each module holds and how long its song plays,
// under the set asked for and under the other, and the effects the show's player leaves
// out; as a table or as one JSON object a line; jobs files at once
int play_info(const std::vector<std::string>& files, bool json, player::EffectSet set = kDefaultEffects,
              unsigned jobs = 1);

// The longest playing --seconds asks for: a day.
inline constexpr double kLongestSeconds = 24.0 * 3600.0;

// What vostrel play is asked to do with its modules. Each plays to its song's end: the
// position back at a row already played, after `loops` more passes; or for `seconds`.
struct PlayOptions {
  std::vector<std::string> files;
  double seconds = 0;  // 0: no limit
  int loops = 0;
  // Offline outputs; with several modules each names them by {name}, the module's name.
  std::string render;         // OUT.wav or OUT.flac
  std::string stems;          // DIR: one file per channel, as --render writes them
  std::string roll;           // OUT.png: the piano roll
  std::uint32_t rate_hz = 0;  // 0: the card's own
  SfxRequest sfx;             // over every module, live or rendered
  double gain_db = 0;         // the level, live or rendered; 0 leaves the card's sound as it is
  bool normalize = false;     // rendered with its loudest sample at -1 dBFS
  // --effects: every effect, or the show's player's
  player::EffectSet effects = kDefaultEffects;
  unsigned jobs = 0;    // --jobs: files worked on at once offline; 0: one a core
  double start_s = 0;   // each song from this time into it
  int start_order = 0;  // or from this order position, 1 being the first; 0: not asked
  bool raw = false;     // --render -: the samples alone, without a WAV head
  bool repeat = false;  // live: the whole list again after its last file
};
// How many files --info and the offline outputs work on at once: --jobs, or one a core.
unsigned jobs_for(const PlayOptions& options);

// What the command line names, expanded as play_list.h says, each problem with a list or a
// folder written; shuffled when asked, in the order the seed draws (a seed drawn afresh and
// said when none is given). False when nothing is left to play.
bool expand_play_files(std::vector<std::string>& files, bool shuffle, const std::uint64_t* seed, bool& problems);
// vostrel play FILE...: live through the sound device, one after another, with a status
// line and keys on a terminal
int play_live(const PlayOptions& options);
// vostrel play FILE... --render OUT | --stems DIR | --roll OUT.png: offline
int play_offline(const PlayOptions& options);
// vostrel play FILE --trace OUT.tsv [--ticks N]: every channel's record after each tick's
// work, for N ticks, or with ticks 0 to the song's end (its position back at a row played)
int play_trace(const std::string& file, const std::string& out_tsv, std::uint64_t ticks,
               player::EffectSet effects = kDefaultEffects);

// vostrel card-test [OUT]: the sound card programmed through its registers, recorded to
// OUT (.wav, .mp4, .mkv) or, without it, played live
int card_test(const std::string& out);

}  // namespace tools
