#include "lumivane/interface/win32_webview.h"

#include <gtest/gtest.h>
#include <windows.h>
// The control's events need the types of windows.h.
#include <exdispid.h>
#include <ocidl.h>

#include <ocidl.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumivane/base/log.h"
#include "lumivane/base/os.h"
#include "lumivane/base/win32_text.h"
#include "tests/desktop/import_patch.h"
#include "tests/support/local_server.h"
#include "tests/support/wait.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using testing::LocalServer;

// Handles this thread's messages, which the control needs to make progress, until `done` holds
// or `limit` has passed; gives `done`'s last answer.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = testing::PATIENCE) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        // Woken by a message, or at the latest after a short while to look at `done` again,
        // which another thread may have made true.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min(left, 50ms).count()),
                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

using Corners = std::array<LONG, 4>;

Corners corners(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// Where `child` is in `parent`'s client area.
Corners place_in(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return corners(r);
}

std::wstring class_of(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

// A hidden top-level window for the web view to live in, on a thread with OLE.
class WebViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"LumivaneWebViewTest";
        RegisterClassW(&wc);
        parent = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0,
                                 0, 800, 600, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(parent, nullptr);
        GetClientRect(parent, &area);
    }
    void TearDown() override {
        DestroyWindow(parent);
        OleUninitialize();
    }

    std::unique_ptr<WebView> view(const std::string& url, const CLSID& engine = CLSID_WebBrowser) {
        return std::make_unique<WebView>(
            parent, area, wide(url), [this](PageFault fault) { faults.push_back(fault); }, engine);
    }

    HWND parent = nullptr;
    RECT area{};
    std::vector<PageFault> faults;
};

TEST_F(WebViewTest, LoadsTheAddressInPlaceFollowsItsAreaAndLetsGoOfEverythingAtClose) {
    const LocalServer server(testing::PAGE_ANSWER);
    const std::string url = server.url("/?t=TOKEN");
    const auto web = view(url);

    ASSERT_TRUE(pump_until([&] { return !server.requests().empty(); }));
    EXPECT_EQ(testing::request_line(server.requests().front()), "GET /?t=TOKEN HTTP/1.1");
    EXPECT_EQ(web->location(), wide(url));

    const HWND control = web->hwnd();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(class_of(control), L"Shell Embedding");
    EXPECT_EQ(GetParent(control), parent);
    EXPECT_EQ(place_in(parent, control), corners(area));
    const RECT smaller{10, 20, 410, 320};
    web->move(smaller);
    EXPECT_EQ(place_in(parent, control), corners(smaller));

    // Here the engine cannot show the page; the download is over once it says so.
    ASSERT_TRUE(pump_until([&] { return !faults.empty(); }));
    EXPECT_EQ(faults, std::vector<PageFault>{PageFault::no_engine});
    EXPECT_EQ(web->close(), 0u);
    EXPECT_FALSE(IsWindow(control));
    EXPECT_EQ(web->close(), 0u);
}

// What the stand-in for the shell was asked to open, as "verb address".
std::vector<std::wstring> opened;
HINSTANCE WINAPI record_open(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
    opened.push_back(std::wstring(verb ? verb : L"") + L" " + (file ? file : L""));
    return reinterpret_cast<HINSTANCE>(42);  // above 32: done
}

// Sends the control to `url` as a script or a link of the page would.
void navigate(IWebBrowser2* browser, const std::wstring& url) {
    BSTR address = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
    EXPECT_EQ(browser->Navigate(address, nullptr, nullptr, nullptr, nullptr), S_OK);
    SysFreeString(address);
}

