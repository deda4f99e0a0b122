#pragma once
// The subcommands around the show. Each returns the process exit code and writes its
// own messages (errors to stderr).

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// vostrel assets DIR
int assets(const std::string& dir);

// vostrel archive list|extract|create|render
int archive_list(const std::string& archive);
int archive_extract(const std::string& archive, const std::string& name, const std::string& out);
int archive_create(const std::string& archive, const std::vector<std::string>& files);
// render ARCHIVE NAME OUT.png, or render FILE.pcx OUT.png (name empty)
int archive_render(const std::string& source, const std::string& name, const std::string& out_png);

// vostrel play --info FILE: what a module holds, as a table
int play_info(const std::string& file);
// --sfx SOUND.wav --sfx-at MS,...: a sound through the player's sound-effect bank at each
// time (ms from the start of the music); none when wav is empty
struct SfxRequest {
  std::string wav;
  std::vector<std::uint32_t> at_ms;
};
// vostrel play FILE [--seconds N]: live through the sound device with a status line, until
// Ctrl-C or for N seconds
int play_live(const std::string& file, double seconds, const SfxRequest& sfx = {});
// vostrel play FILE --render OUT.wav --seconds N: offline, at the card's own rate
int play_render(const std::string& file, const std::string& out_wav, double seconds, const SfxRequest& sfx = {});
// vostrel play FILE --trace OUT.tsv --ticks N: every channel's record after each tick's work
int play_trace(const std::string& file, const std::string& out_tsv, std::uint64_t ticks);

// vostrel card-test [OUT]: the sound card programmed through its registers, recorded to
// OUT (.wav, .mp4, .mkv) or, without it, played live
int card_test(const std::string& out);

}  // namespace tools
