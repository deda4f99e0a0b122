#include "web/web_player.h"

#include <emscripten.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/live/live_driver.h"
#include "host/record/gain.h"
#include "host/web/web_host.h"
#include "platform/console.h"
#include "platform/devices/gf1_card.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "player/control/player.h"
#include "player/engine/row_sequence.h"
#include "tools/play/play_control.h"
#include "tools/play/play_keys.h"
#include "tools/play/play_module.h"
#include "tools/play/play_roll.h"
#include "tools/play/play_session.h"
#include "tools/play/play_walk.h"
#include "tools/tools.h"

namespace web {
namespace {

namespace fs = std::filesystem;

// The song's end is seen within a step: short, so that the next song's sound follows on
// before the ring runs dry. The status goes out every kStatusSteps.
constexpr std::uint32_t kStepMs = 2;
constexpr int kStatusSteps = 50;

struct Job {
  enum Kind : std::uint8_t { Play, Trace, Render } kind = Play;
  std::string path, out;
  unsigned ticks = 0;
  std::size_t index = 0;  // of a file to play, among the files given
};

std::mutex g_lock;
std::condition_variable g_wake;
std::vector<std::string> g_files;  // every file the page gave, in order
std::size_t g_next = 0;            // the next of them to play
bool g_playing = false;            // a song is playing live
std::deque<Job> g_traces;
std::deque<char> g_keys;
std::string g_status = "{}";
std::atomic<int> g_columns{200};  // of the page's status line

// A trace first; otherwise the next file.
Job next_job() {
  std::unique_lock g(g_lock);
  g_wake.wait(g, [] { return !g_traces.empty() || g_next < g_files.size(); });
  if (!g_traces.empty()) {
    Job j = g_traces.front();
    g_traces.pop_front();
    return j;
  }
  const std::size_t i = g_next++;
  return Job{Job::Play, g_files[i], {}, 0, i};
}

// Where the files go on after the one at index: back for p (the first again, from its
// start), past the end for q, on otherwise.
void after_file(std::size_t index, tools::Ending ending) {
  const std::lock_guard g(g_lock);
  if (ending == tools::Ending::PreviousFile) g_next = index > 0 ? index - 1 : 0;
  if (ending == tools::Ending::Quit) g_next = g_files.size();
}

std::string take_keys() {
  const std::lock_guard g(g_lock);
  std::string keys(g_keys.begin(), g_keys.end());
  g_keys.clear();
  return keys;
}

void set_status(const std::string& s) {
  const std::lock_guard g(g_lock);
  g_status = s;
}

std::string json_text(const std::string& s) { return "\"" + platform::json_escape(s) + "\""; }

void put_le(std::ostream& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The card's sound as a 16-bit stereo WAV file at the card's rate, written as it comes;
// the sizes go into the head when it is finished.
class WavFile final : public platform::AudioSink {
 public:
  explicit WavFile(const std::string& path) : out_(path, std::ios::binary) { head(0); }
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t) override {
    for (const std::int16_t v : stereo) put_le(out_, static_cast<std::uint16_t>(v), 2);
    bytes_ += static_cast<std::uint32_t>(stereo.size() * 2);
  }
  bool finish() {
    out_.seekp(0);
    head(bytes_);
    out_.close();
    return !out_.fail();
  }

 private:
  void head(std::uint32_t data) {
    out_.write("RIFF", 4);
    put_le(out_, 36 + data, 4);
    out_.write("WAVEfmt ", 8);
    put_le(out_, 16, 4);
    put_le(out_, 1, 2);  // PCM
    put_le(out_, 2, 2);
    put_le(out_, kCardRateHz, 4);
    put_le(out_, kCardRateHz * 4, 4);
    put_le(out_, 4, 2);
    put_le(out_, 16, 2);
    out_.write("data", 4);
    put_le(out_, data, 4);
  }

  std::ofstream out_;
  std::uint32_t bytes_ = 0;
};

// Longer songs are not rendered before they play: the file would take the page's memory.
constexpr platform::Nanos kLongestRender = platform::ms_to_nanos(30LL * 60 * 1000);

// The page plays as `vostrel play` does by default: every effect.
tools::WalkRule default_rule() {
  tools::WalkRule rule;
  rule.effects = tools::kDefaultEffects;
  return rule;
}

// Each song played gets the next number; a walk for a song no longer playing skips what
// only that song's page would have shown.
std::atomic<unsigned> g_song_number{0};

// The song's offline render, as play --render makes it.
bool render_wav(const std::string& file, const std::string& out) {
  std::error_code ec;
  fs::create_directories(fs::path(out).parent_path(), ec);
  player::Player music;
  platform::Machine machine;
  const platform::MachineScope scope(machine);
  platform::report_missing_card(machine);
  WavFile wav(out);
  machine.add_audio_sink(&wav);
  if (!tools::load_for_playing(music, file).empty()) return false;
  tools::walk_song(machine, music, default_rule(), {});
  return wav.finish();
}

// The song's facts as `vostrel play --info` prints them, for the page.
std::string info_text(const std::string& file) {
  // Standard output is the process's: walks of songs that follow each other fast must not
  // capture it at once.
  static std::mutex capturing;
  const std::lock_guard g(capturing);
  std::fflush(stdout);
  std::ostringstream captured;
  const int saved = dup(1);
  const std::string tmp = "/tmp/info.txt";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr || saved < 0) return {};
  dup2(fileno(f), 1);
  tools::play_info({file}, false);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::fclose(f);
  std::ifstream in(tmp);
  captured << in.rdbuf();
  return captured.str();
}

// What the ring holds as a song starts: what covers the moments between two songs (the
// last one's end seen, its machine stopped, the next one read and loaded), so that the
// speaker does not run dry there.
constexpr platform::Nanos kSongLead = platform::ms_to_nanos(40);

// The clocks start once the speaker plays, and run ahead of the steered clock by what the
// ring lacks of kSongLead then: a song that follows another tops up what the ring still holds.
void start_song_clocks(platform::LiveDriver& driver) {
  wait_for_speaker();
  const Shared& s = shared();
  const std::uint32_t fill = s.ring_write.load(std::memory_order_acquire) - s.ring_read.load(std::memory_order_acquire);
  const platform::Nanos held = static_cast<platform::Nanos>(fill) * platform::kNanosPerSecond / kCardRateHz;
  driver.set_wall_clock_source([] { return steered_clock().now(); }, std::max<platform::Nanos>(kSongLead - held, 0));
}

// Passes the card's sound on until the song has ended: what the card plays after its end,
// while the host sees the end and starts the next song, is in neither song's render.
class UntilEnd final : public platform::AudioSink {
 public:
  UntilEnd(platform::AudioSink& next, const tools::SongSession& session) : next_(next), session_(session) {}
  void on_audio(std::span<const std::int16_t> stereo, std::uint32_t rate_hz) override {
    if (!following_.load(std::memory_order_acquire) || !session_.ended()) next_.on_audio(stereo, rate_hz);
  }
  // From the session's begin() for this song.
  void follow() { following_.store(true, std::memory_order_release); }

