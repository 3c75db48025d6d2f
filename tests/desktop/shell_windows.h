// Test windows standing in for the shell's desktop windows, which Wine does not have: windows of
// the classes "Progman", "WorkerW" and "SHELLDLL_DefView" (or any other) made by the test process
// itself and destroyed with the fixture, last made first; and where top-level windows stand in the
// z-order.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace lumivane::testing {

class ShellWindows {
  public:
    ShellWindows() = default;
    ShellWindows(const ShellWindows&) = delete;
    ShellWindows& operator=(const ShellWindows&) = delete;
    ~ShellWindows() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            DestroyWindow(*it);
    }

    // A new top-level window of class `cls`, placed on top of the z-order, hidden unless `style`
    // says WS_VISIBLE.
    HWND top(const wchar_t* cls, DWORD style = WS_POPUP, int w = 100, int h = 100) {
        return make(cls, style, nullptr, w, h);
    }

    // A new child window of class `cls` inside `parent`.
    HWND child(HWND parent, const wchar_t* cls) { return make(cls, WS_CHILD, parent, 10, 10); }

  private:
    HWND make(const wchar_t* cls, DWORD style, HWND parent, int w, int h) {
        register_class(cls);
        HWND hwnd = CreateWindowExW(0, cls, L"", style, 0, 0, w, h, parent, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        if (hwnd)
            made_.push_back(hwnd);
        return hwnd;
    }

    static void register_class(const wchar_t* cls) {
        static std::set<std::wstring> registered;
        if (!registered.insert(cls).second)
            return;
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = cls;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        RegisterClassW(&wc);
    }

    std::vector<HWND> made_;
};

// Whether `upper` is above `lower` in the z-order of top-level windows.
inline bool above(HWND upper, HWND lower) {
    for (HWND hwnd = GetWindow(upper, GW_HWNDNEXT); hwnd; hwnd = GetWindow(hwnd, GW_HWNDNEXT))
        if (hwnd == lower)
            return true;
    return false;
}

}  // namespace lumivane::testing
