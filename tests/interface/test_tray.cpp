#include "lumivane/interface/tray.h"

#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/base/log.h"
#include "lumivane/core/commands.h"
#include "tests/desktop/import_patch.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace lumivane {
namespace {

using testing::ImportPatch;
namespace fs = std::filesystem;

// What the tray told the shell in one Shell_NotifyIconW call, and the shell's answer.
struct NotifyCall {
    DWORD what = 0;  // NIM_ADD, NIM_DELETE, ...
    HWND window = nullptr;
    UINT id = 0;
    UINT callback = 0;
    std::wstring tip;
    BOOL result = FALSE;
    DWORD thread = 0;
    // The icon's colour bitmap: its size, depth and the alpha at its centre and its corner.
    int icon_width = 0, icon_height = 0, icon_bits = 0;
    int centre_alpha = -1, corner_alpha = -1;
};

// The menu as TrackPopupMenu received it.
struct MenuCall {
    std::vector<std::wstring> texts;  // "" for a separator
    std::vector<bool> separators;
    int default_position = -1;
    UINT flags = 0;
    POINT at{}, pointer{};
    HWND owner = nullptr, foreground = nullptr;
};

void read_icon(HICON icon, NotifyCall& call) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info))
        return;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    call.icon_width = bitmap.bmWidth;
    call.icon_height = bitmap.bmHeight;
    call.icon_bits = bitmap.bmBitsPixel;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = bitmap.bmWidth;
    format.bmiHeader.biHeight = -bitmap.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<BYTE> pixels(4 * static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight);
    HDC screen = GetDC(nullptr);
    if (GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &format,
                  DIB_RGB_COLORS)) {
        const int mid = bitmap.bmHeight / 2 * bitmap.bmWidth + bitmap.bmWidth / 2;
        call.centre_alpha = pixels[4 * mid + 3];
        call.corner_alpha = pixels[3];
    }
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

MenuCall read_menu(HMENU menu) {
    MenuCall call;
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
        wchar_t text[64] = {};
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_FTYPE | MIIM_STRING;
        item.dwTypeData = text;
        item.cch = 63;
        GetMenuItemInfoW(menu, i, TRUE, &item);
        call.texts.emplace_back(text);
        call.separators.push_back(item.fType & MFT_SEPARATOR);
    }
    call.default_position = static_cast<int>(GetMenuDefaultItem(menu, TRUE, 0));
    return call;
}

// What the tray asked of the shell so far.
struct Seen {
    std::vector<NotifyCall> calls;
    std::vector<MenuCall> menus;
};

int count(const std::vector<NotifyCall>& calls, DWORD what) {
    int n = 0;
    for (const NotifyCall& call : calls)
        n += call.what == what;
    return n;
}

// Stands between the tray and the shell for one test: Shell_NotifyIconW and TrackPopupMenu calls
// are noted and passed on to the system, or the menu is answered at once with the entry the test
// picks.
class Shell {
  public:
    enum Menu { ANSWERED, REAL };
    explicit Shell(Menu menu = ANSWERED) : menu_(menu) {
        current = this;
        notify_patch_ = std::make_unique<ImportPatch>("shell32.dll", "Shell_NotifyIconW",
                                                      reinterpret_cast<void*>(notify));
        menu_patch_ = std::make_unique<ImportPatch>("user32.dll", "TrackPopupMenu",
                                                    reinterpret_cast<void*>(track));
    }
    ~Shell() { current = nullptr; }

