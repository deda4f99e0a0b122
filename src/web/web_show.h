#pragma once
// The show page's program: runs the show in /show, then waits for the page to ask again.

namespace web {

[[noreturn]] void run_show_page();
void play_again();

}  // namespace web
