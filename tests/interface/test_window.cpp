#include "lumivane/interface/window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/base/os.h"
#include "lumivane/base/win32_process.h"
#include "lumivane/base/win32_text.h"
#include "tests/desktop/import_patch.h"
#include "tests/support/local_server.h"
#include "tests/support/wait.h"
#include "tests/support/win32_end_tests.h"

// Besides running its tests, this executable stands in for the program in the processes the tests
// start (see main at the end): it records the command line it was given when started with "--ui",
// calls `launch` with "--launch URL", and is the window process with "--window URL DATA [ENGINE]".

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::ImportPatch;
using testing::LocalServer;

// The file that a process started with "--ui" writes its arguments to, one a line.
constexpr const char* RECORD = "LUMIVANE_TEST_RECORD";

int record_arguments(int argc, char** argv) {
    std::string lines;
    for (int i = 0; i < argc; ++i)
        lines += std::string(argv[i]) + '\n';
    write_file_atomically(path_from_utf8(env(RECORD).value()), lines);
    return 0;
}

std::filesystem::path fresh_folder(const std::string& name) {
    const auto folder = std::filesystem::absolute(std::filesystem::path(LUMIVANE_TEST_OUT) /
                                                  "window" / path_from_utf8(name));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::string test_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

std::vector<std::string> split(const std::string& text, std::string_view end) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t next; (next = text.find(end, at)) != std::string::npos; at = next + end.size())
        out.push_back(text.substr(at, next - at));
    if (at < text.size())
        out.push_back(text.substr(at));
    return out;
}

// The lines of `window.log` with their time stamps checked and taken off ("Lumivane.window
// opening window"); lines of a trace stay whole.
std::vector<std::string> log_lines(const std::filesystem::path& file) {
    static const std::regex stamped(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}) (.*))");
    std::vector<std::string> out;
    for (const std::string& line : split(read_file(file).value_or(""), "\r\n")) {
        std::smatch m;
        out.push_back(std::regex_match(line, m, stamped) ? m[2].str() : line);
    }
    return out;
}

// A process the test started and waits for; one still running at the end is ended.
class Child {
  public:
    explicit Child(const std::vector<std::string>& args) {
        const StartedProcess started = start_process(args, 0, "starting a test process");
        process_ = started.handle;
        pid_ = started.id;
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT)
            TerminateProcess(process_, 99);
        CloseHandle(process_);
    }

    DWORD pid() const { return pid_; }

    // The exit status, or none when the process still runs after `limit`.
    std::optional<DWORD> wait(std::chrono::milliseconds limit = testing::PATIENCE) const {
        if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD status = 0;
        GetExitCodeProcess(process_, &status);
        return status;
    }

  private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

std::string own_path() {
    return utf8(own_exe());
}

std::wstring title_of(HWND h) {
    wchar_t text[256] = {};
    GetWindowTextW(h, text, 256);
    return text;
}

// The text of a control of another process, which only the control itself knows.
std::wstring text_of(HWND h) {
    wchar_t text[1024] = {};
    SendMessageW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return text;
}

std::wstring class_of(HWND h) {
    wchar_t text[256] = {};
    GetClassNameW(h, text, 256);
    return text;
}

// The visible top-level windows titled "Lumivane", of the process `pid` or of any.
std::vector<HWND> app_windows(DWORD pid = 0) {
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } search{pid, {}};
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            if (IsWindowVisible(h) && (s.pid == 0 || owner == s.pid) && title_of(h) == L"Lumivane")
                s.found.push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

int scaled(int length, HWND h) {
    return MulDiv(length, static_cast<int>(GetDpiForWindow(h)), 96);
}

using Corners = std::array<LONG, 4>;

// The client area of `h` in screen coordinates.
Corners client_on_screen(HWND h) {
    RECT r{};
    GetClientRect(h, &r);
    MapWindowPoints(h, HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right, r.bottom};
}

