// Inside the Win32 back end: the back end, top-level windows, the canvas and the pure
// helpers (text conversion, window styles, icon choice) the tests check directly.
// Only this folder and its tests include this header (and with it windows.h).
#pragma once

// The platform's headers come first: windows.h defines macros for many ordinary names.
#include <keel/backend/Backend.h>
#include <keel/objects/Exceptions.h>

// W functions only: UTF-16 at the API boundary (IDC_ARROW and the like follow this too).
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace keel::win32 {

// --- Pure helpers -------------------------------------------------------------------------

// UTF-8 inside, UTF-16 at the API boundary. Invalid input becomes U+FFFD.
std::wstring Widen(std::string_view Text);
std::string Narrow(std::wstring_view Text);

// Joins the UTF-16 units WM_CHAR delivers one at a time: returns the character in UTF-8 once
// it is complete (a surrogate pair takes two messages); a lone surrogate becomes U+FFFD.
class TUtf16Joiner {
public:
    std::string Add(wchar_t Unit);

private:
    wchar_t FHigh = 0;
};

// Window style and extended style for a border, its icons and the taskbar button.
struct TWindowStyle {
    DWORD Style = 0, ExStyle = 0;
};
TWindowStyle StyleFor(TNativeBorder Border, bool SystemMenu, bool MinimizeBox, bool MaximizeBox, bool TaskbarButton);

// The image of Icons that suits a Size x Size icon best: that size exactly, else the smallest
// larger one, else the largest. Nil when there is none.
const TArgbImage* IconImageFor(std::span<const TArgbImage> Icons, int Size);

// The session ends (WM_ENDSESSION confirming it): Windows ends the process once the window
// procedure returns, so the program's orderly exit runs here, as when main returns (the
// application's exit sequence frees the forms), and the process ends with 0.
[[noreturn]] void EndSession() noexcept;
// The two messages of a session's end, for every top-level window of the back end: true when
// Msg was one of them (Result is the answer).
bool SessionMessage(UINT Msg, WPARAM W, LRESULT& Result) noexcept;

// 0xRRGGBB <-> COLORREF (0x00BBGGRR).
constexpr COLORREF ToColorRef(std::uint32_t Rgb) noexcept {
    return RGB((Rgb >> 16) & 0xFF, (Rgb >> 8) & 0xFF, Rgb & 0xFF);
}
constexpr std::uint32_t FromColorRef(COLORREF C) noexcept {
    return (static_cast<std::uint32_t>(GetRValue(C)) << 16) | (static_cast<std::uint32_t>(GetGValue(C)) << 8) |
           GetBValue(C);
}

// --- The functions newer systems have (looked up once; older ones get a fallback) ---------

struct TDpiFunctions {
    UINT(WINAPI* GetDpiForWindow)(HWND) = nullptr;
    UINT(WINAPI* GetDpiForSystem)() = nullptr;
    BOOL(WINAPI* AdjustWindowRectExForDpi)(LPRECT, DWORD, BOOL, DWORD, UINT) = nullptr;
    int(WINAPI* GetSystemMetricsForDpi)(int, UINT) = nullptr;
    BOOL(WINAPI* SetProcessDpiAwarenessContext)(HANDLE) = nullptr;
    BOOL(WINAPI* SetProcessDPIAware)() = nullptr;
};
const TDpiFunctions& Dpi();
// The window's resolution: GetDpiForWindow, else the screen's LOGPIXELSY.
int WindowDpi(HWND Window);
// The window size that has a client area of Width x Height with this style at Dpi.
SIZE WindowSizeFor(const TWindowStyle& Style, int Width, int Height, int DpiValue);
int SystemMetric(int Index, int DpiValue);

// --- The back end and its windows ------------------------------------------------------------

class TWin32Window;
class TWin32Backend;

// Accessibility (Win32Accessible.cpp): the back end announces the accessible tree's changes
// while it is there; a window answers WM_GETOBJECT for its client area with AccessibleObjectFor
// (0: the system's answer) and runs what a reader asked for (WM_KEEL_ACCESSIBLE, posted with
// the object's id and the request) with RunAccessibleRequest.
enum class AccessibleRequest : LPARAM { Action, Focus };
constexpr UINT WM_KEEL_ACCESSIBLE = WM_APP + 16;
void StartAccessibility(TWin32Backend& Backend) noexcept;
void StopAccessibility() noexcept;
LRESULT AccessibleObjectFor(HWND Window, WPARAM W, LPARAM L) noexcept;
void RunAccessibleRequest(WPARAM W, LPARAM L) noexcept;

class TWin32Backend final : public INativeBackend {
public:
    TWin32Backend();
    ~TWin32Backend() override;

    std::string_view Name() const override { return "win32"; }
    std::unique_ptr<INativeWindow> OpenWindow(const TNativeWindowDesc& Desc, INativeWindowEvents& Events) override;
    void SetApplicationTitle(std::string_view Title) override;
    void SetApplicationTaskbarButton(bool TaskbarButton) override;
    void ProcessMessages(bool Wait) override;
    int PixelsPerInch() const override { return FDpi; }
    int ScreenWidth() const override;
    int ScreenHeight() const override;
    // On a memory device context of the screen's, made on first use.
    int TextWidth(std::string_view Text, const TNativeFont& Font) override;
    int TextHeight(std::string_view Text, const TNativeFont& Font) override;
    std::vector<int> TextOffsets(std::string_view Text, const TNativeFont& Font) override;
    TNativeFrame FrameSize(TNativeBorder Border) const override;
    std::optional<std::uint32_t> SystemColor(int Index) const override;
    void ShowMessageBox(std::string_view Title, std::string_view Text) override;
    void Beep() override;
    // Windows are the process's own: destroying them as it ends costs nothing to spare.
    void ProcessEnding() noexcept override {}
    // WM_TIMER on the application's window, so that timers run in every message loop (a
    // message box's too).
    std::uint32_t StartTimer(std::chrono::milliseconds Interval, std::function<void()> OnTimer) override;
    void StopTimer(std::uint32_t Id) noexcept override;
    // CF_UNICODETEXT, line ends as the clipboard has them.
    void SetClipboardText(std::string_view Text) override;
    // Windows' clipboard answers at once.
    void RequestClipboardText(TClipboardTextHandler OnText) override { OnText(ClipboardText()); }
    std::optional<std::string> ClipboardText();

    HINSTANCE Instance() const { return FInstance; }
    // The application's hidden window, owner of the forms without a taskbar button of their own.
    HWND ApplicationWindow();
    HFONT FontFor(const TNativeFont& Font);
    HCURSOR CursorFor(TNativeCursor Shape);
    void Register(TWin32Window* W);
    void Unregister(TWin32Window* W) noexcept;
    // Shows or hides the application window as the taskbar setting and the shown forms ask.
    void UpdateApplicationWindow();
    // The launcher's show state for the program's first shown window: true (once) with the
    // ShowWindow command to use instead of the form's own when there is one.
    bool TakeStartupShow(int& Command);
    // The accessible object of this back end's window Window, and the window of Root; nil when none.
    const TAccessible* AccessibleRoot(HWND Window) const noexcept;
    HWND AccessibleWindow(const TAccessible& Root) const noexcept;

private:
    static LRESULT CALLBACK ApplicationProc(HWND H, UINT Msg, WPARAM W, LPARAM L);
    void Dispatch(MSG& M);

    HINSTANCE FInstance = nullptr;
    int FDpi = 96;
    HWND FAppWindow = nullptr;
    bool FAppVisible = false;
    bool FAppTaskbar = false;
    std::wstring FAppTitle;
    bool FStartupShowPending = true;
    WORD FStartupShow = SW_SHOWDEFAULT;
    bool FStartupShowGiven = false;
    std::vector<TWin32Window*> FWindows;  // creation order: the first is the main window
    std::map<std::tuple<std::string, int, bool, bool, bool, bool>, HFONT> FFonts;
    std::map<TNativeCursor, HCURSOR> FCursors;
    HDC FMeasureDc = nullptr;
    std::map<std::uint32_t, std::function<void()>> FTimers;
    std::uint32_t FNextTimer = 0;
};

class TWin32Window final : public INativeWindow {
public:
    TWin32Window(TWin32Backend& Backend, const TNativeWindowDesc& Desc, INativeWindowEvents& Events);
    ~TWin32Window() override;

    void Show() override;
    void Hide() override;
    void SetCaption(std::string_view Caption) override;
    void SetBounds(int Left, int Top, int ClientWidth, int ClientHeight, bool UsePosition) override;
    void SetBackground(std::uint32_t Color) override;
    void SetBorder(TNativeBorder Border, bool SystemMenu, bool MinimizeBox, bool MaximizeBox) override;
    void SetState(TNativeState State) override;
    void SetEnabled(bool Enabled) override;
    void SetCursor(TNativeCursor Cursor) override;
    void SetIcons(std::span<const TArgbImage> Icons) override;
    void SetTaskbarButton(bool TaskbarButton) override;
    void Invalidate() override;
    void BringToFront() override;
    std::uint64_t Handle() const override { return reinterpret_cast<std::uintptr_t>(FHandle); }
    // The system's input methods compose only for a control that takes text (and not for a
    // password box), their composition and candidate windows at its caret.
    void SetTextInput(const TNativeTextInput& Input) override;
    // The system's BUTTON, EDIT and STATIC controls (Win32Controls.cpp), as child windows.
    std::unique_ptr<INativeControl> CreateControl(const TNativeControlDesc& Desc, INativeControlEvents& Events) override;

    HWND Hwnd() const { return FHandle; }
    TWin32Backend& Owner() const { return FBackend; }
    // Controls are on it: the dialog manager moves the focus between them and presses them.
    bool HostsControls() const { return FControlCount > 0; }
    // The hosted controls' part of the window procedure (their notifications and colours, the
    // focus going back to the control that had it): true when Msg was theirs, with its answer.
    bool ControlMessage(UINT Msg, WPARAM W, LPARAM L, LRESULT& Result);
    // A hosted control is made, takes the focus, goes.
    WORD ControlAdded() {
        ++FControlCount;
        return FNextControlId++;
    }
    void ControlFocused(HWND Child) { FFocusChild = Child; }
    void ControlRemoved(HWND Child) {
        --FControlCount;
        if (FFocusChild == Child) FFocusChild = nullptr;
    }
    std::uint32_t Background() const { return FBackground; }
    // A brush of the window's colour, behind the hosted controls.
    HBRUSH ControlBrush();
    bool Shown() const { return FShown; }
    INativeWindowEvents& Events() const { return FEvents; }
    // The window procedure's work for this window; may destroy the window (then returns
    // without touching it again).
    LRESULT Handle(UINT Msg, WPARAM W, LPARAM L);
    static LRESULT CALLBACK WindowProc(HWND H, UINT Msg, WPARAM W, LPARAM L);

private:
    TWindowStyle Style() const;
    void ApplyStyle();
    void ApplyClientSize(int ClientWidth, int ClientHeight, const POINT* Position);
    void ReportSize(WPARAM Kind, int Width, int Height);
    void Paint();
    TNativeShift ShiftOf(WPARAM Keys) const;
    // Puts the input method's composition and candidates at the caret.
    void PlaceComposition();
    // WM_IME_COMPOSITION: the result typed as one KeyPress; the rest is the system's.
    LRESULT Composition(WPARAM W, LPARAM L);

    TWin32Backend& FBackend;
    INativeWindowEvents& FEvents;
    HWND FHandle = nullptr;
    TNativeBorder FBorder;
    bool FSystemMenu, FMinimizeBox, FMaximizeBox, FTaskbar;
    TNativeState FState;
    TNativeState FReportedState = TNativeState::Normal;
    std::uint32_t FBackground;
    TNativeCursor FCursor;
    int FDpi;
    int FMinWidth, FMinHeight, FMaxWidth, FMaxHeight;  // client limits; 0: none
    int FReportedWidth, FReportedHeight;  // the client size the form knows
    int FReportedLeft = 0, FReportedTop = 0;
    bool FMoveReported = false;
    bool FShown = false;
    HICON FBigIcon = nullptr, FSmallIcon = nullptr;
    TUtf16Joiner FChars;
    TNativeTextInput FTextInput;
    bool FImeDetached = false;  // the window's input context is taken away (no text control)
    int FControlCount = 0;
    WORD FNextControlId = 100;    // above the dialog manager's IDOK and IDCANCEL
    HWND FFocusChild = nullptr;   // the hosted control that has (or last had) the focus
    HBRUSH FBackgroundBrush = nullptr;  // behind the hosted controls' text, FBackground
    std::uint32_t FBrushColor = 0;
};

// Draws on a window's device context during WM_PAINT.
class TWin32Canvas final : public INativeCanvas {
public:
    TWin32Canvas(HDC Dc, TWin32Backend& Backend) : FDc(Dc), FBackend(Backend) {}
    void FillRect(int Left, int Top, int Right, int Bottom, std::uint32_t Color) override;
    void DrawString(int X, int Y, std::string_view Text, const TNativeFont& Font) override;
    int TextWidth(std::string_view Text, const TNativeFont& Font) override;
    int TextHeight(std::string_view Text, const TNativeFont& Font) override;
    std::vector<int> TextOffsets(std::string_view Text, const TNativeFont& Font) override;
    // The device context's state saved and its clip intersected; restored on pop.
    void PushClip(int Left, int Top, int Right, int Bottom) override;
    void PopClip() override;

private:
    HDC FDc;
    TWin32Backend& FBackend;
};

// The size of Text drawn in Font on Dc; an empty text is as high as a space.
SIZE TextExtent(HDC Dc, HFONT Font, std::string_view Text);
// Text's character offsets in Font on Dc, as INativeCanvas::TextOffsets gives them.
std::vector<int> CharacterOffsets(HDC Dc, HFONT Font, std::string_view Text);

// An icon made from an ARGB image (CreateIconIndirect); nil when it cannot be made.
HICON IconFromImage(const TArgbImage& Image);

}  // namespace keel::win32