TEST_F(WebViewTest, AnotherSiteOpensInTheDefaultBrowserAndThePageStays) {
    opened.clear();
    const testing::ImportPatch shell("shell32.dll", "ShellExecuteW",
                                     reinterpret_cast<void*>(record_open));
    const LocalServer server(testing::PAGE_ANSWER);
    const std::wstring home = wide(server.url("/?t=TOKEN"));
    const auto web = view(narrow(home));
    ASSERT_TRUE(pump_until([&] { return !faults.empty(); }));  // the page's load has ended here

    navigate(web->browser(), L"https://example.com/download");
    ASSERT_TRUE(pump_until([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::wstring>{L"open https://example.com/download"});
    EXPECT_EQ(web->location(), home);
}

HINSTANCE WINAPI no_browser(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return reinterpret_cast<HINSTANCE>(31);  // at most 32: failed
}

TEST_F(WebViewTest, ABrowserThatCannotBeOpenedIsLoggedAndThePageStays) {
    const std::filesystem::path folder = std::filesystem::path(LUMIVANE_TEST_OUT) / "webview";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    log_to_window_file(folder / "window.log");
    const testing::ImportPatch shell("shell32.dll", "ShellExecuteW",
                                     reinterpret_cast<void*>(no_browser));
    const LocalServer server(testing::PAGE_ANSWER);
    const std::wstring home = wide(server.url("/?t=TOKEN"));
    const auto web = view(narrow(home));
    ASSERT_TRUE(pump_until([&] { return !faults.empty(); }));

    navigate(web->browser(), L"https://example.com/download");
    const auto logged = [&] {
        std::ifstream in(folder / "window.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(pump_until([&] { return !logged().empty(); }));
    EXPECT_NE(logged().find(" Lumivane.window opening the browser failed\r\n"
                            "lumivane::SystemError: opening https://example.com/download "
                            "failed: 1155 "),
              std::string::npos)
        << logged();
    EXPECT_EQ(web->location(), home);
}

// The sink that listens to the control's events: ours.
Microsoft::WRL::ComPtr<IDispatch> sink_of(IWebBrowser2* browser) {
    Microsoft::WRL::ComPtr<IConnectionPointContainer> points;
    Microsoft::WRL::ComPtr<IConnectionPoint> point;
    Microsoft::WRL::ComPtr<IEnumConnections> connections;
    CONNECTDATA connection{};
    Microsoft::WRL::ComPtr<IDispatch> sink;
    if (SUCCEEDED(browser->QueryInterface(IID_PPV_ARGS(&points))) &&
        SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &point)) &&
        SUCCEEDED(point->EnumConnections(&connections)) &&
        connections->Next(1, &connection, nullptr) == S_OK) {
        // Wine's enumerator hands the sink out without a reference of its own: giving one back
        // here would end the sink while the control still holds it. On Windows the sink keeps
        // one reference more for the rest of the test.
        connection.pUnk->QueryInterface(IID_PPV_ARGS(&sink));
    }
    return sink;
}

// Raises BeforeNavigate2 (frame, URL, flags, target, post data, headers, cancel) on `sink`, its
// arguments last first as IDispatch passes them; gives whether the sink cancelled it.
bool before_navigate(IDispatch* sink, IDispatch* frame, const wchar_t* url) {
    VARIANT address{};
    address.vt = VT_BSTR;
    address.bstrVal = SysAllocString(url);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT args[7] = {};
    args[6].vt = VT_DISPATCH;
    args[6].pdispVal = frame;
    args[5].vt = VT_BYREF | VT_VARIANT;
    args[5].pvarVal = &address;
    args[0].vt = VT_BYREF | VT_BOOL;
    args[0].pboolVal = &cancel;
    DISPPARAMS params{args, nullptr, 7, 0};
    sink->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                 nullptr);
    SysFreeString(address.bstrVal);
    return cancel == VARIANT_TRUE;
}

// Raises NewWindow3 (new window, cancel, flags, opener's URL, URL) on `sink` likewise.
bool new_window(IDispatch* sink, const wchar_t* url) {
    IDispatch* window = nullptr;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT args[5] = {};
    args[4].vt = VT_BYREF | VT_DISPATCH;
    args[4].ppdispVal = &window;
    args[3].vt = VT_BYREF | VT_BOOL;
    args[3].pboolVal = &cancel;
    args[0].vt = VT_BSTR;
    args[0].bstrVal = SysAllocString(url);
    DISPPARAMS params{args, nullptr, 5, 0};
    sink->Invoke(DISPID_NEWWINDOW3, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                 nullptr);
    SysFreeString(args[0].bstrVal);
    return cancel == VARIANT_TRUE;
}

TEST_F(WebViewTest, KeepsThePageAndItsFramesOnItsOwnSite) {
    opened.clear();
    const testing::ImportPatch shell("shell32.dll", "ShellExecuteW",
                                     reinterpret_cast<void*>(record_open));
    const auto web = view("http://127.0.0.1:1/?t=TOKEN");
    const auto frame = view("about:blank");  // a frame's control: another browser object
    const Microsoft::WRL::ComPtr<IDispatch> sink = sink_of(web->browser());
    ASSERT_TRUE(sink);
    const struct {
        IDispatch* frame;  // null: a new window the page asks for
        const wchar_t* url;
        bool cancelled;
        const wchar_t* opened;
    } cases[] = {
        {web->browser(), L"http://127.0.0.1:1/ui/help.html", false, nullptr},
        {web->browser(), L"https://example.com/download", true,
         L"open https://example.com/download"},
        {web->browser(), L"file:///C:/Windows/win.ini", true, nullptr},
        {frame->browser(), L"http://127.0.0.1:1/ui/frame.html", false, nullptr},
        {frame->browser(), L"https://example.com/ad", true, nullptr},
        {nullptr, L"https://example.com/new", true, L"open https://example.com/new"},
        {nullptr, L"http://127.0.0.1:1/ui/popup.html", true, nullptr},
    };
    for (const auto& c : cases) {
        opened.clear();
        const bool cancelled =
            c.frame ? before_navigate(sink.Get(), c.frame, c.url) : new_window(sink.Get(), c.url);
        EXPECT_EQ(cancelled, c.cancelled) << narrow(c.url);
        const std::vector<std::wstring> wanted =
            c.opened ? std::vector<std::wstring>{c.opened} : std::vector<std::wstring>{};
        EXPECT_EQ(opened, wanted) << narrow(c.url);
    }
}

TEST_F(WebViewTest, ReportsAPageThatCannotBeLoaded) {
    const std::uint16_t closed = [] { return Socket::listen("127.0.0.1", 0).local_port(); }();
    const auto web = view("http://127.0.0.1:" + std::to_string(closed) + "/?t=TOKEN");
    EXPECT_TRUE(pump_until([&] { return !faults.empty(); }));
    EXPECT_EQ(faults, std::vector<PageFault>{PageFault::no_answer});
    EXPECT_NE(web->hwnd(), nullptr);  // the control stays; what to show is the owner's choice
}

TEST_F(WebViewTest, AnEngineThatCannotBeMadeRaisesWithTheComErrorAndLeavesNothing) {
    const CLSID missing = {
        0x6c1f4f2e, 0x0d1c, 0x4d8e, {0x9a, 0x51, 0x2e, 0x11, 0x7a, 0x3b, 0x5c, 0x42}};
    try {
        view("http://127.0.0.1:1/", missing);
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("creating the web view failed: 0x80040154"))
            << e.what();
    }
    EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr);
}