Corners window_on_screen(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return {r.left, r.top, r.right, r.bottom};
}

// --- The command line of the window process -----------------------------------------------------

class Recording : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fresh_folder(test_name());
        record = folder / "arguments.txt";
        SetEnvironmentVariableW(wide(RECORD).c_str(), record.c_str());
    }

    // The arguments that the process started with "--ui" recorded, once it has.
    std::vector<std::string> recorded() const {
        eventually([&] { return std::filesystem::exists(record); });
        return split(read_file(record).value_or(""), "\n");
    }

    std::filesystem::path folder;
    std::filesystem::path record;
};

TEST_F(Recording, EveryArgumentReachesTheNewProcessAsItWas) {
    const std::vector<std::string> args = {
        own_path(),
        "--ui",
        "http://127.0.0.1:1/?t=aZ-_9",
        "with blank",
        "",
        "quote\"inside",
        "back\\slash",
        "back\\\"quote",
        "tail in quotes\\",
        "tab\tinside",
        "\\\\server\\share\\",
    };
    const Child child(args);
    ASSERT_EQ(child.wait(), 0u);
    std::vector<std::string> got = recorded();
    ASSERT_EQ(got.size(), args.size());
    EXPECT_TRUE(std::filesystem::equivalent(path_from_utf8(got[0]), own_exe())) << got[0];
    for (std::size_t i = 1; i < args.size(); ++i)
        EXPECT_EQ(got[i], args[i]);
}

TEST_F(Recording, LaunchFromAPathWithBlanksStartsItselfWithUiAndTheAddress) {
    const auto copy = folder / "a folder with blanks" / "test window.exe";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(own_exe(), copy);
    const std::string url = "http://127.0.0.1:5123/?t=0123456789abcdefghijklmnopqrstuv";

    const Child launcher({utf8(copy), "--launch", url});
    ASSERT_EQ(launcher.wait(), 0u);

    const std::vector<std::string> got = recorded();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(std::filesystem::equivalent(path_from_utf8(got[0]), copy)) << got[0];
    EXPECT_EQ(got[1], "--ui");
    EXPECT_EQ(got[2], url);
}

// --- Finding the open app window ----------------------------------------------------------------

// Counts the processes that the code under test starts and records how, and starts them, unless
// `refuse` is set.
struct Creation {
    bool named_apart;  // an application name besides the command line
    BOOL inherit;
    DWORD flags;
    bool own_environment;
    bool own_folder;
};
int started = 0;
Creation last_creation{};
bool refuse = false;
ImportPatch* create_process_patch = nullptr;
BOOL WINAPI counting_create_process(LPCWSTR app, LPWSTR line, LPSECURITY_ATTRIBUTES pa,
                                    LPSECURITY_ATTRIBUTES ta, BOOL inherit, DWORD flags,
                                    LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                                    LPPROCESS_INFORMATION info) {
    ++started;
    last_creation = {app != nullptr, inherit, flags, environment != nullptr, folder != nullptr};
    if (refuse) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return create_process_patch->original<decltype(&CreateProcessW)>()(
        app, line, pa, ta, inherit, flags, environment, folder, startup, info);
}

class AppWindowSearch : public Recording {
  protected:
    void SetUp() override {
        Recording::SetUp();
        started = 0;
        refuse = false;
        create_process_patch = &patch;
    }
    void TearDown() override {
        for (HWND h : made)
            DestroyWindow(h);
    }

    HWND make(const wchar_t* cls, const wchar_t* title, bool visible = true) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = cls;
        RegisterClassW(&wc);  // fails harmlessly for a class made before
        HWND h = CreateWindowExW(0, cls, title, WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0),
                                 50, 50, 400, 300, nullptr, nullptr, wc.hInstance, nullptr);
        made.push_back(h);
        return h;
    }

    static constexpr const wchar_t* FORMS = L"WindowsForms10.Window.8.app.0.test";
    const std::string url = "http://127.0.0.1:5123/?t=TOKEN";
    ImportPatch patch{"kernel32.dll", "CreateProcessW",
                      reinterpret_cast<void*>(counting_create_process)};
    std::vector<HWND> made;
};

