#include "lumivane/desktop/desktop.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lumivane/base/image.h"
#include "lumivane/base/system_error.h"
#include "tests/desktop/import_patch.h"
#include "tests/desktop/shell_windows.h"

namespace lumivane {
namespace {

using testing::above;
using testing::ImportPatch;
using testing::ShellWindows;
using Layer = std::pair<WindowHandle, std::string>;

std::wstring wallpaper() {
    wchar_t text[MAX_PATH] = {};
    SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, text, 0);
    return text;
}

TEST(DpiAware, MakesTheProcessPerMonitorAwareAndMayBeCalledAgain) {
    EXPECT_NO_THROW(dpi_aware());
    EXPECT_NO_THROW(dpi_aware());
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE);
}

TEST(ScreenSize, IsThePrimaryMonitorsSize) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
    const auto [w, h] = screen_size();
    EXPECT_EQ(w, info.rcMonitor.right - info.rcMonitor.left);
    EXPECT_EQ(h, info.rcMonitor.bottom - info.rcMonitor.top);
}

TEST(SetStaticWallpaper, WindowsReportsTheNewPath) {
    const std::wstring before = wallpaper();
    const auto path = std::filesystem::absolute(
        std::filesystem::path(u8"" LUMIVANE_TEST_OUT "/desktop/wallpaper é.jpg"));
    std::filesystem::create_directories(path.parent_path());
    write_jpeg(path, Image(4, 2), 90);

    set_static_wallpaper(path);
    EXPECT_EQ(wallpaper(), path.native());

    SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(before.c_str()), 0);
}

// Stands in for SystemParametersInfoW: refuses, leaving a code of its own as the last error.
constexpr DWORD REFUSAL = ERROR_INVALID_DATA;
BOOL WINAPI refuse(UINT, UINT, PVOID, UINT) {
    SetLastError(REFUSAL);
    return FALSE;
}

TEST(SetStaticWallpaper, ARefusalRaisesTheCodeOfThatCall) {
    ImportPatch patch("user32.dll", "SystemParametersInfoW", reinterpret_cast<void*>(refuse));
    try {
        set_static_wallpaper(L"C:\\pictures\\still.jpg");
        FAIL() << "no error raised";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.code(), std::error_code(static_cast<int>(REFUSAL), std::system_category()));
        // The path, the code and the system's own words for the code, as Windows or Wine words
        // them; text from another source (the C library's for 13 is "Permission denied") fails.
        const std::string what = e.what();
        const std::string start = "setting the wallpaper to C:\\pictures\\still.jpg failed: 13 ";
        EXPECT_TRUE(what == start + "The data is invalid." || what == start + "Invalid data.")
            << what;
    }
}

// Counts the calls of the patched user32 functions and notes which windows were searched for an
// icon view, then passes each call on.
struct Calls {
    int enum_windows = 0;
    std::vector<HWND> searched_for_icons;
};
Calls calls;
ImportPatch* enum_patch = nullptr;
ImportPatch* find_patch = nullptr;

BOOL WINAPI counting_enum_windows(WNDENUMPROC proc, LPARAM value) {
    ++calls.enum_windows;
    return enum_patch->original<decltype(&EnumWindows)>()(proc, value);
}

HWND WINAPI noting_find_window_ex(HWND parent, HWND after, LPCWSTR cls, LPCWSTR name) {
    if (cls && std::wstring_view(cls) == L"SHELLDLL_DefView")
        calls.searched_for_icons.push_back(parent);
    return find_patch->original<decltype(&FindWindowExW)>()(parent, after, cls, name);
}

class WallpaperLayer : public ::testing::Test {
  protected:
    WallpaperLayer()
        : enums("user32.dll", "EnumWindows", reinterpret_cast<void*>(counting_enum_windows)),
          finds("user32.dll", "FindWindowExW", reinterpret_cast<void*>(noting_find_window_ex)) {
        calls = {};
        enum_patch = &enums;
        find_patch = &finds;
    }

    // A top-level window holding the desktop's icon view, as the shell makes it.
    HWND icon_host() {
        HWND host = shell.top(L"WorkerW");
        shell.child(host, L"SHELLDLL_DefView");
        return host;
    }

    bool searched(HWND hwnd) const {
        return std::ranges::find(calls.searched_for_icons, hwnd) != calls.searched_for_icons.end();
    }

    ImportPatch enums;
    ImportPatch finds;
    ShellWindows shell;
};

TEST_F(WallpaperLayer, TakesTheWorkerWInsideProgmanWithoutEnumerating) {
    HWND progman = shell.top(L"Progman");
    HWND child = shell.child(progman, L"WorkerW");
    icon_host();
    shell.top(L"WorkerW");

    EXPECT_EQ(wallpaper_layer(), Layer(child, "progman-child"));
    EXPECT_EQ(calls.enum_windows, 0);
}

