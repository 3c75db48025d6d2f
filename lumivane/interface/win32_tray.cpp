#include "lumivane/interface/tray.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cwchar>
#include <exception>
#include <mutex>
#include <type_traits>
#include <vector>

#include "lumivane/base/image.h"
#include "lumivane/base/log.h"
#include "lumivane/base/system_error.h"
#include "lumivane/base/win32_text.h"
#include "lumivane/core/commands.h"
#include "lumivane/interface/icon_image.h"
#include "lumivane/version.h"

namespace lumivane {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"LumivaneTray";
constexpr UINT ICON_ID = 1;

// The tray window's own messages.
constexpr UINT NOTIFY_MESSAGE = WM_APP + 1;  // the shell: a mouse action on the icon
constexpr UINT SHOW_MESSAGE = WM_APP + 2;    // the message loop runs: show the icon
constexpr UINT STOP_MESSAGE = WM_APP + 3;    // Tray::stop: end the message loop

struct MenuEntry {
    UINT id;  // 0 for the separator
    const wchar_t* text;
    const char* command;
};

// The menu from top to bottom; the first entry is the default, also run by a left click.
constexpr MenuEntry MENU[] = {
    {1, L"Open Lumivane", "open_window"},
    {2, L"Next wallpaper", "next"},
    {0, nullptr, nullptr},
    {3, L"Quit Lumivane", "quit"},
};

struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
struct MenuDeleter {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
struct GdiDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;
using MenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;
using GdiHandle = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, GdiDeleter>;

// An alpha icon of `image` at the small-icon size for `dpi`, the size the notification area
// shows. Scaled here with a bicubic filter, since the shell's own shrinking of a large icon is
// blurred and jagged.
IconHandle make_icon(const Image& image, UINT dpi) {
    const int size = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    const Image scaled = size == image.width ? image : resized(image, size, size);

    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = size;
    header.bV5Height = -size;  // top row first, as in Image
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    GdiHandle colour(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0));
    ReleaseDC(nullptr, screen);
    if (!colour)
        raise_last_error("CreateDIBSection");
    auto* out = static_cast<BYTE*>(bits);
    for (std::size_t i = 0; i < scaled.pixels.size(); i += 4) {  // RGBA to BGRA
        out[i] = scaled.pixels[i + 2];
        out[i + 1] = scaled.pixels[i + 1];
        out[i + 2] = scaled.pixels[i];
        out[i + 3] = scaled.pixels[i + 3];
    }
    // With a 32-bit colour bitmap the alpha channel shapes the icon; the mask only has to exist.
    const std::vector<BYTE> clear(static_cast<std::size_t>((size + 15) / 16 * 2) * size, 0);
    GdiHandle mask(CreateBitmap(size, size, 1, 1, clear.data()));
    if (!mask)
        raise_last_error("CreateBitmap");

    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = static_cast<HBITMAP>(mask.get());
    info.hbmColor = static_cast<HBITMAP>(colour.get());
    IconHandle icon(CreateIconIndirect(&info));
    if (!icon)
        raise_last_error("CreateIconIndirect");
    return icon;
}

MenuHandle make_menu() {
    MenuHandle menu(CreatePopupMenu());
    if (!menu)
        raise_last_error("CreatePopupMenu");
    for (const MenuEntry& entry : MENU) {
        const BOOL added = entry.id ? AppendMenuW(menu.get(), MF_STRING, entry.id, entry.text)
                                    : AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
        if (!added)
            raise_last_error("AppendMenuW");
    }
    SetMenuDefaultItem(menu.get(), MENU[0].id, FALSE);
    return menu;
}

}  // namespace

struct Tray::Icon {
    const Image image = icon_image();  // 64 x 64, scaled to each icon size
    IconHandle hicon;                  // at the small-icon size
    MenuHandle menu;
    const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    bool shown = false;          // added to the notification area
    std::exception_ptr failure;  // raised by a message handler; ends the loop

    std::mutex lock;  // guards `window` and `stopping` between stop() and the tray thread
    HWND window = nullptr;
    bool stopping = false;

    Icon() : hicon(make_icon(image, GetDpiForSystem())), menu(make_menu()) {}

    // The tray thread: its window, the message loop, and the icon while the loop runs.
    void run() noexcept {
        HWND hwnd = nullptr;
        try {
            hwnd = make_window();
            if (claim(hwnd)) {
                PostMessageW(hwnd, SHOW_MESSAGE, 0, 0);
                MSG message;
                while (const BOOL got = GetMessageW(&message, nullptr, 0, 0)) {
                    if (got == -1)
                        raise_last_error("GetMessageW");
                    DispatchMessageW(&message);
                }
                if (failure)
                    std::rethrow_exception(failure);
            }
        } catch (...) {
            log.error("An error occurred in the main loop");
        }
        if (hwnd && IsWindow(hwnd))
            DestroyWindow(hwnd);  // removes the icon
    }

    // Asks the tray thread to end; it may not have made its window yet.
    void request_stop() {
        const std::lock_guard hold(lock);
        stopping = true;
        if (window)
            PostMessageW(window, STOP_MESSAGE, 0, 0);
    }