TEST_F(AppWindowSearch, PassesOverHiddenMisnamedAndForeignWindowsAndStartsTheWindowProcess) {
    make(FORMS, L"Lumivane", false);
    make(FORMS, L"lumivane");
    make(FORMS, L"Lumivane ");
    make(FORMS, L"Lumivane settings");
    make(FORMS, L"Lumivan");
    make(L"LumivaneTestOther", L"Lumivane");
    make(L"Windows.Forms.Test", L"Lumivane");

    EXPECT_EQ(window::detail::app_window(), nullptr);
    EXPECT_FALSE(window::detail::focus_existing(url));

    window::launch(url);
    EXPECT_EQ(started, 1);
    // Detached, so that it gets no console; in our environment and folder, with no handle of ours.
    EXPECT_FALSE(last_creation.named_apart);
    EXPECT_FALSE(last_creation.inherit);
    EXPECT_EQ(last_creation.flags, static_cast<DWORD>(DETACHED_PROCESS));
    EXPECT_FALSE(last_creation.own_environment);
    EXPECT_FALSE(last_creation.own_folder);
    const std::vector<std::string> got = recorded();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(std::filesystem::equivalent(path_from_utf8(got[0]), own_exe())) << got[0];
    EXPECT_EQ(got[1], "--ui");
    EXPECT_EQ(got[2], url);
}

TEST_F(AppWindowSearch, AWindowProcessThatCannotBeStartedRaisesToTheCaller) {
    refuse = true;
    try {
        window::launch(url);
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("starting the app window failed: 5 "))
            << e.what();
    }
}