    // Waits for `done`, checked under the lock after each call; false after half a minute.
    bool wait(const std::function<bool(const Seen&)>& done) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, testing::PATIENCE, [&] { return done(seen_); });
    }

    Seen seen() {
        const std::lock_guard hold(lock_);
        return seen_;
    }

    // The first icon added; fails the test when none comes.
    NotifyCall added() {
        EXPECT_TRUE(wait([](const Seen& seen) { return count(seen.calls, NIM_ADD) > 0; }));
        for (const NotifyCall& call : seen().calls)
            if (call.what == NIM_ADD)
                return call;
        return {};
    }

    // The entry that an answered menu gives back; none when it is not in the menu. Set it before
    // the click.
    std::wstring pick;

    // When set, a removal of the icon hangs until this event is set, as a shell or a driver that
    // stopped answering would make it.
    HANDLE hold_deletes = nullptr;

    // How many additions of the icon the shell refuses, as one that is still starting does.
    int refused_adds = 0;

  private:
    void note(auto&& add) {
        const std::lock_guard hold(lock_);
        add(seen_);
        changed_.notify_all();
    }

    static BOOL WINAPI notify(DWORD what, PNOTIFYICONDATAW data) {
        if (what == NIM_DELETE && current->hold_deletes)
            WaitForSingleObject(current->hold_deletes, INFINITE);
        NotifyCall call;
        const bool refused = what == NIM_ADD && current->refused_adds > 0;
        if (refused)
            --current->refused_adds;
        else
            call.result =
                current->notify_patch_->original<decltype(&Shell_NotifyIconW)>()(what, data);
        call.what = what;
        call.window = data->hWnd;
        call.id = data->uID;
        call.callback = data->uCallbackMessage;
        call.tip = data->szTip;
        call.thread = GetCurrentThreadId();
        if (data->uFlags & NIF_ICON)
            read_icon(data->hIcon, call);
        current->note([&](Seen& seen) { seen.calls.push_back(call); });
        if (refused)
            SetLastError(ERROR_TIMEOUT);
        return call.result;
    }

    static BOOL WINAPI track(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                             const RECT* rect) {
        MenuCall call = read_menu(menu);
        call.flags = flags;
        call.at = {x, y};
        GetCursorPos(&call.pointer);
        call.owner = owner;
        call.foreground = GetForegroundWindow();
        current->note([&](Seen& seen) { seen.menus.push_back(call); });
        if (current->menu_ == REAL)
            return current->menu_patch_->original<decltype(&TrackPopupMenu)>()(
                menu, flags, x, y, reserved, owner, rect);
        for (int i = 0; i < static_cast<int>(call.texts.size()); ++i)
            if (!call.separators[i] && call.texts[i] == current->pick)
                return static_cast<BOOL>(GetMenuItemID(menu, i));
        return 0;
    }

    static inline Shell* current = nullptr;
    const Menu menu_;
    std::unique_ptr<ImportPatch> notify_patch_, menu_patch_;
    std::mutex lock_;
    std::condition_variable changed_;
    Seen seen_;
};

std::vector<Command> drain() {
    std::vector<Command> taken;
    while (auto command = cmds.take())
        taken.push_back(std::move(*command));
    return taken;
}

bool is_top_level_and_hidden(HWND window) {
    return IsWindow(window) && GetAncestor(window, GA_PARENT) == GetDesktopWindow() &&
           !IsWindowVisible(window);
}

// A tray that is started, its icon added and the queue empty.
class StartedTray : public ::testing::Test {
  protected:
    void SetUp() override {
        tray.start();
        added = shell.added();
        drain();
    }

    Shell shell;
    Tray tray;
    NotifyCall added{};
};

TEST(Tray, ShowsItsIconOnlyOnceStartedAndRemovesItOnStop) {
    Shell shell;
    Tray tray;
    EXPECT_TRUE(shell.seen().calls.empty());

    tray.start();
    const NotifyCall added = shell.added();
    EXPECT_TRUE(added.result);
    EXPECT_EQ(added.tip, L"Lumivane");
    EXPECT_NE(added.thread, GetCurrentThreadId());
    EXPECT_TRUE(is_top_level_and_hidden(added.window));
    // An alpha icon already at the notification area's size, a clear rim around an opaque core.
    EXPECT_EQ(added.icon_width, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(added.icon_height, GetSystemMetrics(SM_CYSMICON));
    EXPECT_EQ(added.icon_bits, 32);
    EXPECT_EQ(added.centre_alpha, 255);
    EXPECT_EQ(added.corner_alpha, 0);

    tray.stop();
    const std::vector<NotifyCall> calls = shell.seen().calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].what, static_cast<DWORD>(NIM_DELETE));
    EXPECT_TRUE(calls[1].result);
    EXPECT_EQ(calls[1].window, added.window);
    EXPECT_EQ(calls[1].id, added.id);
    EXPECT_FALSE(IsWindow(added.window));
}

TEST_F(StartedTray, LeftButtonReleaseQueuesOpenWindow) {
    for (const UINT mouse : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_LBUTTONDBLCLK})
        SendMessageW(added.window, added.callback, added.id, mouse);
    EXPECT_TRUE(drain().empty());
    EXPECT_TRUE(shell.seen().menus.empty());

    SendMessageW(added.window, added.callback, added.id, WM_LBUTTONUP);
    const std::vector<Command> queued = drain();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].name, "open_window");
    EXPECT_EQ(queued[0].body, Json::object());
    EXPECT_TRUE(is_top_level_and_hidden(added.window));
}

