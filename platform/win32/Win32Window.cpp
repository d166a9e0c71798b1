// Top-level windows on Win32, their window procedure, icons and the canvas.
#include <keel/win32/Win32Internal.h>  // first: see there

#include <imm.h>
#include <windowsx.h>

#include <cstring>

namespace keel::win32 {

namespace {

// The constructor posts this to its own window with the monitor's resolution in wParam, and Handle
// passes it on as NativeDpiChanged. Numbers from WM_APP up are reserved for applications, so it
// cannot collide with a system message.
constexpr UINT WM_KEEL_DPI = WM_APP + 1;  // the window's resolution differs from the system's

// Key messages carry no modifier flags, so all three are read from GetKeyState, whose high bit
// (0x8000) means "down". It gives the state as of the message being handled, not that of the
// moment. The mouse fields keep their defaults.
TNativeShift KeyboardShift() {
    TNativeShift S;
    S.Shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    S.Ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    S.Alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
    return S;
}

}  // namespace

// Returns an icon the caller owns and must free with DestroyIcon, or null when a bitmap or the
// icon cannot be made. Pixels must hold Width * Height values: the copy takes its length from the
// vector, the section its size from the header.
HICON IconFromImage(const TArgbImage& Image) {
    BITMAPV5HEADER Header{};
    Header.bV5Size = sizeof Header;
    Header.bV5Width = Image.Width;
    Header.bV5Height = -Image.Height;  // top row first, as the image has it
    Header.bV5Planes = 1;
    Header.bV5BitCount = 32;
    Header.bV5Compression = BI_BITFIELDS;
    Header.bV5RedMask = 0x00FF0000;
    Header.bV5GreenMask = 0x0000FF00;
    Header.bV5BlueMask = 0x000000FF;
    Header.bV5AlphaMask = 0xFF000000;
    void* Bits = nullptr;
    HDC Screen = GetDC(nullptr);
    HBITMAP Color = CreateDIBSection(Screen, reinterpret_cast<BITMAPINFO*>(&Header), DIB_RGB_COLORS, &Bits, nullptr, 0);
    ReleaseDC(nullptr, Screen);
    if (Color == nullptr) return nullptr;
    // 0xAARRGGBB in memory is B, G, R, A: the section's layout.
    std::memcpy(Bits, Image.Pixels.data(), Image.Pixels.size() * sizeof(std::uint32_t));
    // The alpha channel decides; the mask only has to exist.
    std::vector<std::uint8_t> MaskBits(static_cast<std::size_t>((Image.Width + 15) / 16 * 2) * Image.Height, 0);
    // Mask rows are padded to 16 bits: a width of 20 gives (20 + 15) / 16 * 2 = 4 bytes a row.
    HBITMAP Mask = CreateBitmap(Image.Width, Image.Height, 1, 1, MaskBits.data());
    ICONINFO Info{};
    Info.fIcon = TRUE;
    Info.hbmMask = Mask;
    Info.hbmColor = Color;
    HICON Icon = Mask != nullptr ? CreateIconIndirect(&Info) : nullptr;
    // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it
    // succeeded.
    DeleteObject(Color);
    if (Mask != nullptr) DeleteObject(Mask);
    return Icon;
}

// --- The window -------------------------------------------------------------------------------------

TWin32Window::TWin32Window(TWin32Backend& Backend, const TNativeWindowDesc& Desc, INativeWindowEvents& Events)
    : FBackend(Backend),
      FEvents(Events),
      FBorder(Desc.Border),
      FSystemMenu(Desc.SystemMenu),
      FMinimizeBox(Desc.MinimizeBox),
      FMaximizeBox(Desc.MaximizeBox),
      FTaskbar(Desc.TaskbarButton),
      FState(Desc.State),
      FBackground(Desc.Background),
      FCursor(Desc.Cursor),
      FDpi(Backend.PixelsPerInch()),
      FMinWidth(Desc.MinWidth),
      FMinHeight(Desc.MinHeight),
      FMaxWidth(Desc.MaxWidth),
      FMaxHeight(Desc.MaxHeight),
      FReportedWidth(Desc.ClientWidth),
      FReportedHeight(Desc.ClientHeight) {
    // Style() reads the border fields initialised above. The description gives a client size while
    // CreateWindowExW wants the outer one, so the style has to be known first.
    TWindowStyle S = Style();
    SIZE Outer = WindowSizeFor(S, Desc.ClientWidth, Desc.ClientHeight, FDpi);
    // Forms without a taskbar button of their own are owned by the application window.
    HWND Owner = FTaskbar ? nullptr : Backend.ApplicationWindow();
    std::wstring Caption = Widen(Desc.Caption);
    // The last argument carries this object to WM_NCCREATE, where WindowProc stores it. Messages
    // sent before CreateWindowExW returns therefore already reach Handle, with FHandle set.
    FHandle = CreateWindowExW(S.ExStyle, L"KeelForm", Caption.c_str(), S.Style,
                              Desc.UsePosition ? Desc.Left : CW_USEDEFAULT, Desc.UsePosition ? Desc.Top : CW_USEDEFAULT,
                              Outer.cx, Outer.cy, Owner, nullptr, Backend.Instance(), this);
    if (FHandle == nullptr) {
        // Read at once, before building the message can make another system call that overwrites
        // it.
        DWORD Error = GetLastError();
        throw EWindowSystemError(
            Format("Cannot create the window \"%s\" (error %d)", {Desc.Caption, std::to_string(Error)}));
    }
    // Registered only once the window exists: the destructor does not run after a throw above, so
    // nothing would unregister it.
    Backend.Register(this);
    if (!Desc.Enabled) EnableWindow(FHandle, FALSE);
    if (!Desc.Icons.empty()) SetIcons(Desc.Icons);
    // Per-monitor resolution: a window placed on a monitor other than the system's tells the
    // form once the form has it (the message comes through the loop).
    if (int Actual = WindowDpi(FHandle); Actual != FDpi) PostMessageW(FHandle, WM_KEEL_DPI, static_cast<WPARAM>(Actual), 0);
}

TWin32Window::~TWin32Window() {
    FBackend.Unregister(this);
    // No callbacks into a window that is going away.
    SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
    // DestroyWindow sends its last messages before it returns. With the user data cleared,
    // WindowProc gives them to DefWindowProcW instead of this half-destroyed object.
    DestroyWindow(FHandle);
    if (FBackgroundBrush != nullptr) DeleteObject(FBackgroundBrush);
    // WM_SETICON does not hand over ownership, so the icons are freed here, after the window that
    // showed them is gone.
    if (FBigIcon != nullptr) DestroyIcon(FBigIcon);
    if (FSmallIcon != nullptr) DestroyIcon(FSmallIcon);
}

// Computed afresh from the fields on each call, so a setter must store its new values before
// anything that sizes or restyles the window.
TWindowStyle TWin32Window::Style() const {
    return StyleFor(FBorder, FSystemMenu, FMinimizeBox, FMaximizeBox, FTaskbar);
}

// Applies the state that SetState may have recorded while the window was hidden. The launcher's
// command replaces only SW_SHOWNORMAL; a form that asks to be minimised or maximised keeps its
// own.
void TWin32Window::Show() {
    int Command = FState == TNativeState::Minimized   ? SW_SHOWMINNOACTIVE
                  : FState == TNativeState::Maximized ? SW_SHOWMAXIMIZED
                                                      : SW_SHOWNORMAL;
    // The launcher's show state (a shortcut set to "minimised") applies to the first window the
    // program shows, when that window asks for nothing else.
    if (int Launcher = 0; FBackend.TakeStartupShow(Launcher) && FState == TNativeState::Normal) Command = Launcher;
    // Set before ShowWindow, which sends messages synchronously: a handler that calls SetState
    // from one of them must act on the window, not just record the state.
    FShown = true;
    ShowWindow(FHandle, Command);
    FBackend.UpdateApplicationWindow();
}

void TWin32Window::Hide() {
    // From here SetState only records the state, and the next Show applies it.
    FShown = false;
    ShowWindow(FHandle, SW_HIDE);
    FBackend.UpdateApplicationWindow();
}

void TWin32Window::SetCaption(std::string_view Caption) { SetWindowTextW(FHandle, Widen(Caption).c_str()); }

// Takes a client size and sets the outer size that yields it with the current style and
// resolution. With a null Position the zeros passed as coordinates are ignored because of
// SWP_NOMOVE.
void TWin32Window::ApplyClientSize(int ClientWidth, int ClientHeight, const POINT* Position) {
    SIZE Outer = WindowSizeFor(Style(), ClientWidth, ClientHeight, FDpi);
    UINT Flags = SWP_NOZORDER | SWP_NOACTIVATE | (Position == nullptr ? SWP_NOMOVE : 0u);
    SetWindowPos(FHandle, nullptr, Position ? Position->x : 0, Position ? Position->y : 0, Outer.cx, Outer.cy, Flags);
}

// Left and Top are the outer corner of the frame, while the size is that of the client area.
// WM_MOVE reports the same corner back.
void TWin32Window::SetBounds(int Left, int Top, int ClientWidth, int ClientHeight, bool UsePosition) {
    POINT Position{Left, Top};
    ApplyClientSize(ClientWidth, ClientHeight, UsePosition ? &Position : nullptr);
}

void TWin32Window::SetBackground(std::uint32_t Color) {
    FBackground = Color;
    InvalidateRect(FHandle, nullptr, TRUE);
}

// Changes the frame around a client area that keeps its size. The client size is read first,
// because a new frame inside the same outer rectangle would change it.
void TWin32Window::ApplyStyle() {
    RECT Client{};
    GetClientRect(FHandle, &Client);
    TWindowStyle S = Style();
    // Keep the bits that are state, not border.
    LONG_PTR Old = GetWindowLongPtrW(FHandle, GWL_STYLE);
    LONG_PTR Keep = Old & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED);
    SetWindowLongPtrW(FHandle, GWL_STYLE, static_cast<LONG_PTR>(S.Style) | Keep);
    SetWindowLongPtrW(FHandle, GWL_EXSTYLE, static_cast<LONG_PTR>(S.ExStyle));
    // Windows caches the frame's metrics; SWP_FRAMECHANGED makes it recompute them, without which
    // the new style bits would not take effect.
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // A minimised or maximised window gets its size from that state, so the old client size is not
    // imposed on it.
    if (!IsIconic(FHandle) && !IsZoomed(FHandle)) ApplyClientSize(Client.right, Client.bottom, nullptr);
}

