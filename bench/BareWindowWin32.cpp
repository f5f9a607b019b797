// The yardstick of the start-up benchmark under wine: the least a Win32 program shows, one
// window holding one label. It reports its first paint as the program does
// (bench/wine-startup.sh).
#include <windows.h>

#include "platform/win32/Native.h"

namespace {

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    static bool painted = false;
    if (message == WM_PAINT && !painted) {
        painted = true;
        const LRESULT done = DefWindowProcW(window, message, w, l);
        platform::win32::PrintStartup();
        PostQuitMessage(0);
        return done;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, w, l);
}

}  // namespace

int main() {
    WNDCLASSW bare{};
    bare.lpfnWndProc = Procedure;
    bare.hInstance = GetModuleHandleW(nullptr);
    bare.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    bare.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    bare.lpszClassName = L"HT527xBare";
    RegisterClassW(&bare);
    HWND window = CreateWindowExW(0, L"HT527xBare", L"HT-52-7x", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 200, 80, nullptr, nullptr, bare.hInstance, nullptr);
    CreateWindowExW(0, L"STATIC", L"HT-52-7x", WS_CHILD | WS_VISIBLE, 10, 10, 150, 20, window, nullptr,
                    bare.hInstance, nullptr);
    ShowWindow(window, SW_SHOW);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
