// The show in the page: the default content made where the person gave none, then the
// show live, paced to the page's clock, as many times as the page asks.

#include <emscripten.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include "archive/archive.h"
#include "host/live/live_driver.h"
#include "host/web/web_host.h"
#include "platform/console.h"
#include "platform/devices/gf1_card.h"
#include "platform/devices/timer.h"
#include "platform/machine.h"
#include "show/program.h"
#include "tools/play/card_layout.h"
#include "tools/tools.h"
#include "web/web_show.h"

namespace web {
namespace {

namespace fs = std::filesystem;

constexpr const char* kShowFolder = "/show";

std::mutex g_lock;
std::condition_variable g_wake;
bool g_again = false;

// The default files the person did not give, by the code `vostrel assets` runs.
void make_missing_content() {
  std::error_code ec;
  if (fs::exists(fs::path(kShowFolder) / archive::kArchiveName, ec) &&
      fs::exists(fs::path(kShowFolder) / show::kModuleName, ec))
    return;
  const auto started = std::chrono::steady_clock::now();
  const fs::path made = "/default";
  if (!fs::exists(made / archive::kArchiveName, ec) && tools::assets(made.string()) != 0) return;
  for (const char* name : {archive::kArchiveName, show::kModuleName}) {
    if (!fs::exists(fs::path(kShowFolder) / name, ec)) fs::copy_file(made / name, fs::path(kShowFolder) / name, ec);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  MAIN_THREAD_ASYNC_EM_ASM({ Module.vostrelHost&& Module.vostrelHost.contentMade($0); }, ms);
}

int run_once() {
  std::error_code ec;
  if (!fs::exists(show::kModuleName, ec)) {
    platform::console::note(std::string("no ") + show::kModuleName + " in " + kShowFolder +
                            ": the show runs without music");
  }
  // The show plays such a module as it stands; the note says why it may sound wrong.
  tools::note_card_overlaps(show::kModuleName);
  trace_log().clear();
  FrameOut frames;
  int code = 0;
  {
    platform::Machine machine(platform::RunMode::Live);
    platform::LiveDriver driver(machine);
    const platform::MachineScope scope(machine);
    RingOut speaker(machine, trace_log());
    trace_log().attach(machine);
    machine.add_video_sink(&frames);
    machine.add_audio_sink(&speaker);
    driver.set_wall_clock_source([] { return steered_clock().now(); }, 0);
    // The picture at instant 0 is shown at once; the clocks wait for the page's speaker,
    // which a sound server may take a second to start.
    driver.set_clock_start_gate([&machine, &frames] {
      frames.on_retrace(0, machine.vga().frame(), machine.vga().palette());
      wait_for_speaker();
    });
    driver.start();
    MAIN_THREAD_ASYNC_EM_ASM({ Module.vostrelHost&& Module.vostrelHost.showStarted(); });
    try {
      show::show_main();
    } catch (const platform::ProgramExit& e) {
      code = e.code;
    }
    platform::tidy_after_program(machine);
    driver.stop();
    std::cout.flush();
    machine.trace().event(platform::nanos_to_ms(machine.now()), "exit", {{"code", static_cast<std::int64_t>(code)}});
    machine.trace().set_observer(nullptr);
  }
  if (code == 2 && !fs::exists(archive::kArchiveName, ec)) {
    platform::console::note(std::string("there is no ") + archive::kArchiveName + " in " + kShowFolder);
  }
  return code;
}

}  // namespace

void run_show_page() {
  std::error_code ec;
  fs::create_directories(kShowFolder, ec);
  make_missing_content();
  fs::current_path(kShowFolder, ec);
  while (true) {
    const int code = run_once();
    std::fflush(stdout);
    std::fflush(stderr);
    MAIN_THREAD_ASYNC_EM_ASM({ Module.vostrelHost&& Module.vostrelHost.showEnded($0); }, code);
    std::unique_lock g(g_lock);
    g_wake.wait(g, [] { return g_again; });
    g_again = false;
  }
}

void play_again() {
  const std::lock_guard g(g_lock);
  g_again = true;
  g_wake.notify_one();
}

}  // namespace web
