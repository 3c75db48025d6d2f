// The program's dealings with the Windows desktop: DPI awareness, the primary screen's size, the
// static wallpaper, the window layer behind the desktop icons and whether a window covers the
// desktop. Free functions without state, for the main thread. Only set_static_wallpaper reports a
// failure (SystemError with the Win32 error code of its own call); the others pass missing
// windows on as null handles and never raise, apart from dpi_aware on a broken shcore.dll.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace lumivane {

// A native window handle (HWND); null means no window.
using WindowHandle = void*;

// Window classes that count as the desktop itself when they are in front ("" is a window whose
// class cannot be read).
inline constexpr std::array<std::string_view, 4> DESKTOP_CLASSES = {"Progman", "WorkerW",
                                                                    "Shell_TrayWnd", ""};

// Makes the process aware of per-monitor DPI; call once, before any window exists. Falls back to
// system-wide awareness only where shcore.dll cannot be loaded.
void dpi_aware();

// The primary screen's (width, height) in pixels, asked anew on every call.
std::pair<int, int> screen_size();

// Makes the JPEG at `path` the Windows wallpaper, written to the user's profile and broadcast.
void set_static_wallpaper(const std::filesystem::path& path);

// The window to parent the animated layer to, so that it sits behind the desktop icons, and how
// it was found: "progman-child", "workerw" or "progman". The window may be null.
std::pair<WindowHandle, std::string> wallpaper_layer();

// Turns the top-level window `hwnd` into a borderless child of `parent` at (0, 0), `w` by `h`
// pixels, and shows it without activating it. With a null parent (no shell desktop, as under Wine
// or with a replaced shell) it stays a window of its own, at (0, 0) of the primary screen and at
// the bottom of the z-order, where every other window covers it (each is brought up again, for a
// display that draws later windows over earlier ones); it goes back there whatever raises it,
// hands on an activation, and has no taskbar button (it is owned by a hidden window of this
// thread).
void embed(WindowHandle hwnd, WindowHandle parent, int w, int h);

// Whether the shell's desktop window ("Progman") exists: once it does, a layer put at the bottom
// for want of it belongs behind the icons instead.
bool shell_desktop_exists();

// True when the foreground window is maximized or about fills the primary screen.
bool desktop_covered();

namespace detail {

// The class name of `hwnd`, at most 63 characters; "" when it cannot be read.
std::string _class(WindowHandle hwnd);

}  // namespace detail

}  // namespace lumivane
