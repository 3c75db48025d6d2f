// The desktop calls on Win32. Every user32 call goes through `user32`, which keeps the call's
// error code before anything else can overwrite the thread's last error; the wallpaper call reads
// its own code when Windows refuses it.
#include "lumivane/desktop/desktop.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "lumivane/base/system_error.h"
#include "lumivane/base/win32_text.h"

namespace lumivane {
namespace {

struct User32 {
    template <class R, class... P, class... A>
    R operator()(R(WINAPI* fn)(P...), A... args) {
        R result = fn(args...);
        last_error = GetLastError();
        return result;
    }

    DWORD last_error = ERROR_SUCCESS;
};
thread_local User32 user32;

// Asks "Progman" to put a "WorkerW" behind the icon view (the window the shell itself draws
// animated wallpapers into); unanswered, each send gives up after SEND_TIMEOUT_MS.
constexpr UINT SPAWN_WORKERW = 0x052C;
constexpr UINT SEND_TIMEOUT_MS = 1000;

constexpr DWORD FRAME_STYLES = WS_POPUP | WS_CAPTION | WS_THICKFRAME;

// A window covers the desktop when it has at least these shares of the screen's width and height.
constexpr double COVER_WIDTH = 0.98;
constexpr double COVER_HEIGHT = 0.9;

constexpr int CLASS_NAME_CAPACITY = 64;

// EnumWindows callback of wallpaper_layer: after each top-level window that holds the icon view,
// the next top-level "WorkerW" is a candidate. Never stops the enumeration early.
BOOL CALLBACK note_worker_behind_icons(HWND hwnd, LPARAM found) {
    if (user32(FindWindowExW, hwnd, nullptr, L"SHELLDLL_DefView", nullptr)) {
        if (HWND w = user32(FindWindowExW, nullptr, hwnd, L"WorkerW", nullptr))
            reinterpret_cast<std::vector<HWND>*>(found)->push_back(w);
    }
    return TRUE;
}

// A window kept at the bottom goes back there whatever asks it to move in the z-order (a click,
// a taskbar), and a move never activates it, since an activation would bring it to the top. Once
// it is a child again the z-order is its parent's business.
void stay_at_bottom(HWND hwnd, WINDOWPOS& pos) {
    if (user32(GetAncestor, hwnd, UINT{GA_PARENT}) != user32(GetDesktopWindow))
        return;
    pos.flags |= SWP_NOACTIVATE;
    if (!(pos.flags & SWP_NOZORDER))
        pos.hwndInsertAfter = HWND_BOTTOM;
}

// The window procedure that a window kept at the bottom had before, which handles all else.
constexpr const wchar_t* OWN_PROC = L"Lumivane.BottomProc";

// Posted to a window kept at the bottom that was made the active window all the same (by a call
// of some program): it hands the activation back to the window in WPARAM, which had it before.
const UINT PASS_ACTIVATION = RegisterWindowMessageW(L"Lumivane.PassActivation");

LRESULT CALLBACK bottom_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const auto next = reinterpret_cast<WNDPROC>(user32(GetPropW, hwnd, OWN_PROC));
    if (msg == PASS_ACTIVATION) {
        const auto before = reinterpret_cast<HWND>(wp);
        if (user32(GetForegroundWindow) == hwnd && user32(IsWindowVisible, before))
            user32(SetForegroundWindow, before);
        return 0;
    }
    switch (msg) {
        case WM_WINDOWPOSCHANGING:
            stay_at_bottom(hwnd, *reinterpret_cast<WINDOWPOS*>(lp));
            break;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_ACTIVATE:
            // Not in the middle of this activation, which is still going on.
            if (LOWORD(wp) != WA_INACTIVE)
                user32(PostMessageW, hwnd, PASS_ACTIVATION, static_cast<WPARAM>(lp), LPARAM{0});
            break;
        case WM_NCDESTROY:
            user32(SetWindowLongPtrW, hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(next));
            user32(RemovePropW, hwnd, OWN_PROC);
            break;
        default:
            break;
    }
    return user32(CallWindowProcW, next, hwnd, msg, wp, lp);
}

LRESULT CALLBACK owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_WINDOWPOSCHANGING)
        stay_at_bottom(hwnd, *reinterpret_cast<WINDOWPOS*>(lp));
    return user32(DefWindowProcW, hwnd, msg, wp, lp);
}