TEST_F(WallpaperLayer, TakesTheWorkerWAfterTheFirstIconViewAndVisitsEveryWindow) {
    shell.top(L"Progman");
    // Each new window goes on top, so this is the z-order: first, w1, second, w2, last.
    HWND last = shell.top(L"Unrelated");
    shell.top(L"WorkerW");
    HWND second = icon_host();
    HWND w1 = shell.top(L"WorkerW");
    HWND first = icon_host();

    EXPECT_EQ(wallpaper_layer(), Layer(w1, "workerw"));
    EXPECT_EQ(calls.enum_windows, 1);
    EXPECT_TRUE(searched(first) && searched(second) && searched(last));
}

TEST_F(WallpaperLayer, FallsBackToProgmanWhenNoWorkerWFollowsTheIconView) {
    icon_host();  // itself a "WorkerW", but it is not after itself
    HWND progman = shell.top(L"Progman");

    EXPECT_EQ(wallpaper_layer(), Layer(progman, "progman"));
}

TEST_F(WallpaperLayer, WithoutProgmanTakesTheFirstTopLevelWorkerW) {
    shell.top(L"WorkerW");
    HWND top = shell.top(L"WorkerW");

    EXPECT_EQ(wallpaper_layer(), Layer(top, "progman-child"));
}

TEST_F(WallpaperLayer, WithNoShellWindowsFindsNone) {
    EXPECT_EQ(wallpaper_layer(), Layer(nullptr, "progman"));
    EXPECT_EQ(calls.enum_windows, 1);
}

TEST(Class, ReadsAtMost63CharactersAndNothingOfAGoneWindow) {
    ShellWindows shell;
    const std::wstring long_name(70, L'L');
    EXPECT_EQ(detail::_class(shell.top(L"Progman")), "Progman");
    EXPECT_EQ(detail::_class(shell.top(long_name.c_str())), std::string(63, 'L'));

    HWND gone = CreateWindowExW(0, L"Progman", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                nullptr);
    DestroyWindow(gone);
    EXPECT_EQ(detail::_class(gone), "");
}

struct Placement {
    HWND parent;
    DWORD style;
    POINT origin;  // in the parent's client area
    SIZE size;
};

Placement placement_of(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    HWND parent = GetAncestor(hwnd, GA_PARENT);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return {parent,
            static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)),
            {rect.left, rect.top},
            {rect.right - rect.left, rect.bottom - rect.top}};
}

TEST(Embed, MakesABorderlessVisibleChildAtTheOriginOfTheLayer) {
    ShellWindows shell;
    HWND layer = shell.top(L"WorkerW", WS_POPUP | WS_VISIBLE, 640, 480);
    // Frame bits to be cleared, and others (system menu, clipping) to be kept.
    const DWORD kept = WS_SYSMENU | WS_CLIPCHILDREN | WS_MINIMIZEBOX;
    HWND window = shell.top(L"Layer", WS_POPUP | WS_CAPTION | WS_THICKFRAME | kept);
    SetWindowPos(window, nullptr, 50, 60, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);

    embed(window, layer, 320, 240);

    const Placement after = placement_of(window);
    EXPECT_EQ(after.parent, layer);
    EXPECT_EQ(after.style & (WS_POPUP | WS_CAPTION | WS_THICKFRAME), 0u);
    EXPECT_EQ(after.style & (WS_CHILD | kept), WS_CHILD | kept);
    EXPECT_TRUE(after.style & WS_VISIBLE);
    EXPECT_EQ(after.origin.x, 0);
    EXPECT_EQ(after.origin.y, 0);
    EXPECT_EQ(after.size.cx, 320);
    EXPECT_EQ(after.size.cy, 240);
}

// The first visible top-level window from the top of the z-order.
HWND top_visible() {
    HWND hwnd = GetTopWindow(nullptr);
    while (hwnd && !IsWindowVisible(hwnd))
        hwnd = GetWindow(hwnd, GW_HWNDNEXT);
    return hwnd;
}

// The windows that have come to the top of the z-order since the list was last cleared.
std::vector<HWND> raised;

