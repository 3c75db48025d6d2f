// Keeps Wine's desktop for the tests. Wine closes a desktop a second after the last program on it
// ends, and a program that starts in that second may find no desktop and fail to make its first
// window. tools/wine-run keeps one of these running beside the tests' Wine server (see
// LUMIVANE_WINE_KEEPER there); it waits for messages that never come and ends with the server.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // A window that only takes messages ties the program to the desktop and is never seen.
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"Lumivane tests' desktop keeper";
    if (!RegisterClassW(&window_class) ||
        !CreateWindowW(window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                       instance, nullptr))
        return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