TEST_F(AppWindowSearch, RestoresAMinimisedOrMaximisedAppWindowAndStartsNothing) {
    const HWND other = make(L"LumivaneTestOther", L"Something else");
    for (const int state : {SW_MINIMIZE, SW_MAXIMIZE}) {
        const HWND h = make(FORMS, L"Lumivane");
        ShowWindow(h, state);
        SetForegroundWindow(other);

        window::launch(url);
        EXPECT_EQ(started, 0);
        EXPECT_FALSE(IsIconic(h)) << state;
        EXPECT_FALSE(IsZoomed(h)) << state;
        EXPECT_EQ(GetForegroundWindow(), h) << state;
        DestroyWindow(h);
    }
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(AppWindowSearch, TakesTheFirstMatchInTheEnumerationOrder) {
    const HWND first_made = make(FORMS, L"Lumivane");
    const HWND second_made = make(FORMS, L"Lumivane");
    for (const HWND top : {first_made, second_made}) {
        SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        const std::vector<HWND> order = app_windows(GetCurrentProcessId());
        ASSERT_EQ(order.size(), 2u);
        EXPECT_EQ(order.front(), top);
        EXPECT_EQ(window::detail::app_window(), top);
    }
}

// --- The window process -------------------------------------------------------------------------

class WindowProcess : public ::testing::Test {
  protected:
    void SetUp() override { data = fresh_folder(test_name()); }

    // Closes whatever window the test left open, so that its process ends on its own.
    void TearDown() override {
        for (HWND h : app_windows())
            PostMessageW(h, WM_CLOSE, 0, 0);
    }

    static std::unique_ptr<Child> start(const std::string& url, const std::filesystem::path& folder,
                                        const char* engine = nullptr) {
        std::vector<std::string> args = {own_path(), "--window", url, utf8(folder)};
        if (engine)
            args.emplace_back(engine);
        return std::make_unique<Child>(args);
    }

    // The window of the process, once it shows.
    static HWND window_of(const Child& child) {
        HWND found = nullptr;
        eventually([&] {
            const auto windows = app_windows(child.pid());
            found = windows.empty() ? nullptr : windows.front();
            return found != nullptr;
        });
        return found;
    }

    static std::string closed_port_url() {
        const std::uint16_t port = Socket::listen("127.0.0.1", 0).local_port();
        return "http://127.0.0.1:" + std::to_string(port) + "/?t=TOKEN";
    }

    std::filesystem::path log() const { return data / "window.log"; }

    std::filesystem::path data;
};

const std::vector<std::string> OPENED_AND_CLOSED = {"Lumivane.window opening window",
                                                    "Lumivane.window window closed"};

TEST_F(WindowProcess, ShowsThePageInAWindowOfItsOwnAndEndsWhenItIsClosed) {
    const LocalServer server(testing::PAGE_ANSWER);
    const auto child = start(server.url("/?t=TOKEN"), data);
    const HWND h = window_of(*child);
    ASSERT_NE(h, nullptr);

    EXPECT_EQ(title_of(h), L"Lumivane");
    EXPECT_TRUE(class_of(h).starts_with(L"WindowsForms")) << narrow(class_of(h));

    const std::vector<std::string> requests = server.requests(testing::PATIENCE);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(testing::request_line(requests.front()), "GET /?t=TOKEN HTTP/1.1");

    const HWND control = FindWindowExW(h, nullptr, L"Shell Embedding", nullptr);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(window_on_screen(control), client_on_screen(h));
    SetWindowPos(h, nullptr, 0, 0, scaled(1000, h), scaled(700, h),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(eventually([&] { return window_on_screen(control) == client_on_screen(h); }));
    EXPECT_EQ(window_on_screen(h)[2] - window_on_screen(h)[0], scaled(1000, h));

    PostMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_EQ(child->wait(), 0u);
    EXPECT_EQ(log_lines(log()), OPENED_AND_CLOSED);
    EXPECT_TRUE(std::filesystem::is_directory(data / "webview"));
}

TEST_F(WindowProcess, OpensAtItsSizesAndKeepsItsMinimumAtTheScreensDpi) {
    const auto child = start(closed_port_url(), data);
    const HWND h = window_of(*child);
    ASSERT_NE(h, nullptr);
    // Run by ctest in a prefix of its own (tools/wine-run), where a size left unscaled shows.
    if (const std::optional<std::string> dpi = env("LUMIVANE_WINE_DPI")) {
        ASSERT_EQ(GetDpiForWindow(h), std::stoul(*dpi));
    }
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;

    // 1240 by 820 at 96 dots per inch, scaled, as far as the work area has room.
    const Corners outer = window_on_screen(h);
    EXPECT_EQ(outer[2] - outer[0], std::min(scaled(1240, h), int(work.right - work.left)));
    EXPECT_EQ(outer[3] - outer[1], std::min(scaled(820, h), int(work.bottom - work.top)));
    EXPECT_GE(outer[0], work.left);
    EXPECT_GE(outer[1], work.top);
    EXPECT_LE(outer[2], work.right);
    EXPECT_LE(outer[3], work.bottom);
    MINMAXINFO limits{};
    SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, scaled(860, h));
    EXPECT_EQ(limits.ptMinTrackSize.y, scaled(600, h));
}

// What the notice says is true: Lumivane runs, and only the engine is missing (as under Wine),
// or nothing answers at the address. Where Lumivane runs it gives the address for a browser.
TEST_F(WindowProcess, APageThatCannotBeShownLeavesTheWindowOpenWithATrueNotice) {
    const LocalServer server(testing::PAGE_ANSWER);
    const struct {
        std::string url;
        std::wstring_view says;
        bool gives_address;
    } cases[] = {
        {server.url("/?t=TOKEN"), L"Lumivane is running, but this window has no HTML engine", true},
        {closed_port_url(), L"Lumivane does not answer.", false},
    };
    for (const auto& c : cases) {
        const auto child = start(c.url, data);
        const HWND h = window_of(*child);
        ASSERT_NE(h, nullptr);

        HWND notice = nullptr;
        EXPECT_TRUE(eventually([&] {
            notice = FindWindowExW(h, nullptr, L"Edit", nullptr);
            return notice && IsWindowVisible(notice);
        }));
        const std::wstring text = text_of(notice);
        EXPECT_TRUE(text.starts_with(c.says)) << narrow(text);
        EXPECT_EQ(text.find(wide(c.url)) != std::wstring::npos, c.gives_address) << narrow(text);
        EXPECT_TRUE(GetWindowLongPtrW(notice, GWL_STYLE) & ES_READONLY);
        EXPECT_FALSE(IsWindowVisible(FindWindowExW(h, nullptr, L"Shell Embedding", nullptr)));
        // White around the words, as before the page failed, once the window has painted there.
        const Corners client = client_on_screen(h);
        EXPECT_TRUE(eventually([&] {
            HDC screen = GetDC(nullptr);
            const COLORREF pixel = GetPixel(screen, client[0] + 4, client[1] + 4);
            ReleaseDC(nullptr, screen);
            return pixel == RGB(255, 255, 255);
        }));
        EXPECT_FALSE(child->wait(0ms));

        PostMessageW(h, WM_CLOSE, 0, 0);
        EXPECT_EQ(child->wait(), 0u);
    }
    std::vector<std::string> twice = OPENED_AND_CLOSED;
    twice.insert(twice.end(), OPENED_AND_CLOSED.begin(), OPENED_AND_CLOSED.end());
    EXPECT_EQ(log_lines(log()), twice);
}

TEST_F(WindowProcess, ClosingWhileThePageIsStillLoadingEndsPromptly) {
    const LocalServer server(testing::never_answer);
    const auto child = start(server.url("/?t=TOKEN"), data);
    const HWND h = window_of(*child);
    ASSERT_NE(h, nullptr);
    ASSERT_FALSE(server.requests(testing::PATIENCE).empty());

    // The server holds the page back for longer than the test waits for the end.
    PostMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_EQ(child->wait(), 0u);
    EXPECT_EQ(log_lines(log()), OPENED_AND_CLOSED);
}

TEST_F(WindowProcess, ASecondWindowProcessBringsTheFirstBackAndEndsWithoutALogLine) {
    const std::string url = closed_port_url();
    const auto first = start(url, data);
    const HWND h = window_of(*first);
    ASSERT_NE(h, nullptr);
    ShowWindow(h, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(h));

    const auto other_data = fresh_folder(test_name() + ".second");
    const auto second = start(url, other_data);
    EXPECT_EQ(second->wait(), 0u);
    EXPECT_FALSE(IsIconic(h));
    EXPECT_EQ(app_windows().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(other_data / "window.log"));
    EXPECT_EQ(std::filesystem::file_size(other_data / "window.log"), 0u);
    EXPECT_EQ(log_lines(log()), std::vector<std::string>{"Lumivane.window opening window"});

    PostMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_EQ(first->wait(), 0u);
}

// A window left open by an earlier run of the app shows a page whose server is gone. Opened by the
// next run, it shows that run's page; opened again by the same run, it stays as it is. It takes
// no address but a page address of the app's, from a launcher or anyone else.
TEST_F(WindowProcess, AWindowOpenedByANewRunOfTheAppShowsThatRunsPage) {
    const LocalServer earlier(testing::PAGE_ANSWER);
    const LocalServer later(testing::PAGE_ANSWER);
    const std::string earlier_page = earlier.url("/?t=EarlierRun");
    const std::string later_page = later.url("/?t=Later_Run-2");
    const auto child = start(earlier_page, data);
    const HWND h = window_of(*child);
    ASSERT_NE(h, nullptr);
    ASSERT_FALSE(earlier.requests(testing::PATIENCE).empty());
    EXPECT_EQ(window::detail::shown_page(h), earlier_page);
    ShowWindow(h, SW_MINIMIZE);

    // Addresses that are no page of the app's, or not marked as one, change nothing, and nor does
    // the page shown.
    const LocalServer stranger(testing::PAGE_ANSWER);
    const std::string port = std::to_string(stranger.port());
    const struct {
        ULONG_PTR mark;
        std::string text;
    } foreign[] = {
        {0x4C565047, "http://localhost:" + port + "/?t=x"},
        {0x4C565047, "http://127.0.0.1:" + port + "/?t=a b"},
        {0x4C565047, "http://127.0.0.1:" + port + "/other"},
        {0x4C565047, "http://127.0.0.1:" + port + "/?t="},
        {1, "http://127.0.0.1:" + port + "/?t=x"},
        {0x4C565047, earlier_page},
    };
    for (const auto& f : foreign) {
        const std::wstring text = wide(f.text);
        COPYDATASTRUCT data{f.mark, static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                            const_cast<wchar_t*>(text.data())};
        SendMessageW(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }
    // The same run opens it again: brought back, on the same page.
    const Child same({own_path(), "--launch", earlier_page});
    EXPECT_EQ(same.wait(), 0u);
    EXPECT_FALSE(IsIconic(h));

    const Child launcher({own_path(), "--launch", later_page});
    EXPECT_EQ(launcher.wait(), 0u);
    const std::vector<std::string> asked = later.requests(testing::PATIENCE);
    ASSERT_FALSE(asked.empty()) << "the window stayed on the page of the earlier run";
    EXPECT_EQ(testing::request_line(asked.front()), "GET /?t=Later_Run-2 HTTP/1.1");
    EXPECT_EQ(window::detail::shown_page(h), later_page);
    EXPECT_EQ(app_windows(), std::vector<HWND>{h});
    // What came before the new page was handled before it.
    EXPECT_EQ(earlier.requests().size(), 1u) << "the same page was loaded again";
    EXPECT_TRUE(stranger.requests().empty()) << "a foreign address was shown";

    PostMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_EQ(child->wait(), 0u);
    EXPECT_EQ(log_lines(log()), OPENED_AND_CLOSED);
}

TEST_F(WindowProcess, AWebViewThatCannotBeMadeIsLoggedWithItsTraceAndEndsNormally) {
    const auto child = start(closed_port_url(), data, "{6C1F4F2E-0D1C-4D8E-9A51-2E117A3B5C42}");
    EXPECT_EQ(child->wait(), 0u);
    const std::vector<std::string> lines = log_lines(log());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Lumivane.window opening window");
    EXPECT_EQ(lines[1], "Lumivane.window window failed");
    EXPECT_TRUE(
        lines[2].starts_with("lumivane::SystemError: creating the web view failed: 0x80040154"))
        << lines[2];
}

TEST_F(WindowProcess, ALogThatCannotBeOpenedEndsTheProcessAsAFailedRun) {
    std::filesystem::create_directories(log());  // a folder where the file should be
    const auto child = start(closed_port_url(), data);
    EXPECT_EQ(child->wait(), 1u);
    EXPECT_TRUE(app_windows(child->pid()).empty());
}

}  // namespace
}  // namespace lumivane

int main(int argc, char** argv) {
    using namespace lumivane;
    const std::string_view role = argc > 1 ? argv[1] : "";
    if (role == "--ui")
        return record_arguments(argc, argv);
    if (role == "--launch" && argc > 2) {
        window::launch(argv[2]);
        return 0;
    }
    if (role == "--window" && argc > 3) {
        // As the program's entry does: an error that leaves `run` ends the process with status 1.
        try {
            if (argc > 4)
                window::detail::run(argv[2], path_from_utf8(argv[3]), argv[4]);
            else
                window::run(argv[2], path_from_utf8(argv[3]));
            return 0;
        } catch (...) {
            return 1;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    lumivane::testing::end_tests(RUN_ALL_TESTS());
}
