// The app window: the program's page shown in a native window of its own, run by a second copy of
// the executable started with "--ui" and the page's address, so that the wallpaper loop keeps the
// app process's main thread. A named mutex keeps it to one window per sign-in session; a second
// start only brings the open window to the front, and so does a start that finds the mutex held
// by a window running with other rights. The window outlives the app that opened it: one left by
// an earlier run is handed the page address of the app that opens it now, and shows that page.
// `launch` raises when the window process cannot be started. `run` raises only while it sets up
// its log; once that stands, a window that cannot be made is logged "window failed" and `run`
// returns normally.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

namespace window {

// The class id of the engine the window hosts: the system HTML control (WebBrowser).
inline constexpr const char* WEB_BROWSER = "{8856F961-340A-11D0-A96B-00C04FD705A2}";

// Called by the app process: brings the open app window to the front (restored when minimised or
// maximised), showing `url`, or else starts the window process on `url`, detached, and returns at
// once.
void launch(const std::string& url);

// The body of the window process: appends its log to `data`\window.log, shows `url` in the app
// window and returns once the user has closed it (or at once when another window process runs).
void run(const std::string& url, const std::filesystem::path& data);

namespace detail {

// The visible top-level window titled "Lumivane" whose class name begins with "WindowsForms",
// the first in the system's enumeration order; null when there is none.
void* app_window();

// The page address the app window `window` shows; empty when it tells none.
std::string shown_page(void* window);

// Restores the app window and brings it to the front, having handed it `url` when it shows
// another page; false when there is none.
bool focus_existing(const std::string& url);

// `run` with the engine named by its class id text, such as WEB_BROWSER.
void run(const std::string& url, const std::filesystem::path& data, std::string_view engine);

}  // namespace detail

}  // namespace window

// The Lumivane window: a native app window, never a browser. For the app process's main thread.
void open_window(const std::string& url);

}  // namespace lumivane
