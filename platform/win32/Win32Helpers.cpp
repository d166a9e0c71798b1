// Pure helpers of the Win32 back end and the functions that newer systems have.
#include <keel/win32/Win32Internal.h>

#include <algorithm>

namespace keel::win32 {

// Converts text between UTF-8 and UTF-16, turns border settings into window styles, picks icon
// images and answers questions about resolution. Widen and Narrow measure first and convert
// second; TUtf16Joiner builds on Narrow and keeps a pending unit between calls. The resolution
// functions share the table from Dpi, filled once, and fall back to older calls where an entry is
// null.
std::wstring Widen(std::string_view Text) {
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (Text.empty()) return {};
    int Size = static_cast<int>(Text.size());
    int Length = MultiByteToWideChar(CP_UTF8, 0, Text.data(), Size, nullptr, 0);
    std::wstring Result(static_cast<std::size_t>(Length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Text.data(), Size, Result.data(), Length);
    return Result;
}

std::string Narrow(std::wstring_view Text) {
    if (Text.empty()) return {};
    int Size = static_cast<int>(Text.size());
    // The size is given, so no terminator is counted or written and embedded zeros survive. One
    // unit for "é" gives a Length of 2 bytes.
    int Length = WideCharToMultiByte(CP_UTF8, 0, Text.data(), Size, nullptr, 0, nullptr, nullptr);
    std::string Result(static_cast<std::size_t>(Length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), Size, Result.data(), Length, nullptr, nullptr);
    return Result;
}

// An empty result means a high surrogate is held for the next call. 0xD83D gives "", then 0xDE00
// gives U+1F600 as four bytes; 0xD83D followed by "a" gives U+FFFD and "a".
std::string TUtf16Joiner::Add(wchar_t Unit) {
    constexpr wchar_t Replacement = 0xFFFD;
    std::string Text;
    if (Unit >= 0xD800 && Unit <= 0xDBFF) {  // a high surrogate: wait for its partner
        // Two high surrogates in a row: the first is given up as U+FFFD and the second waits in
        // its place.
        if (FHigh != 0) Text = Narrow(std::wstring_view(&Replacement, 1));
        FHigh = Unit;
        return Text;
    }
    if (Unit >= 0xDC00 && Unit <= 0xDFFF) {
        if (FHigh == 0) return Narrow(std::wstring_view(&Replacement, 1));
        // Both halves must be converted in one call, as either alone is invalid UTF-16.
        const wchar_t Pair[2] = {FHigh, Unit};
        FHigh = 0;
        return Narrow(std::wstring_view(Pair, 2));
    }
    if (FHigh != 0) {
        Text = Narrow(std::wstring_view(&Replacement, 1));
        FHigh = 0;
    }
    return Text + Narrow(std::wstring_view(&Unit, 1));
}

TWindowStyle StyleFor(TNativeBorder Border, bool SystemMenu, bool MinimizeBox, bool MaximizeBox, bool TaskbarButton) {
    TWindowStyle S;
    S.Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    // The minimize and maximize boxes need WS_SYSMENU, so without SystemMenu all three stay off
    // whatever the other flags say.
    DWORD Boxes = (SystemMenu ? WS_SYSMENU : 0) | (SystemMenu && MinimizeBox ? WS_MINIMIZEBOX : 0) |
                  (SystemMenu && MaximizeBox ? WS_MAXIMIZEBOX : 0);
    switch (Border) {
        case TNativeBorder::None: S.Style |= WS_POPUP; break;
        case TNativeBorder::Single: S.Style |= WS_OVERLAPPED | WS_CAPTION | Boxes; break;
        case TNativeBorder::Sizeable: S.Style |= WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME | Boxes; break;
        case TNativeBorder::Dialog:
            S.Style |= WS_OVERLAPPED | WS_CAPTION | (SystemMenu ? WS_SYSMENU : 0);
            S.ExStyle |= WS_EX_DLGMODALFRAME;
            break;
        case TNativeBorder::ToolWindow:
            S.Style |= WS_OVERLAPPED | WS_CAPTION | (SystemMenu ? WS_SYSMENU : 0);
            S.ExStyle |= WS_EX_TOOLWINDOW;
            break;
        case TNativeBorder::SizeToolWin:
            S.Style |= WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME | (SystemMenu ? WS_SYSMENU : 0);
            S.ExStyle |= WS_EX_TOOLWINDOW;
            break;
    }
    if (TaskbarButton) S.ExStyle |= WS_EX_APPWINDOW;
    return S;
}

// With widths 16, 32 and 48, a Size of 32 returns at once, 24 gives 32 and 64 gives 48. The result
// points into Icons and lives no longer than its images.
const TArgbImage* IconImageFor(std::span<const TArgbImage> Icons, int Size) {
    const TArgbImage* Larger = nullptr;
    const TArgbImage* Largest = nullptr;
    for (const TArgbImage& I : Icons) {
        // Images whose pixel count does not match their dimensions are skipped. The cast makes the
        // product a size_t, so it is not computed in int.
        if (I.Width <= 0 || I.Height <= 0 || I.Pixels.size() != static_cast<std::size_t>(I.Width) * I.Height) continue;
        if (I.Width == Size) return &I;
        if (I.Width > Size && (Larger == nullptr || I.Width < Larger->Width)) Larger = &I;
        if (Largest == nullptr || I.Width > Largest->Width) Largest = &I;
    }
    return Larger != nullptr ? Larger : Largest;
}

const TDpiFunctions& Dpi() {
    static const TDpiFunctions Functions = [] {
        TDpiFunctions F;
        HMODULE User = GetModuleHandleW(L"user32.dll");
        if (User == nullptr) return F;
        // Takes the type to cast to from the member itself, so the signatures in TDpiFunctions
        // must match the system's. A name the system lacks leaves null, which callers must test.
        auto Load = [User](auto& Pointer, const char* Name) {
            Pointer = reinterpret_cast<std::remove_reference_t<decltype(Pointer)>>(
                reinterpret_cast<void*>(GetProcAddress(User, Name)));
        };
        Load(F.GetDpiForWindow, "GetDpiForWindow");
        Load(F.GetDpiForSystem, "GetDpiForSystem");
        Load(F.AdjustWindowRectExForDpi, "AdjustWindowRectExForDpi");
        Load(F.GetSystemMetricsForDpi, "GetSystemMetricsForDpi");
        Load(F.SetProcessDpiAwarenessContext, "SetProcessDpiAwarenessContext");
        Load(F.SetProcessDPIAware, "SetProcessDPIAware");
        return F;
    }();
    return Functions;
}

int WindowDpi(HWND Window) {
    if (Dpi().GetDpiForWindow != nullptr) {
        // 0 means the call failed; the device context is then asked, and 96 is the last resort.
        if (UINT Value = Dpi().GetDpiForWindow(Window); Value != 0) return static_cast<int>(Value);
    }
    HDC Dc = GetDC(Window);
    int Value = Dc != nullptr ? GetDeviceCaps(Dc, LOGPIXELSY) : 96;
    if (Dc != nullptr) ReleaseDC(Window, Dc);
    return Value > 0 ? Value : 96;
}

SIZE WindowSizeFor(const TWindowStyle& Style, int Width, int Height, int DpiValue) {
    RECT R{0, 0, Width, Height};
    if (Dpi().AdjustWindowRectExForDpi != nullptr)
        Dpi().AdjustWindowRectExForDpi(&R, Style.Style, FALSE, Style.ExStyle, static_cast<UINT>(DpiValue));
    else
        AdjustWindowRectEx(&R, Style.Style, FALSE, Style.ExStyle);
    // The adjusted rectangle starts at negative coordinates, hence the differences: a 300 x 200
    // client with 8 pixels of frame and 31 on top becomes (-8, -31, 308, 208), so 316 x 239.
    return {R.right - R.left, R.bottom - R.top};
}

int SystemMetric(int Index, int DpiValue) {
    if (Dpi().GetSystemMetricsForDpi != nullptr) return Dpi().GetSystemMetricsForDpi(Index, static_cast<UINT>(DpiValue));
    // DpiValue has no effect on this path.
    return GetSystemMetrics(Index);
}

}  // namespace keel::win32
