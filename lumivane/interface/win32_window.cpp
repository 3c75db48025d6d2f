#include "lumivane/interface/window.h"

#include <windows.h>
// OLE needs the types of windows.h.
#include <ole2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "lumivane/base/log.h"
#include "lumivane/base/os.h"
#include "lumivane/base/system_error.h"
#include "lumivane/base/win32_instance.h"
#include "lumivane/base/win32_process.h"
#include "lumivane/base/win32_text.h"
#include "lumivane/desktop/desktop.h"
#include "lumivane/interface/win32_webview.h"

namespace lumivane {
namespace window {
namespace {

// The app window is recognised by its title and by its class name's beginning, the mark of the
// window class family it belongs to.
const std::wstring TITLE = wide(APP);
constexpr std::wstring_view CLASS_PREFIX = L"WindowsForms";
constexpr const wchar_t* WINDOW_CLASS = L"WindowsForms10.Window.Lumivane";
constexpr const wchar_t* WINDOW_MUTEX = L"Local\\LumivaneWindowMutex";

// Outer sizes at 96 dots per inch, scaled to the window's monitor.
constexpr SIZE OPEN_SIZE{1240, 820};
constexpr SIZE MIN_SIZE{860, 600};

// Posted by the web view when the page cannot be loaded, with the PageFault in WPARAM and the
// number of the page it showed in LPARAM.
constexpr UINT WM_PAGE_FAILED = WM_APP + 1;

constexpr std::wstring_view RESTART =
    L"start it again, then open this window from its icon in the notification area.";

// What the window says in place of the page at `url`, which it cannot show for `fault`.
std::wstring notice(PageFault fault, const std::wstring& url) {
    switch (fault) {
        case PageFault::no_engine:
            return L"Lumivane is running, but this window has no HTML engine to show its page "
                   L"with.\r\n\r\nOpen the page in a web browser on this computer:\r\n" +
                   url;
        case PageFault::no_answer:
            return L"Lumivane does not answer.\r\n\r\nIf it is no longer running, " +
                   std::wstring(RESTART);
        case PageFault::other:
            break;
    }
    return L"This window could not show the Lumivane page.\r\n\r\nIf Lumivane is running, open "
           L"the page in a web browser on this computer:\r\n" +
           url + L"\r\n\r\nIf it is not, " + std::wstring(RESTART);
}

// Posted by the window to itself when a launcher has handed it a new page address: the page is
// changed from the message loop, where a failure may end the window as any failure of its view.
constexpr UINT WM_NEW_PAGE = WM_APP + 2;

// The page address the app window shows, as a global atom in a property of the window, so that a
// launcher can tell a window left by an earlier run of the app from one on its own page.
constexpr const wchar_t* PAGE_PROPERTY = L"Lumivane.Page";

// The mark of a WM_COPYDATA that hands the app window the page address of the running app.
constexpr ULONG_PTR NEW_PAGE_DATA = 0x4C56'5047;  // "LVPG"

// How long a launcher waits for the app window to take a new page address; a window that is
// hung is not waited for.
constexpr UINT NEW_PAGE_WAIT_MS = 5000;

int scaled(int length, UINT dpi) {
    return MulDiv(length, static_cast<int>(dpi), 96);
}

// EnumWindows' callback: appends the window `h` to the list `found` when it is a visible app
// window; always goes on with the next window.
BOOL CALLBACK cb(HWND h, LPARAM found) {
    if (!IsWindowVisible(h))
        return TRUE;
    wchar_t title[64] = {};
    wchar_t cls[64] = {};
    GetWindowTextW(h, title, 64);
    GetClassNameW(h, cls, 64);
    if (title == TITLE && std::wstring_view(cls).starts_with(CLASS_PREFIX))
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(h);
    return TRUE;
}

// Whether `url` is a page address of the app's own server: "http://127.0.0.1:", the port, "/?t="
// and the token. A window takes no other address from another process.
bool is_page_address(std::wstring_view url) {
    constexpr std::wstring_view start = L"http://127.0.0.1:";
    if (!url.starts_with(start))
        return false;
    url.remove_prefix(start.size());
    const std::size_t digits = url.find_first_not_of(L"0123456789");
    if (digits == 0 || digits > 5 || digits == std::wstring_view::npos)
        return false;
    url.remove_prefix(digits);
    if (!url.starts_with(L"/?t=") || url.size() == 4 || url.size() > 4 + 64)
        return false;
    return std::all_of(url.begin() + 4, url.end(), [](wchar_t c) {
        return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
               c == L'-' || c == L'_';
    });
}

// The program's icon at `size` pixels: the executable's first icon resource, the one Explorer
// shows for it; null while the executable carries none, and the class's stock icon shows.
HICON program_icon(int size) {
    HMODULE module = GetModuleHandleW(nullptr);
    std::wstring name;
    EnumResourceNamesW(
        module, RT_GROUP_ICON,
        [](HMODULE, LPCWSTR, LPWSTR id, LONG_PTR out) -> BOOL {
            *reinterpret_cast<std::wstring*>(out) =
                IS_INTRESOURCE(id) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(id)) : id;
            return FALSE;
        },
        reinterpret_cast<LONG_PTR>(&name));
    if (name.empty())
        return nullptr;
    return static_cast<HICON>(LoadImageW(module, name.c_str(), IMAGE_ICON, size, size, 0));
}

// OLE for this thread, which the web view needs, for as long as the window lives.
class Ole {
  public:
    Ole() {
        if (const HRESULT hr = OleInitialize(nullptr); FAILED(hr))
            raise_system_error("loading the web view", hr);
    }
    Ole(const Ole&) = delete;
    Ole& operator=(const Ole&) = delete;
    ~Ole() { OleUninitialize(); }
};

// The native window around the web view. Made hidden, placed and filled, then shown.
class AppWindow {
  public:
    AppWindow(const std::wstring& url, const CLSID& engine);
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;
    ~AppWindow();