// The hidden owner of this thread's windows kept at the bottom, itself at the bottom: an owned
// window has no taskbar button also where the taskbar passes over WS_EX_TOOLWINDOW (Wine's gives
// a button to every visible top-level window without an owner), and it is never put below its
// owner. Made on first use; null when it cannot be made.
HWND bottom_owner() {
    constexpr const wchar_t* CLASS = L"Lumivane.BottomOwner";
    thread_local HWND owner = nullptr;
    if (owner && user32(IsWindow, owner))
        return owner;
    WNDCLASSW wc{};
    wc.lpfnWndProc = owner_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = CLASS;
    user32(RegisterClassW, &wc);  // fails harmlessly when it was registered before
    owner = user32(CreateWindowExW, DWORD{WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE}, CLASS, L"",
                   DWORD{WS_POPUP}, 0, 0, 0, 0, HWND{nullptr}, HMENU{nullptr}, wc.hInstance,
                   static_cast<void*>(nullptr));
    return owner;
}

// Where a window on the display is drawn over those shown before it whatever the z-order (Wine's
// virtual desktop moves a window up there only when it comes to the top of the z-order, and never
// down), the layer would hide every window, the taskbar and its notification area among them. So
// each window above it goes to the bottom and back to the top, lowest first: the z-order ends as
// it was, and the display follows it. Topmost windows only go to the top, which keeps them so.
// Asynchronous, so a window that does not answer never holds up the layer.
void show_above(HWND layer) {
    std::vector<HWND> shown;
    for (HWND w = user32(GetWindow, layer, UINT{GW_HWNDPREV}); w;
         w = user32(GetWindow, w, UINT{GW_HWNDPREV}))
        if (user32(IsWindowVisible, w))
            shown.push_back(w);
    constexpr UINT KEEP = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS;
    for (HWND w : shown) {
        if (user32(GetWindowLongPtrW, w, GWL_EXSTYLE) & WS_EX_TOPMOST) {
            user32(SetWindowPos, w, HWND_TOPMOST, 0, 0, 0, 0, KEEP);
            continue;
        }
        user32(SetWindowPos, w, HWND_BOTTOM, 0, 0, 0, 0, KEEP);
        user32(SetWindowPos, w, HWND_TOP, 0, 0, 0, 0, KEEP);
    }
}