void TWin32Window::SetBorder(TNativeBorder Border, bool SystemMenu, bool MinimizeBox, bool MaximizeBox) {
    if (Border == FBorder && SystemMenu == FSystemMenu && MinimizeBox == FMinimizeBox && MaximizeBox == FMaximizeBox)
        return;
    // All four fields are stored before ApplyStyle, which derives the new style from them.
    FBorder = Border;
    FSystemMenu = SystemMenu;
    FMinimizeBox = MinimizeBox;
    FMaximizeBox = MaximizeBox;
    ApplyStyle();
}

// On a visible window ShowWindow leads to WM_SIZE, and ReportSize then tells the form about the
// change.
void TWin32Window::SetState(TNativeState State) {
    FState = State;
    if (!FShown) return;  // applied when shown
    ShowWindow(FHandle, State == TNativeState::Minimized   ? SW_MINIMIZE
                        : State == TNativeState::Maximized ? SW_MAXIMIZE
                                                           : SW_RESTORE);
}

void TWin32Window::SetEnabled(bool Enabled) { EnableWindow(FHandle, Enabled ? TRUE : FALSE); }

// WM_SETCURSOR uses the stored cursor at the next mouse movement. When the pointer already rests
// on this window the new shape is set at once; over a child control or another window it is left
// alone.
void TWin32Window::SetCursor(TNativeCursor Cursor) {
    FCursor = Cursor;
    POINT P{};
    if (GetCursorPos(&P) && WindowFromPoint(P) == FHandle) ::SetCursor(FBackend.CursorFor(FCursor));
}