TEST_F(WebViewTest, AsksForTheEnginesNewestDocumentModeForThisExecutable) {
    const wchar_t* key =
        L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
    const std::wstring exe = own_exe().filename().wstring();
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, exe.c_str());

    view("http://127.0.0.1:1/")->close();

    DWORD mode = 0;
    DWORD size = sizeof mode;
    ASSERT_EQ(
        RegGetValueW(HKEY_CURRENT_USER, key, exe.c_str(), RRF_RT_REG_DWORD, nullptr, &mode, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(mode, 11001u);
}

TEST(Route, KeepsThePagesOwnSiteInsideAndSendsTheRestAway) {
    const std::wstring home = L"http://127.0.0.1:5000/?t=abc";
    const struct {
        const wchar_t* url;
        Route route;
    } cases[] = {
        {L"http://127.0.0.1:5000/?t=abc", Route::inside},
        {L"http://127.0.0.1:5000/api/state", Route::inside},
        {L"HTTP://127.0.0.1:5000", Route::inside},
        {L"http://127.0.0.1:5000#history", Route::inside},
        {L"http://127.0.0.1:5000\\@example.com/", Route::inside},  // the engine reads \ as /
        {L"about:blank", Route::inside},
        {L"javascript:void(0)", Route::inside},
        {L"res://ieframe.dll/navcancl.htm", Route::inside},
        {L"http://127.0.0.1:50000/", Route::browser},
        {L"http://127.0.0.1:500/", Route::browser},
        {L"http://127.0.0.1:5000@example.com/", Route::browser},
        {L"https://127.0.0.1:5000/", Route::browser},
        {L"http://localhost:5000/", Route::browser},
        {L"https://example.com/download", Route::browser},
        {L"mailto:someone@example.com", Route::browser},
        {L"file:///C:/Windows/win.ini", Route::refused},
        {L"ms-settings:display", Route::refused},
        {L"C:\\Windows\\win.ini", Route::refused},
        {L"\\\\server\\share\\page.html", Route::refused},
        {L"", Route::refused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(route(c.url, home), c.route) << narrow(c.url);
}

TEST(SwallowedKey, KeepsTheKeysThatLeaveThePageFromTheControl) {
    const struct {
        UINT vk;
        bool ctrl, alt, in_text, swallowed;
    } cases[] = {
        {VK_BACK, false, false, false, true},
        {VK_BACK, false, false, true, false},  // deletes a character
        {VK_BACK, true, false, false, false},
        {VK_LEFT, false, true, false, true},
        {VK_RIGHT, false, true, true, true},
        {VK_HOME, false, true, false, true},
        {VK_LEFT, false, false, false, false},
        {VK_LEFT, true, true, false, false},  // AltGr
        {VK_BROWSER_BACK, false, false, false, true},
        {VK_BROWSER_FORWARD, false, false, true, true},
        {VK_BROWSER_HOME, false, false, false, true},
        {'N', true, false, false, true},
        {'O', true, false, false, true},
        {'L', true, false, false, true},
        {'L', true, true, true, false},  // AltGr+L types a letter
        {'N', false, false, true, false},
        {VK_F5, false, false, false, false},
        {'R', true, false, false, false},
        {'F', true, false, false, false},
        {VK_BROWSER_REFRESH, false, false, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(swallowed_key(c.vk, c.ctrl, c.alt, c.in_text), c.swallowed)
            << "key " << c.vk << " ctrl " << c.ctrl << " alt " << c.alt << " in text " << c.in_text;
}

}  // namespace
}  // namespace lumivane
