// Top-level windows on X11: creation with the ICCCM/EWMH properties a desktop expects, the
// window's part of event handling, and the canvas that paints on it.
#include <keel/x11/X11Internal.h>  // first: see there
#include <keel/x11/X11Xft.h>
#include <keel/objects/Exceptions.h>
#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <keel/objects/System.h>

namespace keel::x11 {

namespace {

// Collects the first protocol error raised by the requests made while it is alive, so that
// a failed window creation becomes an exception instead of a line on stderr.
class TErrorTrap {
public:
    explicit TErrorTrap(Display* D) : FDisplay(D) {
        Error = 0;
        FPrevious = XSetErrorHandler(&TErrorTrap::Handler);
    }
    ~TErrorTrap() { XSetErrorHandler(FPrevious); }
    // Waits for the server to have handled everything; the error text, empty when none.
    std::string Check() {
        XSync(FDisplay, False);
        if (!Error) return {};
        char Text[256] = {};
        XGetErrorText(FDisplay, Error, Text, sizeof Text);
        std::string Message = Text;
        Error = 0;
        return Message;
    }

private:
    static int Handler(Display*, XErrorEvent* E) {
        if (!Error) Error = E->error_code;
        return 0;
    }
    static inline int Error = 0;
    Display* FDisplay;
    XErrorHandler FPrevious;
};

constexpr long WindowEvents = ExposureMask | StructureNotifyMask | PropertyChangeMask | FocusChangeMask |
                              KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                              PointerMotionMask;

bool IsAscii(std::string_view Text) {
    return std::all_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

const unsigned char* Bytes(const void* Data) { return static_cast<const unsigned char*>(Data); }

}  // namespace

TX11Window::TX11Window(TX11Backend& Backend, const TNativeWindowDesc& Desc, INativeWindowEvents& Events,
                       bool Dialog, Window TransientFor)
    : FBackend(Backend),
      FEvents(Events),
      FDisplay(Backend.GetDisplay()),
      FDialog(Dialog),
      FBackground(Desc.Background),
      FBorder(Desc.Border),
      FSystemMenu(Desc.SystemMenu),
      FMinimizeBox(Desc.MinimizeBox),
      FMaximizeBox(Desc.MaximizeBox),
      FState(Desc.State),
      FTaskbar(Desc.TaskbarButton),
      FEnabled(Desc.Enabled),
      FUsePosition(Desc.UsePosition),
      FLeft(Desc.Left),
      FTop(Desc.Top),
      FWidth(std::max(Desc.ClientWidth, 0)),
      FHeight(std::max(Desc.ClientHeight, 0)),
      FMinWidth(Desc.MinWidth),
      FMinHeight(Desc.MinHeight),
      FMaxWidth(Desc.MaxWidth),
      FMaxHeight(Desc.MaxHeight),
      FReportedLeft(FLeft),
      FReportedTop(FTop),
      FReportedWidth(FWidth),
      FReportedHeight(FHeight),
      FAccessible(Desc.Caption, !IsFixedBorder(Desc.Border), Desc.Enabled) {
    FAccessible.SetExtents({FLeft, FTop, FWidth, FHeight}, true);
    TErrorTrap Trap(FDisplay);
    // The server fills exposed areas with the background pixel before we are asked to paint,
    // so the window shows its colour from the first frame.
    XSetWindowAttributes Attributes{};
    Attributes.background_pixel = Backend.PixelOf(FBackground);
    Attributes.border_pixel = 0;
    Attributes.bit_gravity = NorthWestGravity;
    Attributes.event_mask = WindowEvents;
    Attributes.cursor = Backend.CursorFor(Desc.Cursor);
    unsigned long Mask = CWBackPixel | CWBorderPixel | CWBitGravity | CWEventMask;
    if (Attributes.cursor != None) Mask |= CWCursor;
    FHandle = XCreateWindow(FDisplay, Backend.Root(), FLeft, FTop, static_cast<unsigned>(FWidth),
                            static_cast<unsigned>(FHeight), 0, CopyFromParent, InputOutput, CopyFromParent, Mask,
                            &Attributes);

    SetNames(Desc.Caption);
    // Every window of the program: the program's name and the application's.
    std::string Instance(ProgramName());
    std::string Class = ApplicationClassName(Instance);
    XClassHint ClassHint{Instance.data(), Class.data()};
    XSetClassHint(FDisplay, FHandle, &ClassHint);
    char Host[256] = {};
    ::gethostname(Host, sizeof Host - 1);
    XChangeProperty(FDisplay, FHandle, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace, Bytes(Host),
                    static_cast<int>(std::strlen(Host)));
    long Pid = ::getpid();
    XChangeProperty(FDisplay, FHandle, Backend.A(TAtom::NetWmPid), XA_CARDINAL, 32, PropModeReplace, Bytes(&Pid), 1);
    Window Leader = Backend.Leader();
    XChangeProperty(FDisplay, FHandle, Backend.A(TAtom::WmClientLeader), XA_WINDOW, 32, PropModeReplace,
                    Bytes(&Leader), 1);
    Atom Protocols[] = {Backend.A(TAtom::WmDeleteWindow), Backend.A(TAtom::NetWmPing)};
    XSetWMProtocols(FDisplay, FHandle, Protocols, 2);
    SetWmHints();
    SetNormalHints();
    Atom Type = Backend.A(Dialog ? TAtom::NetWmWindowTypeDialog
                                 : (FBorder == TNativeBorder::ToolWindow || FBorder == TNativeBorder::SizeToolWin)
                                       ? TAtom::NetWmWindowTypeUtility
                                       : TAtom::NetWmWindowTypeNormal);
    XChangeProperty(FDisplay, FHandle, Backend.A(TAtom::NetWmWindowType), XA_ATOM, 32, PropModeReplace, Bytes(&Type),
                    1);
    if (!Desc.Icons.empty()) SetIcons(Desc.Icons);
    SetMotifHints();
    SetNetWmState();
    if (TransientFor) XSetTransientForHint(FDisplay, FHandle, TransientFor);
    if (!Dialog) {
        FStartupId = Backend.TakeStartupId();
        if (!FStartupId.empty())
            XChangeProperty(FDisplay, FHandle, Backend.A(TAtom::NetStartupId), Backend.A(TAtom::Utf8String), 8,
                            PropModeReplace, Bytes(FStartupId.data()), static_cast<int>(FStartupId.size()));
    }
    if (std::string Error = Trap.Check(); !Error.empty()) {
        XDestroyWindow(FDisplay, FHandle);
        Trap.Check();  // the window may not exist: that error is expected and dropped
        throw EWindowSystemError(Format("Cannot create the window \"%s\": %s", {Desc.Caption, Error}));
    }
}

TX11Window::~TX11Window() {
    FBackend.Unregister(FHandle);
    if (FDraw) Xft()->DrawDestroy(FDraw);
    if (FGc) XFreeGC(FDisplay, FGc);
    XDestroyWindow(FDisplay, FHandle);
    if (!FBackend.Ending()) XFlush(FDisplay);
}

void TX11Window::SetNames(std::string_view Caption) {
    // WM_NAME is Latin-1 by type STRING; anything else goes as UTF8_STRING, which window
    // managers read, and _NET_WM_NAME carries the exact UTF-8 text in any case.
    Atom LegacyType = IsAscii(Caption) ? XA_STRING : FBackend.A(TAtom::Utf8String);
    int Length = static_cast<int>(Caption.size());
    XChangeProperty(FDisplay, FHandle, XA_WM_NAME, LegacyType, 8, PropModeReplace, Bytes(Caption.data()), Length);
    XChangeProperty(FDisplay, FHandle, XA_WM_ICON_NAME, LegacyType, 8, PropModeReplace, Bytes(Caption.data()), Length);
    XChangeProperty(FDisplay, FHandle, FBackend.A(TAtom::NetWmName), FBackend.A(TAtom::Utf8String), 8,
                    PropModeReplace, Bytes(Caption.data()), Length);
    XChangeProperty(FDisplay, FHandle, FBackend.A(TAtom::NetWmIconName), FBackend.A(TAtom::Utf8String), 8,
                    PropModeReplace, Bytes(Caption.data()), Length);
}

void TX11Window::SetWmHints() {
    XWMHints Hints{};
    Hints.flags = InputHint | StateHint | WindowGroupHint;
    Hints.input = FEnabled ? True : False;
    Hints.initial_state = FState == TNativeState::Minimized ? IconicState : NormalState;
    Hints.window_group = FBackend.Leader();
    XSetWMHints(FDisplay, FHandle, &Hints);
}

void TX11Window::SetNormalHints() {
    XSizeHints Hints{};
    Hints.flags = PSize | PWinGravity;
    // Position flags only when the program places the window; otherwise the window manager does.
    if (FUsePosition) Hints.flags |= USPosition | PPosition;
    Hints.x = FLeft;
    Hints.y = FTop;
    Hints.width = FWidth;
    Hints.height = FHeight;
    Hints.win_gravity = NorthWestGravity;
    if (IsFixedBorder(FBorder)) {
        Hints.flags |= PMinSize | PMaxSize;
        Hints.min_width = Hints.max_width = FWidth;
        Hints.min_height = Hints.max_height = FHeight;
    } else {
        if (FMinWidth > 0 || FMinHeight > 0) {
            Hints.flags |= PMinSize;
            Hints.min_width = std::max(FMinWidth, 1);
            Hints.min_height = std::max(FMinHeight, 1);
        }
        if (FMaxWidth > 0 || FMaxHeight > 0) {
            Hints.flags |= PMaxSize;
            Hints.max_width = FMaxWidth > 0 ? FMaxWidth : 32767;
            Hints.max_height = FMaxHeight > 0 ? FMaxHeight : 32767;
        }
    }
    XSetWMNormalHints(FDisplay, FHandle, &Hints);
}

void TX11Window::SetNetWmState() {
    std::vector<Atom> States;
    if (FState == TNativeState::Maximized) {
        States.push_back(FBackend.A(TAtom::NetWmStateMaximizedVert));
        States.push_back(FBackend.A(TAtom::NetWmStateMaximizedHorz));
    }
    if (!FTaskbar || FDialog) {
        States.push_back(FBackend.A(TAtom::NetWmStateSkipTaskbar));
        States.push_back(FBackend.A(TAtom::NetWmStateSkipPager));
    }
    if (FDialog) States.push_back(FBackend.A(TAtom::NetWmStateModal));
    if (States.empty())
        XDeleteProperty(FDisplay, FHandle, FBackend.A(TAtom::NetWmState));
    else
        XChangeProperty(FDisplay, FHandle, FBackend.A(TAtom::NetWmState), XA_ATOM, 32, PropModeReplace,
                        Bytes(States.data()), static_cast<int>(States.size()));
}

void TX11Window::SetMotifHints() {
    TMotifHints Hints = MotifHintsFor(FBorder, FSystemMenu, FMinimizeBox, FMaximizeBox);
    XChangeProperty(FDisplay, FHandle, FBackend.A(TAtom::MotifWmHints), FBackend.A(TAtom::MotifWmHints), 32,
                    PropModeReplace, Bytes(&Hints), 5);
}

// --- INativeWindow ---------------------------------------------------------------------------

void TX11Window::Show() {
    if (FState == TNativeState::Minimized && FShown) return;
    FShown = true;
    FAccessible.SetState(TAccessibleState::Shown, true);
    XMapWindow(FDisplay, FHandle);
    FBackend.UpdateLeader();
    XFlush(FDisplay);
}

void TX11Window::Hide() {
    // Withdrawing (not just unmapping) tells the window manager to forget the window.
    FShown = false;
    FAccessible.SetState(TAccessibleState::Shown, false);
    XWithdrawWindow(FDisplay, FHandle, FBackend.Screen());
    FBackend.UpdateLeader();
    XFlush(FDisplay);
}

void TX11Window::SetCaption(std::string_view Caption) {
    SetNames(Caption);
    FAccessible.SetName(Caption);
    XFlush(FDisplay);
}

void TX11Window::SetBounds(int Left, int Top, int ClientWidth, int ClientHeight, bool UsePosition) {
    FLeft = Left;
    FTop = Top;
    FWidth = std::max(ClientWidth, 1);
    FHeight = std::max(ClientHeight, 1);
    FUsePosition = UsePosition;
    SetNormalHints();
    if (UsePosition)
        XMoveResizeWindow(FDisplay, FHandle, Left, Top, static_cast<unsigned>(FWidth), static_cast<unsigned>(FHeight));
    else
        XResizeWindow(FDisplay, FHandle, static_cast<unsigned>(FWidth), static_cast<unsigned>(FHeight));
    XFlush(FDisplay);
}

void TX11Window::SetBackground(std::uint32_t Color) {
    FBackground = Color;
    XSetWindowBackground(FDisplay, FHandle, FBackend.PixelOf(Color));
    Invalidate();
}

void TX11Window::SetBorder(TNativeBorder Border, bool SystemMenu, bool MinimizeBox, bool MaximizeBox) {
    FBorder = Border;
    FSystemMenu = SystemMenu;
    FMinimizeBox = MinimizeBox;
    FMaximizeBox = MaximizeBox;
    SetMotifHints();
    SetNormalHints();
    FAccessible.SetState(TAccessibleState::Resizable, !IsFixedBorder(Border));
    XFlush(FDisplay);
}

void TX11Window::SetState(TNativeState State) {
    TNativeState Old = FState;
    FState = State;
    if (!FShown) {
        // Not managed: the properties are read when the window is mapped.
        SetWmHints();
        SetNetWmState();
        XFlush(FDisplay);
        return;
    }
    if (State == TNativeState::Minimized) {
        XIconifyWindow(FDisplay, FHandle, FBackend.Screen());
    } else {
        if (Old == TNativeState::Minimized || FReportedState == TNativeState::Minimized) XMapWindow(FDisplay, FHandle);
        FBackend.SendNetWmState(FHandle, State == TNativeState::Maximized, TAtom::NetWmStateMaximizedVert,
                                TAtom::NetWmStateMaximizedHorz);
    }
    XFlush(FDisplay);
}

void TX11Window::SetEnabled(bool Enabled) {
    FEnabled = Enabled;
    FAccessible.SetState(TAccessibleState::Enabled, Enabled);
    SetWmHints();
    XFlush(FDisplay);
}

void TX11Window::SetCursor(TNativeCursor Cursor) {
    XDefineCursor(FDisplay, FHandle, FBackend.CursorFor(Cursor));
    XFlush(FDisplay);
}

void TX11Window::SetIcons(std::span<const TArgbImage> Icons) {
    Atom Icon = FBackend.A(TAtom::NetWmIcon), Pending = FBackend.A(TAtom::KeelIconPending);
    std::size_t Items = NetWmIconItemCount(Icons);
    if (Items == 0) {
        XDeleteProperty(FDisplay, FHandle, Icon);
        XFlush(FDisplay);
        return;
    }
    if (FitsOneRequest(Items, MaxRequestUnits(FDisplay))) {
        // One request, its items widened in pieces of 16 KB: readers see the old icon or the
        // new one, and the server stores the property once (appending pieces makes it copy
        // the growing property again and again, milliseconds for a 256x256 image).
        ChangeProperty32InPieces(FDisplay, FHandle, Icon, XA_CARDINAL, Items, [&](const TLongSink& Sink) {
            ForEachNetWmIconChunk(Icons, 2048, Sink);
        });
        XFlush(FDisplay);
        return;
    }
    // Too large for one request: the items go out in pieces under a private name, then swap
    // with _NET_WM_ICON in one request, so that readers still never see a partial icon.
    bool Any = false;
    ForEachNetWmIconChunk(Icons, 65536, [&](std::span<const long> Chunk) {
        XChangeProperty(FDisplay, FHandle, Pending, XA_CARDINAL, 32, Any ? PropModeAppend : PropModeReplace,
                        Bytes(Chunk.data()), static_cast<int>(Chunk.size()));
        Any = true;
    });
    // Rotating needs both properties to exist; appending nothing creates an empty one.
    long Nothing = 0;
    XChangeProperty(FDisplay, FHandle, Icon, XA_CARDINAL, 32, PropModeAppend, Bytes(&Nothing), 0);
    Atom Swap[] = {Icon, Pending};
    XRotateWindowProperties(FDisplay, FHandle, Swap, 2, 1);
    XDeleteProperty(FDisplay, FHandle, Pending);
    XFlush(FDisplay);
}

void TX11Window::SetTaskbarButton(bool TaskbarButton) {
    FTaskbar = TaskbarButton;
    if (!FShown) {
        SetNetWmState();
    } else {
        FBackend.SendNetWmState(FHandle, !TaskbarButton, TAtom::NetWmStateSkipTaskbar, TAtom::NetWmStateSkipPager);
    }
    XFlush(FDisplay);
}

void TX11Window::Invalidate() {
    // An exposure from the server comes back through the event loop like any other.
    XClearArea(FDisplay, FHandle, 0, 0, 0, 0, True);
    XFlush(FDisplay);
}

void TX11Window::BringToFront() {
    XEvent E{};
    E.xclient.type = ClientMessage;
    E.xclient.window = FHandle;
    E.xclient.message_type = FBackend.A(TAtom::NetActiveWindow);
    E.xclient.format = 32;
    E.xclient.data.l[0] = 1;  // a normal application asks
    E.xclient.data.l[1] = CurrentTime;
    E.xclient.data.l[2] = static_cast<long>(FBackend.ActiveWindow());
    XSendEvent(FDisplay, FBackend.Root(), False, SubstructureNotifyMask | SubstructureRedirectMask, &E);
    XMapRaised(FDisplay, FHandle);
    XFlush(FDisplay);
}

// --- Event support ---------------------------------------------------------------------------

bool TX11Window::AcceptsInput() const {
    return FEnabled && (FBackend.ModalWindow() == 0 || FBackend.ModalWindow() == FHandle);
}

void TX11Window::AddDamage(int Left, int Top, int Right, int Bottom) {
    if (!FDamaged) {
        FDamageLeft = Left;
        FDamageTop = Top;
        FDamageRight = Right;
        FDamageBottom = Bottom;
        FDamaged = true;
        return;
    }
    FDamageLeft = std::min(FDamageLeft, Left);
    FDamageTop = std::min(FDamageTop, Top);
    FDamageRight = std::max(FDamageRight, Right);
    FDamageBottom = std::max(FDamageBottom, Bottom);
}

bool TX11Window::TakeDamage(int& Left, int& Top, int& Right, int& Bottom) {
    if (!FDamaged) return false;
    FDamaged = false;
    Left = FDamageLeft;
    Top = FDamageTop;
    Right = FDamageRight;
    Bottom = FDamageBottom;
    return true;
}

GC TX11Window::Gc() {
    if (!FGc) FGc = XCreateGC(FDisplay, FHandle, 0, nullptr);
    return FGc;
}

XftDraw* TX11Window::Draw() {
    if (!FDraw && FBackend.PrepareText()) FDraw = Xft()->DrawCreate(FDisplay, FHandle, FBackend.GetVisual(), FBackend.GetColormap());
    return FDraw;
}

bool TX11Window::RefreshState(TNativeState& State) {
    Atom Type = None;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    bool Hidden = false, Vert = false, Horz = false;
    if (XGetWindowProperty(FDisplay, FHandle, FBackend.A(TAtom::NetWmState), 0, 64, False, XA_ATOM, &Type, &Format,
                           &Count, &After, &Data) == Success &&
        Data && Format == 32) {
        auto* Atoms = reinterpret_cast<Atom*>(Data);
        for (unsigned long I = 0; I < Count; ++I) {
            Hidden = Hidden || Atoms[I] == FBackend.A(TAtom::NetWmStateHidden);
            Vert = Vert || Atoms[I] == FBackend.A(TAtom::NetWmStateMaximizedVert);
            Horz = Horz || Atoms[I] == FBackend.A(TAtom::NetWmStateMaximizedHorz);
        }
    }
    if (Data) XFree(Data);
    if (FBackend.WindowManagerState(FHandle) == IconicState) Hidden = true;
    State = Hidden ? TNativeState::Minimized : (Vert && Horz) ? TNativeState::Maximized : TNativeState::Normal;
    FAccessible.SetState(TAccessibleState::Iconified, State == TNativeState::Minimized);
    if (State == FReportedState) return false;
    FReportedState = State;
    FState = State;
    return true;
}

void TX11Window::RefreshFrameExtents() {
    Atom Type = None;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    if (XGetWindowProperty(FDisplay, FHandle, FBackend.A(TAtom::NetFrameExtents), 0, 4, False, XA_CARDINAL, &Type,
                           &Format, &Count, &After, &Data) == Success &&
        Data && Format == 32 && Count == 4) {
        auto* Extents = reinterpret_cast<long*>(Data);  // left, right, top, bottom
        FFrameLeft = static_cast<int>(Extents[0]);
        FFrameTop = static_cast<int>(Extents[2]);
    }
    if (Data) XFree(Data);
    UpdateAccessibleExtents();
}

void TX11Window::UpdateAccessibleExtents() {
    FAccessible.SetExtents({FReportedLeft + FFrameLeft, FReportedTop + FFrameTop, FReportedWidth, FReportedHeight}, true);
}

std::pair<bool, bool> TX11Window::OnConfigure(const XConfigureEvent& E, int& Left, int& Top) {
    bool Resized = E.width != FReportedWidth || E.height != FReportedHeight;
    FReportedWidth = E.width;
    FReportedHeight = E.height;
    // Once reparented into a frame, real events give the position inside the frame, and the
    // window manager sends a synthetic one with the position on the root only for a pure move;
    // after a resize we ask the server where the window is (one round trip).
    int X = E.x, Y = E.y;
    if (!E.send_event && FReparented) {
        Window Child = 0;
        XTranslateCoordinates(FDisplay, FHandle, FBackend.Root(), 0, 0, &X, &Y, &Child);
    }
    int NewLeft = X - FFrameLeft, NewTop = Y - FFrameTop;
    bool Moved = NewLeft != FReportedLeft || NewTop != FReportedTop;
    FReportedLeft = NewLeft;
    FReportedTop = NewTop;
    Left = FReportedLeft;
    Top = FReportedTop;
    UpdateAccessibleExtents();
    return {Moved, Resized};
}

// --- Canvas ----------------------------------------------------------------------------------

void TX11Canvas::FillRect(int Left, int Top, int Right, int Bottom, std::uint32_t Color) {
    if (Right <= Left || Bottom <= Top) return;
    Display* D = FBackend.GetDisplay();
    GC Gc = FWindow.Gc();
    XSetForeground(D, Gc, FBackend.PixelOf(Color));
    XFillRectangle(D, FWindow.XWindow(), Gc, Left, Top, static_cast<unsigned>(Right - Left),
                   static_cast<unsigned>(Bottom - Top));
}

namespace {
XRenderColor RenderColor(std::uint32_t Rgb) {
    XRenderColor C;
    C.red = static_cast<unsigned short>(((Rgb >> 16) & 0xFF) * 257);
    C.green = static_cast<unsigned short>(((Rgb >> 8) & 0xFF) * 257);
    C.blue = static_cast<unsigned short>((Rgb & 0xFF) * 257);
    C.alpha = 0xFFFF;
    return C;
}
}  // namespace

int MeasureText(Display* D, XftFont* Font, std::string_view Text) {
    if (!Font || Text.empty()) return 0;
    XGlyphInfo Extents{};
    Xft()->TextExtentsUtf8(D, Font, reinterpret_cast<const FcChar8*>(Text.data()), static_cast<int>(Text.size()),
                       &Extents);
    return Extents.xOff;
}

void TX11Canvas::DrawString(int X, int Y, std::string_view Text, const TNativeFont& Font) {
    XftFont* F = FBackend.FontFor(Font);
    XftDraw* Draw = FWindow.Draw();
    if (!F || !Draw || Text.empty()) return;
    XRenderColor Render = RenderColor(Font.Color);
    XftColor Color;
    if (!Xft()->ColorAllocValue(FBackend.GetDisplay(), FBackend.GetVisual(), FBackend.GetColormap(), &Render, &Color))
        return;
    int Baseline = Y + F->ascent;
    Xft()->DrawStringUtf8(Draw, &Color, F, X, Baseline, reinterpret_cast<const FcChar8*>(Text.data()),
                      static_cast<int>(Text.size()));
    if (Font.Underline || Font.StrikeOut) {
        int Width = MeasureText(FBackend.GetDisplay(), F, Text);
        unsigned Thickness = static_cast<unsigned>(std::max(1, (F->ascent + F->descent) / 14));
        if (Font.Underline) Xft()->DrawRect(Draw, &Color, X, Baseline + 1, static_cast<unsigned>(Width), Thickness);
        if (Font.StrikeOut)
            Xft()->DrawRect(Draw, &Color, X, Baseline - F->ascent / 3, static_cast<unsigned>(Width), Thickness);
    }
    Xft()->ColorFree(FBackend.GetDisplay(), FBackend.GetVisual(), FBackend.GetColormap(), &Color);
}

int TX11Canvas::TextWidth(std::string_view Text, const TNativeFont& Font) {
    return MeasureText(FBackend.GetDisplay(), FBackend.FontFor(Font), Text);
}

int TX11Canvas::TextHeight(std::string_view, const TNativeFont& Font) {
    XftFont* F = FBackend.FontFor(Font);
    return F ? F->ascent + F->descent : 0;
}

}  // namespace keel::x11