    // Handles the window's messages until the user has closed it.
    void run();

  private:
    static void register_class();
    void show_page(const std::wstring& url);
    void take_page(const COPYDATASTRUCT& data);
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    RECT client() const;
    void use_dpi(UINT dpi);
    void show_notice(PageFault fault);
    void lay_out_notice();

    HWND hwnd_ = nullptr;
    const CLSID engine_;
    std::wstring url_;       // the page shown
    std::wstring next_url_;  // a page a launcher asked for, shown from the message loop
    ATOM page_atom_ = 0;     // `url_`, in the window's PAGE_PROPERTY
    WPARAM page_ = 0;        // the number of the page shown, counted from 1
    std::unique_ptr<WebView> view_;
    HWND notice_ = nullptr;
    HFONT font_ = nullptr;
    HICON big_icon_ = nullptr;
    HICON small_icon_ = nullptr;
};

AppWindow::AppWindow(const std::wstring& url, const CLSID& engine) : engine_(engine) {
    register_class();
    // On the monitor that holds the pointer, where the user has just asked for the window.
    POINT pointer{};
    GetCursorPos(&pointer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT work = monitor.rcWork;
    hwnd_ = CreateWindowExW(0, WINDOW_CLASS, TITLE.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                            work.left, work.top, OPEN_SIZE.cx, OPEN_SIZE.cy, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
    if (!hwnd_)
        raise_last_error("creating the app window");
    try {
        // Within the work area, which a large scale on a small screen leaves short of it.
        const UINT dpi = GetDpiForWindow(hwnd_);
        const int w = std::min<int>(scaled(OPEN_SIZE.cx, dpi), work.right - work.left);
        const int h = std::min<int>(scaled(OPEN_SIZE.cy, dpi), work.bottom - work.top);
        const int x = work.left + std::max(0L, (work.right - work.left - w) / 2);
        const int y = work.top + std::max(0L, (work.bottom - work.top - h) / 2);
        SetWindowPos(hwnd_, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        use_dpi(dpi);
        show_page(url);
    } catch (...) {
        DestroyWindow(hwnd_);
        if (page_atom_)
            GlobalDeleteAtom(page_atom_);
        throw;
    }
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    SetForegroundWindow(hwnd_);
}

AppWindow::~AppWindow() {
    if (IsWindow(hwnd_))
        DestroyWindow(hwnd_);
    if (page_atom_)
        GlobalDeleteAtom(page_atom_);
    DeleteObject(font_);
    DestroyIcon(big_icon_);
    DestroyIcon(small_icon_);
}

void AppWindow::run() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST && view_ &&
            view_->translate(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        // Also after a message whose handling ran a modal loop, which took the wake-up.
        if (!next_url_.empty())
            show_page(std::exchange(next_url_, {}));
    }
}

// Shows `url` in a new view in place of the one before, without a notice.
void AppWindow::show_page(const std::wstring& url) {
    if (view_)
        view_->close();
    view_.reset();
    if (notice_) {
        DestroyWindow(notice_);
        notice_ = nullptr;
    }
    url_ = url;
    if (page_atom_) {
        RemovePropW(hwnd_, PAGE_PROPERTY);
        GlobalDeleteAtom(page_atom_);
    }
    // An address too long for an atom leaves no property: a launcher then always hands its own.
    page_atom_ = GlobalAddAtomW(url.c_str());
    if (page_atom_)
        SetPropW(hwnd_, PAGE_PROPERTY,
                 reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(page_atom_)));
    const WPARAM page = ++page_;
    view_ = std::make_unique<WebView>(
        // The mark by which the page knows that it is in the app window, not a browser tab.
        hwnd_, client(), url + L"#window",
        [hwnd = hwnd_, page](PageFault fault) {
            PostMessageW(hwnd, WM_PAGE_FAILED, static_cast<WPARAM>(fault), page);
        },
        engine_);
    if (GetForegroundWindow() == hwnd_)  // the view before had the keyboard
        view_->focus();
}

// A launcher hands the window the page address of the running app: it is shown, unless it is the
// page shown already or no page address of the app's.
void AppWindow::take_page(const COPYDATASTRUCT& data) {
    if (data.dwData != NEW_PAGE_DATA || data.cbData % sizeof(wchar_t) != 0)
        return;
    const std::wstring url(static_cast<const wchar_t*>(data.lpData), data.cbData / sizeof(wchar_t));
    if (!is_page_address(url) || url == url_)
        return;
    next_url_ = url;
    PostMessageW(hwnd_, WM_NEW_PAGE, 0, 0);  // wakes the message loop
}

void AppWindow::register_class() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));  // until the page paints
    wc.lpszClassName = WINDOW_CLASS;
    RegisterClassExW(&wc);  // fails harmlessly when a window was made before
}