  private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Icon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(hwnd, message, wparam, lparam);
        // An exception must not unwind through the system's frames: it ends the loop instead,
        // which raises it again.
        try {
            return self->handle(hwnd, message, wparam, lparam);
        } catch (...) {
            self->failure = std::current_exception();
            PostQuitMessage(0);
            return 0;
        }
    }

    HWND make_window() {
        static const ATOM registered = [] {
            WNDCLASSEXW window_class{};
            window_class.cbSize = sizeof window_class;
            window_class.lpfnWndProc = procedure;
            window_class.hInstance = GetModuleHandleW(nullptr);
            window_class.lpszClassName = WINDOW_CLASS;
            const ATOM atom = RegisterClassExW(&window_class);
            if (!atom)
                raise_last_error("RegisterClassExW");
            return atom;
        }();
        // A hidden top-level window rather than a message-only one, which would not receive the
        // shell's "TaskbarCreated" broadcast. It is never shown.
        HWND hwnd = CreateWindowExW(0, MAKEINTATOM(registered), wide(APP).c_str(), WS_OVERLAPPED, 0,
                                    0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), this);
        if (!hwnd)
            raise_last_error("CreateWindowExW");
        // Let the broadcast through also when this process runs with higher rights than the shell.
        ChangeWindowMessageFilterEx(hwnd, taskbar_created, MSGFLT_ALLOW, nullptr);
        return hwnd;
    }

    // Makes `hwnd` the window that stop() reaches; false when a stop came first.
    bool claim(HWND hwnd) {
        const std::lock_guard hold(lock);
        window = hwnd;
        return !stopping;
    }

    LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            case SHOW_MESSAGE:
                show(hwnd);
                return 0;
            case STOP_MESSAGE:
                // The icon goes first: removing it only asks the shell, while the window calls
                // below reach the display driver, which may hang after a failure of its own.
                hide(hwnd);
                EndMenu();  // a menu still open would hold up the end of the loop
                PostQuitMessage(0);
                return 0;
            case NOTIFY_MESSAGE:
                if (LOWORD(lparam) == WM_LBUTTONUP)
                    put(MENU[0].command);
                else if (LOWORD(lparam) == WM_RBUTTONUP)
                    menu_at_pointer(hwnd);
                return 0;
            case WM_DISPLAYCHANGE:
                refresh(hwnd);
                return 0;
            case WM_DESTROY: {
                hide(hwnd);
                const std::lock_guard hold(lock);
                window = nullptr;
                PostQuitMessage(0);
                return 0;
            }
        }
        if (message == taskbar_created) {
            refresh(hwnd);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    NOTIFYICONDATAW notify_data(HWND hwnd) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = hwnd;
        data.uID = ICON_ID;
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.uCallbackMessage = NOTIFY_MESSAGE;
        data.hIcon = hicon.get();
        std::wcsncpy(data.szTip, wide(APP).c_str(), std::size(data.szTip) - 1);
        return data;
    }

    // A shell that refuses the icon (one still starting, or gone) is logged; the icon is added
    // again when the shell says it has started.
    void show(HWND hwnd) {
        if (shown)
            return;
        NOTIFYICONDATAW data = notify_data(hwnd);
        shown = Shell_NotifyIconW(NIM_ADD, &data);
        if (!shown)
            log.error("showing the tray icon failed",
                      std::make_exception_ptr(last_error("Shell_NotifyIconW")));
    }

    void hide(HWND hwnd) {
        if (!shown)
            return;
        NOTIFYICONDATAW data = notify_data(hwnd);
        data.uFlags = 0;  // the window and the id name the icon; its picture is not sent again
        Shell_NotifyIconW(NIM_DELETE, &data);
        shown = false;
    }

    // After the shell restarted or the display changed: the icon drawn anew at the size for the
    // window's DPI, and shown again.
    void refresh(HWND hwnd) {
        hicon = make_icon(image, GetDpiForWindow(hwnd));
        hide(hwnd);
        show(hwnd);
    }

    void menu_at_pointer(HWND hwnd) {
        POINT at{};
        GetCursorPos(&at);
        // Without the foreground the menu would not close when the user clicks elsewhere.
        SetForegroundWindow(hwnd);
        const UINT chosen = TrackPopupMenu(
            menu.get(), TPM_RIGHTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x,
            at.y, 0, hwnd, nullptr);
        // The menu's loop needs a message after it to notice it lost the foreground.
        PostMessageW(hwnd, WM_NULL, 0, 0);
        for (const MenuEntry& entry : MENU)
            if (entry.id != 0 && entry.id == chosen)
                put(entry.command);
    }
};

Tray::Tray() : icon_(std::make_shared<Icon>()) {}

Tray::~Tray() {
    stop();
}

void Tray::start() {
    if (thread_.joinable())
        return;
    std::promise<void> ended;
    ended_ = ended.get_future();
    thread_ = std::thread([icon = icon_, ended = std::move(ended)]() mutable {
        icon->run();
        ended.set_value();
    });
}

bool Tray::stop(std::chrono::milliseconds limit) noexcept {
    if (!thread_.joinable())
        return true;
    try {
        icon_->request_stop();
        if (ended_.wait_for(limit) != std::future_status::ready) {
            thread_.detach();
            return false;
        }
        thread_.join();
    } catch (...) {
    }
    return true;
}

}  // namespace lumivane