void TWin32Window::SetIcons(std::span<const TArgbImage> Icons) {
    HICON Big = nullptr, Small = nullptr;
    // Each size is looked up at the window's own resolution. When no image is found the handle
    // stays null.
    if (const TArgbImage* I = IconImageFor(Icons, SystemMetric(SM_CXICON, FDpi))) Big = IconFromImage(*I);
    if (const TArgbImage* I = IconImageFor(Icons, SystemMetric(SM_CXSMICON, FDpi))) Small = IconFromImage(*I);
    // Nil sets go back to the class's icon (the program's MAINICON).
    SendMessageW(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Big));
    SendMessageW(FHandle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(Small));
    // The old icons are destroyed only after the window has been given the new ones, so it never
    // refers to a dead handle.
    if (FBigIcon != nullptr) DestroyIcon(FBigIcon);
    if (FSmallIcon != nullptr) DestroyIcon(FSmallIcon);
    FBigIcon = Big;
    FSmallIcon = Small;
}

void TWin32Window::SetTaskbarButton(bool TaskbarButton) {
    if (TaskbarButton == FTaskbar) return;
    FTaskbar = TaskbarButton;
    // The taskbar looks at owner and style when a window is shown: hide, change, show again.
    bool Visible = IsWindowVisible(FHandle) != FALSE;
    // FShown is left as it was, since this hiding is temporary, but WM_SHOWWINDOW still reports
    // both steps to the form.
    if (Visible) ShowWindow(FHandle, SW_HIDE);
    // For a top-level window this index sets the owner, despite its name.
    SetWindowLongPtrW(FHandle, GWLP_HWNDPARENT,
                      reinterpret_cast<LONG_PTR>(TaskbarButton ? nullptr : FBackend.ApplicationWindow()));
    LONG_PTR Ex = GetWindowLongPtrW(FHandle, GWL_EXSTYLE);
    SetWindowLongPtrW(FHandle, GWL_EXSTYLE, TaskbarButton ? (Ex | WS_EX_APPWINDOW) : (Ex & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)));
    // SW_SHOWNA shows the window again without activating it, so the focus stays where it was.
    if (Visible) ShowWindow(FHandle, SW_SHOWNA);
}