LRESULT CALLBACK AppWindow::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<AppWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->hwnd_ = hwnd;  // messages come before CreateWindowExW returns
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // The title bar follows the monitor's DPI too (without per-monitor-v2 awareness).
        EnableNonClientDpiScaling(hwnd);
    }
    if (msg == WM_GETMINMAXINFO) {  // also before WM_NCCREATE
        const UINT dpi = GetDpiForWindow(hwnd);
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        info->ptMinTrackSize = {scaled(MIN_SIZE.cx, dpi), scaled(MIN_SIZE.cy, dpi)};
        return 0;
    }
    auto* self = reinterpret_cast<AppWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->handle(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT AppWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SIZE:
            if (view_)
                view_->move(client());
            lay_out_notice();
            return 0;
        case WM_DPICHANGED: {
            const RECT& r = *reinterpret_cast<const RECT*>(lp);
            SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            use_dpi(HIWORD(wp));
            return 0;
        }
        case WM_SETFOCUS:
            if (view_ && !notice_)
                view_->focus();
            return 0;
        case WM_PAGE_FAILED:
            if (static_cast<WPARAM>(lp) == page_)  // not a page shown before
                show_notice(static_cast<PageFault>(wp));
            return 0;
        case WM_COPYDATA:
            take_page(*reinterpret_cast<const COPYDATASTRUCT*>(lp));
            return TRUE;
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(lp) == notice_) {
                const auto dc = reinterpret_cast<HDC>(wp);
                SetTextColor(dc, RGB(0x44, 0x44, 0x44));
                SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
                return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
            }
            break;
        case WM_DESTROY:
            // The control goes while its window still has a parent.
            if (view_)
                view_->close();
            RemovePropW(hwnd_, PAGE_PROPERTY);
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

RECT AppWindow::client() const {
    RECT area{};
    GetClientRect(hwnd_, &area);
    return area;
}

