// The floor for form1.exe's start-up: the same window straight on Win32 (a class, a window
// whose client area is 243x109 captioned Form1 in the button face colour, a message loop,
// exit on close), with nothing of the platform in between. Built with
// -DKEEL_FLOOR_APP_USER_MODEL_ID it first sets the process's AppUserModelID as the platform
// does for a program that declares one (shell32 looked up and loaded): what that costs.
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

LRESULT CALLBACK FloorProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
    if (Msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(H, Msg, W, L);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int Show) {
#ifdef KEEL_FLOOR_APP_USER_MODEL_ID
    if (HMODULE Shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        using TSetId = HRESULT(WINAPI*)(PCWSTR);
        auto Set = reinterpret_cast<TSetId>(
            reinterpret_cast<void*>(GetProcAddress(Shell, "SetCurrentProcessExplicitAppUserModelID")));
        if (Set != nullptr) Set(L"dev.keel.Floor");
    }
#endif
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = &FloorProc;
    Class.hInstance = Instance;
    Class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = L"Floor";
    RegisterClassExW(&Class);
    RECT R{0, 0, 243, 109};
    AdjustWindowRectEx(&R, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND Window = CreateWindowExW(0, L"Floor", L"Form1", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  R.right - R.left, R.bottom - R.top, nullptr, nullptr, Instance, nullptr);
    if (Window == nullptr) return 1;
    ShowWindow(Window, Show);
    MSG M;
    while (GetMessageW(&M, nullptr, 0, 0) > 0) {
        TranslateMessage(&M);
        DispatchMessageW(&M);
    }
    return 0;
}