// No erasing is asked for, because Paint fills the background itself.
void TWin32Window::Invalidate() { InvalidateRect(FHandle, nullptr, FALSE); }

void TWin32Window::BringToFront() {
    if (IsIconic(FHandle)) ShowWindow(FHandle, SW_RESTORE);
    SetForegroundWindow(FHandle);
    BringWindowToTop(FHandle);
}

// --- Messages -------------------------------------------------------------------------------------------

TNativeShift TWin32Window::ShiftOf(WPARAM Keys) const {
    TNativeShift S;
    S.Shift = (Keys & MK_SHIFT) != 0;
    S.Ctrl = (Keys & MK_CONTROL) != 0;
    // Mouse messages have flags for Shift, Ctrl and the buttons but none for Alt, so that one is
    // read from the keyboard.
    S.Alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
    S.Left = (Keys & MK_LBUTTON) != 0;
    S.Right = (Keys & MK_RBUTTON) != 0;
    S.Middle = (Keys & MK_MBUTTON) != 0;
    return S;
}

// Turns WM_SIZE into events for real changes only. Minimising arrives as 0 x 0 and is not recorded
// as a size: a window of 800 x 600 that is minimised and restored raises two state changes and no
// resize. The reported size starts as the requested one, so a window created at that size raises
// no resize either.
void TWin32Window::ReportSize(WPARAM Kind, int Width, int Height) {
    TNativeState State = Kind == SIZE_MINIMIZED   ? TNativeState::Minimized
                         : Kind == SIZE_MAXIMIZED ? TNativeState::Maximized
                                                  : TNativeState::Normal;
    if (Kind != SIZE_MINIMIZED && (Width != FReportedWidth || Height != FReportedHeight)) {
        FReportedWidth = Width;
        FReportedHeight = Height;
        FEvents.NativeResized(Width, Height);
        if (!IsWindow(FHandle) || GetWindowLongPtrW(FHandle, GWLP_USERDATA) != reinterpret_cast<LONG_PTR>(this)) return;
    }
    if (State != FReportedState) {
        FReportedState = State;
        // FState follows what the user does with the frame, so a later Hide and Show brings back
        // the same state. Both fields are written before the callback.
        FState = State;
        FEvents.NativeStateChanged(State);
    }
}

void TWin32Window::Paint() {
    // A local copy, because EndPaint still needs the handle after NativePaint, when this object
    // may no longer exist.
    HWND H = FHandle;
    PAINTSTRUCT Ps{};
    HDC Dc = BeginPaint(H, &Ps);
    if (Dc == nullptr) return;
    RECT R = Ps.rcPaint;
    TWin32Canvas Canvas(Dc, FBackend);
    Canvas.FillRect(R.left, R.top, R.right, R.bottom, FBackground);
    FEvents.NativePaint(Canvas, R.left, R.top, R.right, R.bottom);  // may destroy this window
    EndPaint(H, &Ps);
}