 private:
  platform::AudioSink& next_;
  const tools::SongSession& session_;
  std::atomic<bool> following_{false};
};

// The song plays live through the same session as the terminal's, with the keys the
// page hands over as a terminal's bytes.
class LiveSong {
 public:
  LiveSong(platform::Machine& machine, player::Player& music, tools::SongSession& session, UntilEnd& sound,
           const std::string& file, const tools::Song& s)
      : machine_(machine), music_(music), session_(session), sound_(sound), song_(s) {
    fields_.file = fs::path(file).filename().string();
    fields_.title = s.title;
  }

  // Plays to the song's end, or until a key ends it. heard runs once, when the speaker has
  // begun to take the song's sound (or half a second into the song, where it takes none).
  tools::Ending play(const std::function<void()>& heard) {
    const std::uint32_t before = shared().ring_write.load(std::memory_order_acquire);
    bool told = false;
    session_.begin(machine_, music_, song_, 0);
    sound_.follow();
    platform::Nanos played = 0;
    platform::Nanos last = machine_.now();
    music_.select_effects(tools::kDefaultEffects);
    music_.start();
    int since_status = 0;
    tools::Ending ending = tools::Ending::Finished;
    while (!session_.ended()) {
      machine_.wait_until(machine_.now() + platform::ms_to_nanos(kStepMs));
      const platform::Nanos now = machine_.now();
      if (!session_.paused()) played += now - last;
      last = now;
      if (!told && (static_cast<std::int32_t>(shared().ring_read.load(std::memory_order_acquire) - before) > 0 ||
                    played > platform::ms_to_nanos(500))) {
        told = true;
        heard();
      }
      std::optional<tools::Ending> asked;
      for (const tools::Key k : reader_.feed(take_keys())) {
        if (k == tools::Key::Help) MAIN_THREAD_ASYNC_EM_ASM({ Module.vostrelHost&& Module.vostrelHost.showKeys(); });
        if (!asked) asked = session_.act(k);
      }
      if (asked) {
        ending = *asked;
        break;
      }
      if (++since_status >= kStatusSteps) {
        since_status = 0;
        publish(played);
      }
    }
    // A song over before it was heard has its facts all the same, for its WAV.
    if (!told && ending == tools::Ending::Finished) heard();
    session_.end();
    tools::stop_playing(music_);
    return ending;
  }