// embed without a layer: a child of the desktop would be a window over every other one, so the
// window stays top-level, below all others, disabled so that clicks never activate it, owned so
// that it has no taskbar button, and sent back to the bottom whenever something raises it.
void keep_at_bottom(HWND window, int w, int h) {
    if (user32(GetAncestor, window, UINT{GA_PARENT}) != user32(GetDesktopWindow)) {
        // Re-parenting shows a visible window again, activated: hidden, it stays so until placed.
        user32(ShowWindow, window, SW_HIDE);
        user32(SetParent, window, HWND{nullptr});
    }
    if (!user32(GetPropW, window, OWN_PROC)) {
        user32(SetPropW, window, OWN_PROC,
               reinterpret_cast<HANDLE>(user32(GetWindowLongPtrW, window, GWLP_WNDPROC)));
        user32(SetWindowLongPtrW, window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(bottom_proc));
    }
    if (HWND owner = bottom_owner()) {
        user32(SetWindowPos, owner, HWND_BOTTOM, 0, 0, 0, 0,
               static_cast<UINT>(SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
        user32(SetWindowLongPtrW, window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    }
    // SetParent leaves the style as it was: WS_CHILD goes here.
    const auto style = static_cast<DWORD>(user32(GetWindowLongPtrW, window, GWL_STYLE));
    user32(SetWindowLongPtrW, window, GWL_STYLE,
           static_cast<LONG_PTR>((style & ~(FRAME_STYLES | WS_CHILD)) | WS_POPUP | WS_DISABLED));
    const auto ex_style = static_cast<DWORD>(user32(GetWindowLongPtrW, window, GWL_EXSTYLE));
    user32(
        SetWindowLongPtrW, window, GWL_EXSTYLE,
        static_cast<LONG_PTR>((ex_style & ~WS_EX_APPWINDOW) | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW));
    user32(SetWindowPos, window, HWND_BOTTOM, 0, 0, w, h,
           static_cast<UINT>(SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_FRAMECHANGED));
    show_above(window);
}

}  // namespace

void dpi_aware() {
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        using SetAwareness = HRESULT(WINAPI*)(int);
        auto set_awareness = reinterpret_cast<SetAwareness>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
        if (!set_awareness)
            throw std::runtime_error("shcore.dll has no SetProcessDpiAwareness");
        // A refusal (awareness already set) is no reason to fall back.
        set_awareness(2);  // PROCESS_PER_MONITOR_DPI_AWARE
        return;
    }
    user32(SetProcessDPIAware);
}

std::pair<int, int> screen_size() {
    const int width = user32(GetSystemMetrics, SM_CXSCREEN);
    const int height = user32(GetSystemMetrics, SM_CYSCREEN);
    return {width, height};
}

void set_static_wallpaper(const std::filesystem::path& path) {
    const std::wstring text = path.native();
    if (user32(SystemParametersInfoW, SPI_SETDESKWALLPAPER, 0u, const_cast<wchar_t*>(text.c_str()),
               static_cast<UINT>(SPIF_UPDATEINIFILE | SPIF_SENDCHANGE)))
        return;
    raise_system_error("setting the wallpaper to " + narrow(text),
                       static_cast<long>(user32.last_error));
}

std::pair<WindowHandle, std::string> wallpaper_layer() {
    HWND progman = user32(FindWindowW, L"Progman", nullptr);
    DWORD_PTR answer = 0;
    user32(SendMessageTimeoutW, progman, SPAWN_WORKERW, WPARAM{13}, LPARAM{1}, UINT{SMTO_NORMAL},
           SEND_TIMEOUT_MS, &answer);
    user32(SendMessageTimeoutW, progman, SPAWN_WORKERW, WPARAM{0}, LPARAM{0}, UINT{SMTO_NORMAL},
           SEND_TIMEOUT_MS, &answer);

    if (HWND child = user32(FindWindowExW, progman, nullptr, L"WorkerW", nullptr))
        return {child, "progman-child"};

    std::vector<HWND> found;
    user32(EnumWindows, note_worker_behind_icons, reinterpret_cast<LPARAM>(&found));
    if (!found.empty())
        return {found.front(), "workerw"};
    return {progman, "progman"};
}

void embed(WindowHandle hwnd, WindowHandle parent, int w, int h) {
    HWND window = static_cast<HWND>(hwnd);
    if (!parent) {
        keep_at_bottom(window, w, h);
        return;
    }
    const auto style = static_cast<DWORD>(user32(GetWindowLongPtrW, window, GWL_STYLE));
    user32(SetWindowLongPtrW, window, GWL_STYLE,
           static_cast<LONG_PTR>((style & ~FRAME_STYLES) | WS_CHILD));
    user32(SetParent, window, static_cast<HWND>(parent));
    user32(SetWindowPos, window, HWND{nullptr}, 0, 0, w, h,
           static_cast<UINT>(SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOZORDER));
}

bool shell_desktop_exists() {
    return user32(FindWindowW, L"Progman", nullptr) != nullptr;
}

bool desktop_covered() {
    HWND fg = user32(GetForegroundWindow);
    if (!fg)
        return false;
    if (std::ranges::find(DESKTOP_CLASSES, detail::_class(fg)) != DESKTOP_CLASSES.end())
        return false;
    if (user32(IsIconic, fg))
        return false;

    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    user32(GetWindowPlacement, fg, &placement);
    if (placement.showCmd == SW_SHOWMAXIMIZED)
        return true;

    RECT rect{};
    user32(GetWindowRect, fg, &rect);
    const auto [sw, sh] = screen_size();
    return rect.right - rect.left >= sw * COVER_WIDTH &&
           rect.bottom - rect.top >= sh * COVER_HEIGHT;
}

namespace detail {

std::string _class(WindowHandle hwnd) {
    wchar_t name[CLASS_NAME_CAPACITY] = {};
    user32(GetClassNameW, static_cast<HWND>(hwnd), name, CLASS_NAME_CAPACITY);
    return narrow(name);
}

}  // namespace detail

}  // namespace lumivane