// Finds the object behind a handle and forwards the message to its Handle.
LRESULT CALLBACK TWin32Window::WindowProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
    if (Msg == WM_NCCREATE) {
        auto* Create = reinterpret_cast<CREATESTRUCTW*>(L);
        auto* Self = static_cast<TWin32Window*>(Create->lpCreateParams);
        // CreateWindowExW has not returned yet, so the constructor has not assigned FHandle;
        // handling the messages that follow depends on it.
        Self->FHandle = H;
        SetWindowLongPtrW(H, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Self));
    }
    auto* Self = reinterpret_cast<TWin32Window*>(GetWindowLongPtrW(H, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, can come before WM_NCCREATE, and others come after
    // the destructor has detached the object. Both get the default treatment.
    if (Self == nullptr) return DefWindowProcW(H, Msg, W, L);
    return Self->Handle(Msg, W, L);
}

// Every callback may destroy the window (and this object): nothing is touched after one.
LRESULT TWin32Window::Handle(UINT Msg, WPARAM W, LPARAM L) {
    // Code that runs after a callback uses this copy, not the member.
    HWND H = FHandle;
    // SessionMessage sees every message first; when it returns true, its Result is the answer and
    // the switch is skipped.
    if (LRESULT Result = 0; SessionMessage(Msg, W, Result)) return Result;
    switch (Msg) {
        case WM_ERASEBKGND: {
            RECT R{};
            GetClientRect(H, &R);
            TWin32Canvas(reinterpret_cast<HDC>(W), FBackend).FillRect(R.left, R.top, R.right, R.bottom, FBackground);
            // Nonzero tells Windows the background is done.
            return 1;
        }
        case WM_PAINT: Paint(); return 0;
        case WM_COMMAND:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_SETFOCUS:
            if (LRESULT Result = 0; ControlMessage(Msg, W, L, Result)) return Result;
            return DefWindowProcW(H, Msg, W, L);
        // A colour scheme or high contrast switched: Windows sends both to top-level windows.
        case WM_SYSCOLORCHANGE:
        case WM_SETTINGCHANGE:
        case WM_THEMECHANGED:
            FEvents.NativeSystemColorsChanged();
            return DefWindowProcW(H, Msg, W, L);
        // Not passed on to DefWindowProcW, which would destroy the window without asking.
        case WM_CLOSE: FEvents.NativeCloseRequested(); return 0;  // the form decides
        case WM_SHOWWINDOW:
            if (L == 0) {  // ShowWindow itself, not an owner being minimised
                if (W) FEvents.NativeShown();
                else FEvents.NativeHidden();
            }
            return 0;
        case WM_ACTIVATE:
            FEvents.NativeActivated(LOWORD(W) != WA_INACTIVE);
            // The default handling gives an activated window the keyboard focus, so it still runs
            // if the handler left the window alive.
            return IsWindow(H) ? DefWindowProcW(H, Msg, W, L) : 0;
        case WM_MOVE: {
            // A minimised window is parked at coordinates far off the screen, which are no
            // position of the form's.
            if (IsIconic(H)) return 0;
            RECT R{};
            GetWindowRect(H, &R);  // the frame's outer corner, as SetBounds places it
            // FMoveReported tells "nothing reported yet" from a window really reported at the
            // stored corner, so the first position is reported even if it equals the fields'
            // initial values.
            if (FMoveReported && R.left == FReportedLeft && R.top == FReportedTop) return 0;
            FMoveReported = true;
            FReportedLeft = R.left;
            FReportedTop = R.top;
            FEvents.NativeMoved(R.left, R.top);
            return 0;
        }
        case WM_SIZE: ReportSize(W, LOWORD(L), HIWORD(L)); return 0;
        case WM_GETMINMAXINFO: {
            auto* Info = reinterpret_cast<MINMAXINFO*>(L);
            TWindowStyle S = Style();
            // A limit of 0 means none. The two are converted to outer sizes in one call, but only
            // those set are copied: with FMinWidth 300 and FMinHeight 0, x gets the outer width
            // for 300 and y keeps the system's value.
            if (FMinWidth > 0 || FMinHeight > 0) {
                SIZE Min = WindowSizeFor(S, FMinWidth, FMinHeight, FDpi);
                if (FMinWidth > 0) Info->ptMinTrackSize.x = Min.cx;
                if (FMinHeight > 0) Info->ptMinTrackSize.y = Min.cy;
            }
            if (FMaxWidth > 0 || FMaxHeight > 0) {
                SIZE Max = WindowSizeFor(S, FMaxWidth, FMaxHeight, FDpi);
                // ptMaxTrackSize limits dragging and ptMaxSize the maximised window, so the limit
                // holds for both.
                if (FMaxWidth > 0) Info->ptMaxTrackSize.x = Info->ptMaxSize.x = Max.cx;
                if (FMaxHeight > 0) Info->ptMaxTrackSize.y = Info->ptMaxSize.y = Max.cy;
            }
            return 0;
        }
        case WM_DPICHANGED: {
            // Go where the system suggests, keep the size: the form scales itself and asks
            // for its new client size, which is then computed at the new resolution.
            const RECT* Suggested = reinterpret_cast<const RECT*>(L);
            SetWindowPos(H, nullptr, Suggested->left, Suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            // Stored before the callback: the form answers with SetBounds, and ApplyClientSize
            // computes the frame from FDpi.
            FDpi = HIWORD(W);
            FEvents.NativeDpiChanged(FDpi);
            return 0;
        }
        case WM_KEEL_DPI:
            // The message was posted, so WM_DPICHANGED may have brought the same resolution in the
            // meantime; the form must not scale twice.
            if (static_cast<int>(W) == FDpi) return 0;
            FDpi = static_cast<int>(W);
            FEvents.NativeDpiChanged(FDpi);
            return 0;
        case WM_SETCURSOR:
            // wParam is the window under the pointer. The frame and child controls are left to the
            // default handling, which picks their cursors.
            if (LOWORD(L) == HTCLIENT && reinterpret_cast<HWND>(W) == H) {
                ::SetCursor(FBackend.CursorFor(FCursor));
                return TRUE;
            }
            return DefWindowProcW(H, Msg, W, L);
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        // Windows sends a double-click message in place of the second press. For the right and
        // middle buttons it is reported as an ordinary press, so that presses and releases stay
        // paired.
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK: {
            TNativeMouseButton Button = Msg == WM_LBUTTONDOWN                                ? TNativeMouseButton::Left
                                        : (Msg == WM_RBUTTONDOWN || Msg == WM_RBUTTONDBLCLK) ? TNativeMouseButton::Right
                                                                                             : TNativeMouseButton::Middle;
            SetCapture(H);  // the release comes here even outside the window
            FEvents.NativeMouseDown(Button, ShiftOf(W), GET_X_LPARAM(L), GET_Y_LPARAM(L));
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            TNativeShift Shift = ShiftOf(W);
            Shift.Double = true;
            int X = GET_X_LPARAM(L), Y = GET_Y_LPARAM(L);
            SetCapture(H);
            // The press comes first, marked Double, then the double click. With the first click
            // the form sees down, up, down, double click, up.
            FEvents.NativeMouseDown(TNativeMouseButton::Left, Shift, X, Y);
            // The first handler may have closed the window. Handles can be reused, so the stored
            // pointer is compared too; that compares the address without reading the object.
            if (IsWindow(H) && GetWindowLongPtrW(H, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
                FEvents.NativeDoubleClick(Shift, X, Y);
            return 0;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: {
            TNativeMouseButton Button = Msg == WM_LBUTTONUP   ? TNativeMouseButton::Left
                                        : Msg == WM_RBUTTONUP ? TNativeMouseButton::Right
                                                              : TNativeMouseButton::Middle;
            // wParam holds the buttons still down. Releasing the right one while the left is held
            // keeps MK_LBUTTON set, and the capture lasts until the final release.
            if ((W & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0) ReleaseCapture();
            FEvents.NativeMouseUp(Button, ShiftOf(W), GET_X_LPARAM(L), GET_Y_LPARAM(L));
            return 0;
        }
        // The GET_X/GET_Y macros keep the sign, which LOWORD would lose: under capture the pointer
        // can be left of or above the client area, and -5 must not become 65531.
        case WM_MOUSEMOVE: FEvents.NativeMouseMove(ShiftOf(W), GET_X_LPARAM(L), GET_Y_LPARAM(L)); return 0;
        case WM_MOUSEWHEEL: {
            POINT P{GET_X_LPARAM(L), GET_Y_LPARAM(L)};  // screen coordinates
            ScreenToClient(H, &P);
            // The low word of wParam has the keys and the high word the signed turn, passed on in
            // Windows' units of 120 a notch.
            FEvents.NativeMouseWheel(ShiftOf(GET_KEYSTATE_WPARAM(W)), GET_WHEEL_DELTA_WPARAM(W), P.x, P.y);
            return 0;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            FEvents.NativeKeyDown(static_cast<std::uint16_t>(W), KeyboardShift());
            // Alt+F4 and the window menu stay the system's.
            return Msg == WM_SYSKEYDOWN && IsWindow(H) ? DefWindowProcW(H, Msg, W, L) : 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            FEvents.NativeKeyUp(static_cast<std::uint16_t>(W), KeyboardShift());
            return Msg == WM_SYSKEYUP && IsWindow(H) ? DefWindowProcW(H, Msg, W, L) : 0;
        case WM_CHAR:
            // A character outside the basic plane arrives as two WM_CHAR messages, one surrogate
            // each. No event is raised as long as FChars.Add returns nothing.
            if (std::string Text = FChars.Add(static_cast<wchar_t>(W)); !Text.empty()) FEvents.NativeKeyPress(Text);
            return 0;
        case WM_IME_STARTCOMPOSITION:
            // Placed before the default handling opens the composition window, so that it appears
            // at the caret.
            PlaceComposition();
            return DefWindowProcW(H, Msg, W, L);
        case WM_IME_COMPOSITION: return Composition(W, L);
        case WM_SYSCHAR:
            // Alt and a letter is the form's (a control's accelerator), not a menu's the window
            // does not have, which the system would answer with a beep. Alt+Space opens the
            // window menu still.
            return W == L' ' ? DefWindowProcW(H, Msg, W, L) : 0;
        case WM_GETOBJECT:
            if (LRESULT Object = AccessibleObjectFor(H, W, L)) return Object;
            return DefWindowProcW(H, Msg, W, L);
        case WM_KEEL_ACCESSIBLE: RunAccessibleRequest(W, L); return 0;
        // The last message a window gets. Clearing the pointer here covers a window destroyed by
        // other means than the destructor, such as along with its owner.
        case WM_NCDESTROY: SetWindowLongPtrW(H, GWLP_USERDATA, 0); return DefWindowProcW(H, Msg, W, L);
        default: return DefWindowProcW(H, Msg, W, L);
    }
}

// --- Input methods ------------------------------------------------------------------------------------

void TWin32Window::SetTextInput(const TNativeTextInput& Input) {
    // Stored first, since PlaceComposition reads it, now and at each later start of a composition.
    FTextInput = Input;
    bool Takes = Input.Enabled && !Input.Password;
    // FImeDetached is the opposite of Takes when nothing has to change, so equality means a
    // switch. Going from a text field to a password field gives Takes false and FImeDetached
    // false: the context is detached.
    if (Takes == FImeDetached) {
        // Without a context the keyboard types as it would with no input method.
        ImmAssociateContextEx(FHandle, nullptr, Takes ? IACE_DEFAULT : 0);
        FImeDetached = !Takes;
    }
    if (Takes) PlaceComposition();
}

void TWin32Window::PlaceComposition() {
    if (!FTextInput.Enabled) return;
    HIMC Context = ImmGetContext(FHandle);
    // There is no context while the input method is detached. One that is obtained must be
    // released, as at the end.
    if (!Context) return;
    const TNativeTextInput& I = FTextInput;
    COMPOSITIONFORM Form{};
    Form.dwStyle = CFS_POINT;
    Form.ptCurrentPos = {I.CaretLeft, I.CaretTop};
    ImmSetCompositionWindow(Context, &Form);
    // The candidates below the caret, never over it.
    CANDIDATEFORM Candidates{};
    Candidates.dwIndex = 0;
    Candidates.dwStyle = CFS_EXCLUDE;
    Candidates.ptCurrentPos = {I.CaretLeft, I.CaretTop + I.CaretHeight};
    // With the caret at (100, 40), 1 wide and 16 high, the candidates are asked for at (100, 56)
    // and kept off the rectangle from (100, 40) to (101, 56).
    Candidates.rcArea = {I.CaretLeft, I.CaretTop, I.CaretLeft + I.CaretWidth, I.CaretTop + I.CaretHeight};
    ImmSetCandidateWindow(Context, &Candidates);
    ImmReleaseContext(FHandle, Context);
}

LRESULT TWin32Window::Composition(WPARAM W, LPARAM L) {
    HWND H = FHandle;
    if (L & GCS_RESULTSTR) {
        std::wstring Result;
        if (HIMC Context = ImmGetContext(H)) {
            // Called without a buffer it returns the length, in bytes even for this wide version,
            // or a negative error code. 12 bytes make 6 UTF-16 units.
            LONG Bytes = ImmGetCompositionStringW(Context, GCS_RESULTSTR, nullptr, 0);
            if (Bytes > 0) {
                Result.resize(static_cast<std::size_t>(Bytes) / sizeof(wchar_t));
                ImmGetCompositionStringW(Context, GCS_RESULTSTR, Result.data(), static_cast<DWORD>(Bytes));
            }
            ImmReleaseContext(H, Context);
        }
        // The whole result at once (one change of the text), not a WM_CHAR a unit.
        if (!Result.empty()) FEvents.NativeKeyPress(Narrow(Result));
        if (!IsWindow(H)) return 0;  // the handler closed the window
        // With the result flags left in, DefWindowProcW would send the same text again as
        // characters and it would be typed twice. The other flags still reach it.
        L &= ~static_cast<LPARAM>(GCS_RESULTSTR | GCS_RESULTREADSTR | GCS_RESULTCLAUSE | GCS_RESULTREADCLAUSE);
    }
    // What is still being composed is shown by the system's composition window.
    return DefWindowProcW(H, WM_IME_COMPOSITION, W, L);
}

// --- The canvas ---------------------------------------------------------------------------------------

void TWin32Canvas::FillRect(int Left, int Top, int Right, int Bottom, std::uint32_t Color) {
    RECT R{Left, Top, Right, Bottom};
    // The stock DC_BRUSH takes its colour from the device context, so no brush has to be created
    // and freed for each fill. Right and Bottom are exclusive.
    SetDCBrushColor(FDc, ToColorRef(Color));
    ::FillRect(FDc, &R, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void TWin32Canvas::DrawString(int X, int Y, std::string_view Text, const TNativeFont& Font) {
    std::wstring Wide = Widen(Text);
    HGDIOBJ Old = SelectObject(FDc, FBackend.FontFor(Font));
    SetBkMode(FDc, TRANSPARENT);
    SetTextColor(FDc, ToColorRef(Font.Color));
    // TA_NOUPDATECP makes the output use X and Y instead of the context's current position.
    SetTextAlign(FDc, TA_TOP | TA_LEFT | TA_NOUPDATECP);
    ExtTextOutW(FDc, X, Y, 0, nullptr, Wide.c_str(), static_cast<UINT>(Wide.size()), nullptr);
    // Puts the previous font back, because a font cannot be deleted while it is selected into a
    // context.
    SelectObject(FDc, Old);
}

SIZE TextExtent(HDC Dc, HFONT Font, std::string_view Text) {
    // An empty text is measured as a space to get the height of a line; its width is set to 0 at
    // the end.
    std::wstring Wide = Widen(Text.empty() ? std::string_view(" ") : Text);
    HGDIOBJ Old = SelectObject(Dc, Font);
    SIZE S{};
    GetTextExtentPoint32W(Dc, Wide.c_str(), static_cast<int>(Wide.size()), &S);
    SelectObject(Dc, Old);
    if (Text.empty()) S.cx = 0;
    return S;
}

// Returns one entry for each byte of the UTF-8 text and one for its end. The bytes of one
// character share an entry, and if measuring fails the vector has the same length with all zeros.
std::vector<int> CharacterOffsets(HDC Dc, HFONT Font, std::string_view Text) {
    // Each character widened on its own, so that the first UTF-16 unit of every one is known;
    // the partial extents of the whole line then come from one call.
    std::vector<int> Result(Text.size() + 1, 0);
    std::wstring Wide;
    // For "aé", bytes 61 C3 A9, this becomes {0, 1, 1, 2}: both bytes of "é" have one unit before
    // them, and the end has two.
    std::vector<std::size_t> Units(Text.size() + 1, 0);  // UTF-16 units before each byte's character
    for (std::size_t P = 0; P < Text.size();) {
        // End starts one past P, so the loop advances even on a stray continuation byte.
        std::size_t End = P + 1;
        while (End < Text.size() && (static_cast<unsigned char>(Text[End]) & 0xC0) == 0x80) ++End;
        std::fill(Units.begin() + static_cast<std::ptrdiff_t>(P), Units.begin() + static_cast<std::ptrdiff_t>(End),
                  Wide.size());
        Wide += Widen(Text.substr(P, End - P));
        P = End;
    }
    Units[Text.size()] = Wide.size();
    if (Wide.empty()) return Result;
    std::vector<int> Extents(Wide.size(), 0);
    HGDIOBJ Old = SelectObject(Dc, Font);
    SIZE S{};
    int Fit = 0;
    BOOL Measured =
        GetTextExtentExPointW(Dc, Wide.c_str(), static_cast<int>(Wide.size()), 0, &Fit, Extents.data(), &S);
    SelectObject(Dc, Old);
    if (!Measured) return Result;
    // A position with n units before it reads entry n - 1. The test for 0 keeps the unsigned index
    // from wrapping round at the start of the text.
    for (std::size_t P = 0; P <= Text.size(); ++P) Result[P] = Units[P] == 0 ? 0 : Extents[Units[P] - 1];
    return Result;
}

// The new rectangle is intersected with the current clip, so a nested clip can only narrow the
// outer one. Each call needs its PopClip.
void TWin32Canvas::PushClip(int Left, int Top, int Right, int Bottom) {
    SaveDC(FDc);
    IntersectClipRect(FDc, Left, Top, Right, Bottom);
}

// -1 restores the most recently saved state, which also undoes other changes made to the context
// since the matching PushClip.
void TWin32Canvas::PopClip() { RestoreDC(FDc, -1); }

int TWin32Canvas::TextWidth(std::string_view Text, const TNativeFont& Font) {
    return TextExtent(FDc, FBackend.FontFor(Font), Text).cx;
}
std::vector<int> TWin32Canvas::TextOffsets(std::string_view Text, const TNativeFont& Font) {
    return CharacterOffsets(FDc, FBackend.FontFor(Font), Text);
}
int TWin32Canvas::TextHeight(std::string_view Text, const TNativeFont& Font) {
    return TextExtent(FDc, FBackend.FontFor(Font), Text).cy;
}

}  // namespace keel::win32