 private:
  void publish(platform::Nanos played) {
    const auto& p = music_.state();
    session_.read(fields_);
    std::string levels;
    {
      const pc::InterruptsOff off;
      for (int c = 0; c < p.channel_count; ++c) {
        levels +=
            (levels.empty() ? "" : ",") + std::to_string(tools::meter_level(p.channels[static_cast<std::size_t>(c)]));
      }
    }
    const tools::StatusFields& f = fields_;
    // The listener's volume over the module's own level; null when silenced.
    const std::string volume_db = std::isinf(f.volume_db) ? "null" : std::to_string(std::lround(f.volume_db));
    // Null until the song's walk has found its length.
    char total[32] = "null";
    if (f.total_known) std::snprintf(total, sizeof total, "%.3f", f.total_s);
    char text[360];
    std::snprintf(text, sizeof text,
                  "{\"playing\":true,\"file\":%s,\"order\":%u,\"length\":%u,\"pattern\":%u,\"row\":%u,\"speed\":%u,"
                  "\"bpm\":%.0f,\"elapsed\":%.3f,\"position\":%.3f,\"total\":%s,\"volume\":%u,\"volume_db\":%s,"
                  "\"paused\":%s,\"meters\":[%s],\"line\":",
                  json_text(f.file).c_str(), f.order + 1, f.orders, f.pattern, f.row, f.speed, f.bpm,
                  static_cast<double>(played) / 1e9, f.position_s, total, f.volume, volume_db.c_str(),
                  f.paused ? "true" : "false", levels.c_str());
    // The terminal's line, fitted to as many characters as the page's line holds.
    set_status(text + json_text(tools::status_line(f, g_columns.load())) + "}");
  }

  platform::Machine& machine_;
  player::Player& music_;
  tools::SongSession& session_;
  UntilEnd& sound_;
  const tools::Song& song_;
  tools::KeyReader reader_;
  tools::StatusFields fields_;
};

// What the page shows of a song once its walks are done: its length, its roll, --info's
// facts and where its render would go. The song's own rows and length go to `song`, which
// the session playing it reads once known().
void walk_song_facts(const std::shared_ptr<tools::Song>& song, const std::string& path, unsigned number) {
  tools::time_song(*song, tools::kDefaultEffects);
  if (g_song_number.load() != number) return;
  tools::RollImage roll;
  {
    player::Module module;
    if (!tools::read_module(song->file, module).empty()) return;
    roll = tools::draw_roll(tools::follow_song(module, default_rule(), {}));
  }
  if (g_song_number.load() != number) return;
  const std::string info = info_text(song->file);
  std::string wav;
  if (song->total > kLongestRender) {
    platform::console::note(song->file + " plays longer than 30 minutes: no WAV is made of it here");
  } else {
    // Made when asked for, between songs, so that the song's sound need not wait for it.
    wav = "/out/" + tools::song_name(song->file) + ".wav";
  }
  // The page copies the roll and the texts before this thread goes on; it takes them only
  // for the song playing.
  MAIN_THREAD_EM_ASM(
      {
        Module.vostrelHost&& Module.vostrelHost.songKnown(UTF8ToString($0), $1, UTF8ToString($2), UTF8ToString($3), $4,
                                                          $5, $6, $7);
      },
      path.c_str(), number, info.c_str(), wav.c_str(), roll.rgb.data(), roll.width, roll.height,
      static_cast<double>(song->total) / 1e9);
}

tools::Ending play_file(const std::string& path, const std::string& file, tools::SongSession& session) {
  set_status("{\"playing\":false,\"looking\":" + json_text(file) + "}");
  // Judged as the command line judges it: refused, or played with a note on what is cut.
  // Its length, rows and roll come from a walk on a thread of its own while it plays.
  auto song = std::make_shared<tools::Song>(tools::judge_song(file, tools::kDefaultEffects));
  if (!song->problem.empty()) {
    platform::console::error(song->problem);
    MAIN_THREAD_EM_ASM({ Module.vostrelHost&& Module.vostrelHost.songFailed(UTF8ToString($0)); }, path.c_str());
    return tools::Ending::Finished;
  }
  const unsigned number = ++g_song_number;
  // Not waited for: the page learns of the song while its sound starts.
  MAIN_THREAD_ASYNC_EM_ASM(
      {
        Module.vostrelHost&& Module.vostrelHost.songStarted(UTF8ToString($0), $1);
        _free($0);
      },
      strdup(path.c_str()), number);
  // Made before the machine, so that it outlasts the machine's live pacing.
  player::Player music;
  platform::Machine machine(platform::RunMode::Live);
  platform::LiveDriver driver(machine);
  const platform::MachineScope scope(machine);
  RingOut speaker;
  // The listener's volume, set through the session, between the card and the page's sound.
  platform::GainSink volume(speaker, *session.gain_control());
  UntilEnd sound(volume, session);
  machine.add_audio_sink(&sound);
  driver.set_clock_start_gate([&driver] { start_song_clocks(driver); });
  tools::load_for_playing(music, file);
  driver.start();
  LiveSong live(machine, music, session, sound, file, *song);
  {
    const std::lock_guard g(g_lock);
    g_playing = true;
  }
  // The walk once the song is heard, so that it takes nothing from the sound's start; left
  // to end by itself when the song ends first, when it only finishes the song's walk.
  const tools::Ending ending =
      live.play([song, path, number] { std::thread([=] { walk_song_facts(song, path, number); }).detach(); });
  {
    const std::lock_guard g(g_lock);
    g_playing = false;
  }
  machine.locked([&] { machine.card().hold_in_reset(); });
  driver.stop();
  return ending;
}

// Each file the page gives sits in a folder of its own, where it is named as the person
// named it, so that every message reads as the command line's for that name.
std::string enter_folder_of(const std::string& path) {
  std::error_code ec;
  fs::current_path(fs::path(path).parent_path(), ec);
  return fs::path(path).filename().string();
}

}  // namespace