TEST_F(StartedTray, RightButtonReleaseShowsTheMenuAndEachEntryQueuesItsCommand) {
    const struct {
        const wchar_t* entry;
        const char* command;  // none when the menu is closed without a choice
    } cases[] = {
        {L"Open Lumivane", "open_window"},
        {L"Next wallpaper", "next"},
        {L"Quit Lumivane", "quit"},
        {L"", nullptr},
    };
    for (const auto& c : cases) {
        shell.pick = c.entry;
        const std::size_t before = shell.seen().menus.size();
        SendMessageW(added.window, added.callback, added.id, WM_RBUTTONUP);
        const std::vector<MenuCall> menus = shell.seen().menus;
        ASSERT_EQ(menus.size(), before + 1);
        const MenuCall& menu = menus.back();
        EXPECT_EQ(menu.texts, (std::vector<std::wstring>{L"Open Lumivane", L"Next wallpaper", L"",
                                                         L"Quit Lumivane"}));
        EXPECT_EQ(menu.separators, (std::vector<bool>{false, false, true, false}));
        EXPECT_EQ(menu.default_position, 0);
        // Its lower right corner at the pointer, opened from the tray's foreground window.
        EXPECT_EQ(menu.flags & (TPM_RIGHTALIGN | TPM_BOTTOMALIGN | TPM_RETURNCMD),
                  static_cast<UINT>(TPM_RIGHTALIGN | TPM_BOTTOMALIGN | TPM_RETURNCMD));
        EXPECT_EQ(menu.at.x, menu.pointer.x);
        EXPECT_EQ(menu.at.y, menu.pointer.y);
        EXPECT_EQ(menu.owner, added.window);
        EXPECT_EQ(menu.foreground, added.window);

        const std::vector<Command> queued = drain();
        if (c.command) {
            ASSERT_EQ(queued.size(), 1u);
            EXPECT_EQ(queued[0].name, c.command);
            EXPECT_EQ(queued[0].body, Json::object());
        } else {
            EXPECT_TRUE(queued.empty());
        }
        EXPECT_TRUE(is_top_level_and_hidden(added.window));
    }
}

TEST(Tray, ShowsTheIconAgainWhenTheShellRestartsOrTheDisplayChanges) {
    Shell shell;
    Tray tray;
    tray.start();
    const NotifyCall added = shell.added();

    // The shell broadcasts this to every top-level window when it starts again.
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    ASSERT_TRUE(shell.wait([](const Seen& seen) { return count(seen.calls, NIM_ADD) == 2; }));

    SendMessageW(added.window, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    ASSERT_TRUE(shell.wait([](const Seen& seen) { return count(seen.calls, NIM_ADD) == 3; }));

    // Each time the old icon goes and the new one comes, with the same tooltip and message.
    const std::vector<NotifyCall> calls = shell.seen().calls;
    ASSERT_EQ(calls.size(), 5u);
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].what, static_cast<DWORD>(i % 2 ? NIM_DELETE : NIM_ADD)) << i;
        EXPECT_TRUE(calls[i].result) << i;
        EXPECT_EQ(calls[i].window, added.window);
        EXPECT_EQ(calls[i].tip, L"Lumivane");
        EXPECT_EQ(calls[i].callback, added.callback);
    }
    EXPECT_TRUE(is_top_level_and_hidden(added.window));
}

TEST(Tray, StopReturnsWhenNeverStartedTwiceOrRightAfterStart) {
    Shell shell;
    {
        Tray never_started;
        never_started.stop();
        never_started.stop();
    }
    EXPECT_TRUE(shell.seen().calls.empty());

    for (int i = 0; i < 20; ++i) {
        Tray tray;
        tray.start();
        tray.stop();
        tray.stop();
    }
    // Whatever was shown before a stop is gone again.
    const std::vector<NotifyCall> calls = shell.seen().calls;
    EXPECT_EQ(count(calls, NIM_ADD), count(calls, NIM_DELETE));
}

// A tray thread that hangs cannot hold up the end of the program: stop gives up on it.
TEST(Tray, StopGivesUpOnATrayThreadThatHangs) {
    Shell shell;
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    shell.hold_deletes = release;
    HWND window = nullptr;
    {
        Tray tray;
        tray.start();
        window = shell.added().window;
        EXPECT_FALSE(tray.stop(std::chrono::milliseconds(200)));
        EXPECT_TRUE(tray.stop()) << "nothing is left to wait for";
    }
    SetEvent(release);
    EXPECT_TRUE(shell.wait([](const Seen& seen) { return count(seen.calls, NIM_DELETE) == 1; }));
    // Then the thread destroys its window and ends.
    EXPECT_TRUE(testing::eventually([&] { return !IsWindow(window); }));
    CloseHandle(release);
}