LRESULT CALLBACK note_raised(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_WINDOWPOSCHANGING) {
        const auto& pos = *reinterpret_cast<const WINDOWPOS*>(lp);
        if (!(pos.flags & SWP_NOZORDER) && pos.hwndInsertAfter == HWND_TOP)
            raised.push_back(hwnd);
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST(Embed, WithoutALayerPutsAWindowOfItsOwnAtTheBottomThatNeverActivates) {
    ShellWindows shell;
    HWND taskbar = shell.top(L"Shell_TrayWnd", WS_POPUP | WS_VISIBLE);
    HWND other = shell.top(L"Plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_EQ(top_visible(), other);
    for (HWND shown : {taskbar, other})
        SetWindowLongPtrW(shown, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(note_raised));
    raised.clear();
    HWND window = shell.top(L"Layer", WS_OVERLAPPEDWINDOW);
    SetWindowLongPtrW(window, GWL_EXSTYLE, WS_EX_APPWINDOW);
    // A window once embedded in a layer comes out of it again.
    HWND layer = shell.top(L"WorkerW", WS_POPUP | WS_VISIBLE);
    embed(window, layer, 300, 200);

    embed(window, nullptr, 300, 200);

    const Placement after = placement_of(window);
    EXPECT_EQ(after.parent, GetDesktopWindow());
    EXPECT_EQ(after.style & (WS_CHILD | WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE),
              static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
    EXPECT_EQ(after.origin.x, 0);
    EXPECT_EQ(after.origin.y, 0);
    EXPECT_EQ(after.size.cx, 300);
    EXPECT_EQ(after.size.cy, 200);
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    EXPECT_EQ(ex_style & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_APPWINDOW),
              static_cast<DWORD>(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW));
    EXPECT_TRUE(above(other, window));
    for (HWND below = GetWindow(window, GW_HWNDNEXT); below; below = GetWindow(below, GW_HWNDNEXT))
        EXPECT_FALSE(IsWindowVisible(below)) << "the last of all windows shown";
    EXPECT_NE(GetWindow(window, GW_OWNER), nullptr) << "owned, so no taskbar button";
    EXPECT_NE(GetForegroundWindow(), window);
    // Each window above it comes to the top again, the lowest first, so that a display that
    // draws later windows over earlier ones shows them over the layer; the z-order stays.
    EXPECT_EQ(raised, (std::vector<HWND>{taskbar, other}));
    EXPECT_TRUE(above(other, taskbar));
    for (HWND shown : {taskbar, other})
        SetWindowLongPtrW(shown, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
}

TEST(ShellDesktopExists, OnceThereIsAProgman) {
    EXPECT_FALSE(shell_desktop_exists());
    ShellWindows shell;
    shell.top(L"Progman");
    EXPECT_TRUE(shell_desktop_exists());
}

// The covered test looks at the real foreground window, so each case makes its own window, brings
// it to the front and checks that it got there.
class DesktopCovered : public ::testing::Test {
  protected:
    HWND front(const wchar_t* cls, DWORD style, int w, int h, int show = SW_SHOWNORMAL) {
        HWND hwnd = shell.top(cls, style, w, h);
        ShowWindow(hwnd, show);
        SetForegroundWindow(hwnd);
        return hwnd;
    }

    ShellWindows shell;
};

TEST_F(DesktopCovered, NotWithoutAForegroundWindow) {
    HWND hwnd = front(L"Plain", WS_OVERLAPPEDWINDOW, 1920, 1080, SW_SHOWMAXIMIZED);
    DestroyWindow(hwnd);
    ASSERT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_FALSE(desktop_covered());
}

TEST_F(DesktopCovered, NotByTheDesktopsOwnWindowsWhateverTheirSize) {
    for (const wchar_t* cls : {L"Progman", L"WorkerW", L"Shell_TrayWnd"}) {
        HWND hwnd = front(cls, WS_POPUP, 1920, 1080);
        ASSERT_EQ(GetForegroundWindow(), hwnd);
        EXPECT_FALSE(desktop_covered()) << detail::_class(hwnd);
    }
}

TEST_F(DesktopCovered, ByAMaximizedWindowButNotOnceItIsMinimized) {
    HWND hwnd = front(L"Plain", WS_OVERLAPPEDWINDOW, 200, 100, SW_SHOWMAXIMIZED);
    ASSERT_EQ(GetForegroundWindow(), hwnd);
    EXPECT_TRUE(desktop_covered());

    ShowWindow(hwnd, SW_MINIMIZE);
    SetForegroundWindow(hwnd);
    ASSERT_TRUE(IsIconic(hwnd));
    ASSERT_EQ(GetForegroundWindow(), hwnd);
    EXPECT_FALSE(desktop_covered());
}

TEST_F(DesktopCovered, ByARestoredWindowOfAtLeast98By90PercentOfTheScreen) {
    ASSERT_EQ(screen_size(), std::make_pair(1920, 1080));
    const struct {
        int w, h;
        bool covered;
    } cases[] = {
        {1882, 972, true},  // 1882 >= 1881.6 and 972 >= 972
        {1881, 1080, false}, {1920, 971, false},
        {1920, 1080, true},  // borderless, the whole screen
        {400, 300, false},
    };
    for (const auto& c : cases) {
        HWND hwnd = front(L"Plain", WS_POPUP, c.w, c.h);
        ASSERT_EQ(GetForegroundWindow(), hwnd);
        EXPECT_EQ(desktop_covered(), c.covered) << c.w << " x " << c.h;
    }
}

}  // namespace
}  // namespace lumivane
