// The program's way in and the life of the app process.
//
// One executable has two roles. Started with "--ui" and an address it is the app-window process,
// which shows that page in its window until the user closes it. Otherwise it is the app process:
// one per sign-in session (a named mutex), which sets up the log and the application state, shows
// the tray icon, serves the page on 127.0.0.1, checks for updates in the background, keeps the
// wallpaper changing and carries out the user's commands until "quit". A second start leaves
// "open.flag" behind for the running app, which then opens its window.
//
// A failure in the app's start-up ends `run`, is logged "crashed" with its trace, stops the tray
// icon and ends the process with status 1. The main loop survives what the system refuses: a
// command or a wallpaper change that fails is logged with its trace, leaves the wallpaper and the
// files as they were, and the loop goes on. No way out of the process waits without limit.
#pragma once

#include <string>
#include <vector>

namespace lumivane {

// Runs the role that the command line `args` (the program's path first) asks for. Returns when the
// process should end with status 0; after a failure of the app it ends the process with status 1
// itself. Raises what the window process or a second start cannot handle (status 1 as well).
void main(const std::vector<std::string>& args);

// The app process: start-up, the main loop until "quit", shutdown. Raises on a failure in
// start-up.
void run();

}  // namespace lumivane