TEST(Tray, StopClosesTheMenuWhenItIsOpen) {
    Shell shell(Shell::REAL);
    Tray tray;
    tray.start();
    const NotifyCall added = shell.added();
    drain();

    // The stop comes while the tray thread is inside the menu.
    PostMessageW(added.window, added.callback, added.id, WM_RBUTTONUP);
    ASSERT_TRUE(shell.wait([](const Seen& seen) { return !seen.menus.empty(); }));
    EXPECT_TRUE(is_top_level_and_hidden(added.window));
    tray.stop();
    EXPECT_FALSE(IsWindow(added.window));
    const HWND menu = FindWindowW(L"#32768", nullptr);  // the system's menu window class
    EXPECT_TRUE(!menu || !IsWindowVisible(menu));
    EXPECT_TRUE(drain().empty());
}

// Stand-ins that fail as the system can, each leaving its own error code.
HICON WINAPI no_icon(const ICONINFO*) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}
HWND WINAPI no_window(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                      LPVOID) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

// The app's log, in a fresh folder of the test's own.
fs::path fresh_log(const char* name) {
    const fs::path folder = fs::path(LUMIVANE_TEST_OUT) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "lumivane.log";
    log_to_app_file(file);
    return file;
}

TEST(Tray, AnIconThatCannotBeDrawnFailsTheConstructor) {
    ImportPatch patch("user32.dll", "CreateIconIndirect", reinterpret_cast<void*>(no_icon));
    EXPECT_THROW(Tray(), std::runtime_error);
}

TEST(Tray, AnErrorOnTheTrayThreadIsLoggedAndEndsItWithoutTheIcon) {
    const fs::path file = fresh_log("tray");

    {
        // While the loop runs: the icon cannot be drawn for the new display.
        Shell shell;
        Tray tray;
        tray.start();
        const NotifyCall added = shell.added();
        HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, added.thread);
        ASSERT_NE(thread, nullptr);
        {
            ImportPatch patch("user32.dll", "CreateIconIndirect", reinterpret_cast<void*>(no_icon));
            SendMessageW(added.window, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
            ASSERT_TRUE(
                shell.wait([](const Seen& seen) { return count(seen.calls, NIM_DELETE) == 1; }));
        }
        // The thread ends by itself, with its window.
        EXPECT_EQ(WaitForSingleObject(thread, static_cast<DWORD>(testing::PATIENCE.count())),
                  WAIT_OBJECT_0);
        CloseHandle(thread);
        EXPECT_FALSE(IsWindow(added.window));
        tray.stop();
        tray.stop();
        EXPECT_EQ(count(shell.seen().calls, NIM_ADD), 1);
    }
    {
        // Before the loop: the window cannot be made.
        Shell shell;
        Tray tray;
        ImportPatch patch("user32.dll", "CreateWindowExW", reinterpret_cast<void*>(no_window));
        tray.start();
        tray.stop();
        EXPECT_TRUE(shell.seen().calls.empty());
    }

    // Each failure is logged with its trace on the next line.
    std::vector<std::string> lines;
    std::istringstream text(testing::read_file(file));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    std::vector<std::string> traces;
    const std::string message = " An error occurred in the main loop\r";
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].ends_with(message))
            traces.push_back(lines[i + 1]);
    ASSERT_EQ(traces.size(), 2u) << text.str();
    EXPECT_NE(traces[0].find("CreateIconIndirect failed"), std::string::npos) << traces[0];
    EXPECT_NE(traces[1].find("CreateWindowExW failed"), std::string::npos) << traces[1];
}

TEST(Tray, AnIconTheShellRefusesIsLoggedAndAddedWhenTheShellStarts) {
    const fs::path file = fresh_log("tray-refused");

    Shell shell;
    shell.refused_adds = 1;
    Tray tray;
    tray.start();
    const NotifyCall refused = shell.added();
    EXPECT_FALSE(refused.result);
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    ASSERT_TRUE(shell.wait([](const Seen& seen) { return count(seen.calls, NIM_ADD) == 2; }));
    tray.stop();

    // Nothing is removed that was not there; the icon that came is removed on stop.
    const std::vector<NotifyCall> calls = shell.seen().calls;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].what, static_cast<DWORD>(NIM_ADD));
    EXPECT_TRUE(calls[1].result);
    EXPECT_EQ(calls[2].what, static_cast<DWORD>(NIM_DELETE));
    const std::string text = testing::read_file(file);
    EXPECT_NE(text.find(" showing the tray icon failed\r\nlumivane::SystemError: "
                        "Shell_NotifyIconW failed: 1460 "),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace lumivane