// The text and icons drawn at `dpi`.
void AppWindow::use_dpi(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
        if (notice_)
            SendMessageW(notice_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        DeleteObject(font_);
        font_ = font;
    }
    for (auto [kind, metric, icon] : {std::tuple{ICON_BIG, SM_CXICON, &big_icon_},
                                      std::tuple{ICON_SMALL, SM_CXSMICON, &small_icon_}}) {
        if (HICON next = program_icon(GetSystemMetricsForDpi(metric, dpi))) {
            SendMessageW(hwnd_, WM_SETICON, kind, reinterpret_cast<LPARAM>(next));
            DestroyIcon(*icon);
            *icon = next;
        }
    }
}

// The page could not be loaded: the control steps aside for a few calm words, which can be
// selected and copied, the page's address among them.
void AppWindow::show_notice(PageFault fault) {
    if (notice_)
        return;
    if (HWND control = view_ ? view_->hwnd() : nullptr)
        ShowWindow(control, SW_HIDE);
    notice_ = CreateWindowExW(0, L"EDIT", notice(fault, url_).c_str(),
                              WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_CENTER, 0, 0,
                              0, 0, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(notice_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    lay_out_notice();
}

void AppWindow::lay_out_notice() {
    if (!notice_)
        return;
    const RECT area = client();
    const int margin = scaled(32, GetDpiForWindow(hwnd_));
    const int top = area.bottom / 3;
    MoveWindow(notice_, margin, top, std::max(0L, area.right - 2 * margin),
               std::max(0L, area.bottom - top - margin), TRUE);
}

}  // namespace

namespace detail {

void* app_window() {
    std::vector<HWND> found;
    EnumWindows(cb, reinterpret_cast<LPARAM>(&found));
    return found.empty() ? nullptr : found.front();
}

std::string shown_page(void* window) {
    const auto atom = static_cast<ATOM>(
        reinterpret_cast<ULONG_PTR>(GetPropW(static_cast<HWND>(window), PAGE_PROPERTY)));
    wchar_t url[256] = {};
    if (!atom || !GlobalGetAtomNameW(atom, url, 256))
        return {};
    return narrow(url);
}

bool focus_existing(const std::string& url) {
    const auto h = static_cast<HWND>(app_window());
    if (!h)
        return false;
    // A window left by an earlier run of the app shows a page that is gone: it is handed this
    // run's. One that does not answer is brought to the front all the same.
    if (shown_page(h) != url) {
        const std::wstring page = wide(url);
        COPYDATASTRUCT data{NEW_PAGE_DATA, static_cast<DWORD>(page.size() * sizeof(wchar_t)),
                            const_cast<wchar_t*>(page.data())};
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                            NEW_PAGE_WAIT_MS, &answer);
    }
    ShowWindow(h, SW_RESTORE);
    SetForegroundWindow(h);
    return true;
}

void run(const std::string& url, const std::filesystem::path& data, std::string_view engine) {
    dpi_aware();
    log_to_window_file(data / "window.log");
    try {
        if (!first_instance(WINDOW_MUTEX)) {
            focus_existing(url);
            return;
        }
        const Ole ole;
        CLSID clsid{};
        if (const HRESULT hr = CLSIDFromString(wide(engine).c_str(), &clsid); FAILED(hr))
            raise_system_error("naming the web view's engine", hr);
        window_log.info("opening window");
        // The profile folder; the system HTML control itself keeps the page's cookies and
        // storage in the user's own store.
        std::filesystem::create_directories(data / "webview");
        AppWindow window(wide(url), clsid);
        window.run();
        window_log.info("window closed");
    } catch (...) {
        window_log.error("window failed");
    }
}

}  // namespace detail

void launch(const std::string& url) {
    if (detail::focus_existing(url))
        return;
    const StartedProcess window =
        start_process({utf8(own_exe()), "--ui", url}, DETACHED_PROCESS, "starting the app window");
    // A process started from the background may not take the foreground on its own.
    AllowSetForegroundWindow(window.id);
    CloseHandle(window.handle);
}

void run(const std::string& url, const std::filesystem::path& data) {
    detail::run(url, data, WEB_BROWSER);
}

}  // namespace window

void open_window(const std::string& url) {
    window::launch(url);
}

}  // namespace lumivane