void run_player_page() {
  // Where the renders and traces the page asks for are written.
  std::error_code ec;
  fs::create_directories("/out", ec);
  // One session for every file, so that the volume the listener sets holds.
  tools::SongSession session;
  platform::GainControl volume;
  session.use_gain(&volume, 0);
  while (true) {
    set_status("{\"playing\":false}");
    const Job job = next_job();
    const std::string name = enter_folder_of(job.path);
    if (job.kind == Job::Render) {
      const bool made = render_wav(name, job.out);
      MAIN_THREAD_EM_ASM({ Module.vostrelHost&& Module.vostrelHost.wavDone(UTF8ToString($0), $1); }, job.out.c_str(),
                         made ? 1 : 0);
      continue;
    }
    if (job.kind == Job::Trace) {
      const int code = tools::play_trace(name, job.out, job.ticks);
      MAIN_THREAD_ASYNC_EM_ASM({ Module.vostrelHost&& Module.vostrelHost.traceDone($0); }, code);
      continue;
    }
    after_file(job.index, play_file(job.path, name, session));
    std::fflush(stderr);
    MAIN_THREAD_EM_ASM({ Module.vostrelHost&& Module.vostrelHost.songEnded(UTF8ToString($0)); }, job.path.c_str());
  }
}

void player_add(const std::string& path) {
  const std::lock_guard g(g_lock);
  g_files.push_back(path);
  g_wake.notify_one();
}

void player_columns(int columns) { g_columns.store(std::max(columns, 1)); }

std::string player_key_help() {
  std::string text;
  // The page cannot quit, and shows the samples and the text as it is: its keys are the rest.
  for (const std::string& line : tools::key_help())
    if (line.rfind("q ", 0) != 0 && line.rfind("i ", 0) != 0 && line.rfind("m ", 0) != 0) text += line + "\n";
  return text;
}

void player_choose(std::size_t index) {
  const std::lock_guard g(g_lock);
  g_next = std::min(index, g_files.size());
  // The song playing ends as n ends it; n leaves the next file as set here.
  if (g_playing) g_keys.push_back('n');
  g_wake.notify_one();
}

void player_key(char key) {
  const std::lock_guard g(g_lock);
  g_keys.push_back(key);
}

std::string player_status() {
  const std::lock_guard g(g_lock);
  return g_status;
}

void player_render(const std::string& file, const std::string& out) {
  const std::lock_guard g(g_lock);
  g_traces.push_back(Job{Job::Render, file, out, 0});
  g_wake.notify_one();
}

void player_trace(const std::string& file, const std::string& out, unsigned ticks) {
  const std::lock_guard g(g_lock);
  g_traces.push_back(Job{Job::Trace, file, out, ticks});
  g_wake.notify_one();
}

}  // namespace web
