// The X11 connection: opening the display, atoms, error handling, the event loop and the
// application's leader window. Top-level windows are in X11Window.cpp.
#include <keel/x11/X11Internal.h>  // first: see there
#include <keel/x11/X11Backend.h>
#include <keel/x11/X11Xft.h>
#include <keel/objects/Exceptions.h>

#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <keel/objects/System.h>

namespace keel {

namespace x11 {

namespace {

const char* const AtomNames[] = {
#define KEEL_X11_ATOM_NAME(Id_, Name_) Name_,
    KEEL_X11_ATOMS(KEEL_X11_ATOM_NAME)
#undef KEEL_X11_ATOM_NAME
};
static_assert(std::size(AtomNames) == static_cast<std::size_t>(TAtom::Count));

// The server went away: nothing can be drawn or asked any more, so the process ends here,
// with a line saying why. Xlib would exit after this handler anyway.
int OnIOError(Display* D) {
    ReportLine(Format("lost the connection to the X display \"%s\"", {D ? DisplayString(D) : ""}));
    ::_exit(1);
}

// Protocol errors outside a trapped section are reported, never fatal.
int OnXError(Display* D, XErrorEvent* E) {
    char Text[256] = {};
    XGetErrorText(D, E->error_code, Text, sizeof Text);
    char Where[96] = {};
    std::snprintf(Where, sizeof Where, " (request %d.%d, resource 0x%lx)", E->request_code, E->minor_code,
                  E->resourceid);
    ReportLine(std::string("X error ignored: ") + Text + Where);
    return 0;
}

}  // namespace

// --- Connection ------------------------------------------------------------------------------

TX11Backend::TX11Backend(std::string_view DisplayName) {
    std::string Name(DisplayName);
    if (Name.empty()) {
        const char* Env = std::getenv("DISPLAY");
        if (!Env || !*Env) throw EWindowSystemError("No display: the DISPLAY environment variable is not set");
        Name = Env;
    }
    LoadXlib();
    // Xlib waits for the server's answer without a limit: a server that accepts the connection
    // and says nothing must not hold the program.
    if (std::string Silent = ProbeX11Server(Name, TStartupDeadline()); !Silent.empty())
        throw EWindowSystemError(Silent);
    FDisplay = XOpenDisplay(Name.c_str());
    if (!FDisplay) throw EWindowSystemError(Format("Cannot open display \"%s\"", {Name}));
    XSetIOErrorHandler(OnIOError);
    XSetErrorHandler(OnXError);
    FScreen = DefaultScreen(FDisplay);
    FRoot = RootWindow(FDisplay, FScreen);
    FVisual = DefaultVisual(FDisplay, FScreen);
    FColormap = DefaultColormap(FDisplay, FScreen);
    FTrueColor = FVisual->c_class == TrueColor;
    // One round trip for every atom the back end will ever use.
    XInternAtoms(FDisplay, const_cast<char**>(AtomNames), static_cast<int>(TAtom::Count), False, FAtoms.data());
    // Xlib fetched the resource string while connecting; reading it costs nothing.
    const char* Resources = XResourceManagerString(FDisplay);
    FDpi = ParseXftDpi(Resources ? Resources : "");
    // A launcher's startup id belongs to this launch only; children must not inherit it.
    if (const char* Id = std::getenv("DESKTOP_STARTUP_ID"); Id && *Id) FStartupId = Id;
    ::unsetenv("DESKTOP_STARTUP_ID");
}

TX11Backend::~TX11Backend() {
    StopAccessibility(FLoop);
    for (auto& [Key, Font] : FFonts) Xft()->FontClose(FDisplay, Font);
    for (auto& [Shape, C] : FCursors) XFreeCursor(FDisplay, C);
    if (FLeader) XDestroyWindow(FDisplay, FLeader);
    XCloseDisplay(FDisplay);
}

int TX11Backend::ScreenWidth() const { return DisplayWidth(FDisplay, FScreen); }
int TX11Backend::ScreenHeight() const { return DisplayHeight(FDisplay, FScreen); }
void TX11Backend::Beep() {
    XBell(FDisplay, 0);
    XFlush(FDisplay);
}

unsigned long TX11Backend::PixelOf(std::uint32_t Rgb) {
    unsigned R = (Rgb >> 16) & 0xFF, G = (Rgb >> 8) & 0xFF, B = Rgb & 0xFF;
    if (FTrueColor) {
        auto Scale = [](unsigned Value, unsigned long Mask) {
            if (!Mask) return 0UL;
            int Shift = __builtin_ctzl(Mask);
            unsigned long Max = Mask >> Shift;
            return ((static_cast<unsigned long>(Value) * Max + 127) / 255) << Shift;
        };
        return Scale(R, FVisual->red_mask) | Scale(G, FVisual->green_mask) | Scale(B, FVisual->blue_mask);
    }
    if (auto It = FColors.find(Rgb); It != FColors.end()) return It->second;
    XColor Color{};
    Color.red = static_cast<unsigned short>(R * 257);
    Color.green = static_cast<unsigned short>(G * 257);
    Color.blue = static_cast<unsigned short>(B * 257);
    Color.flags = DoRed | DoGreen | DoBlue;
    unsigned long Pixel = XAllocColor(FDisplay, FColormap, &Color) ? Color.pixel : WhitePixel(FDisplay, FScreen);
    FColors.emplace(Rgb, Pixel);
    return Pixel;
}

Cursor TX11Backend::CursorFor(TNativeCursor Shape) {
    if (Shape == TNativeCursor::Default) return None;  // inherit the root window's
    if (auto It = FCursors.find(Shape); It != FCursors.end()) return It->second;
    unsigned Glyph = XC_left_ptr;
    switch (Shape) {
        case TNativeCursor::Default:
        case TNativeCursor::Arrow: Glyph = XC_left_ptr; break;
        case TNativeCursor::IBeam: Glyph = XC_xterm; break;
        case TNativeCursor::Wait: Glyph = XC_watch; break;
        case TNativeCursor::Cross: Glyph = XC_crosshair; break;
        case TNativeCursor::HandPoint: Glyph = XC_hand2; break;
        case TNativeCursor::SizeAll: Glyph = XC_fleur; break;
        case TNativeCursor::No: Glyph = XC_X_cursor; break;
    }
    Cursor C = XCreateFontCursor(FDisplay, Glyph);
    FCursors.emplace(Shape, C);
    return C;
}

bool TX11Backend::PrepareText() {
    if (FTextReady) return true;
    if (!Xft()) return false;
    FTextReady = true;
    // Xft frees its render objects from its close-display hook. Registering the render
    // extension with this connection before Xft does makes its hook run after Xft's, so those
    // objects are freed while the extension still knows the connection (otherwise a later
    // connection at the same address inherits stale extension data and fails).
    int EventBase = 0, ErrorBase = 0;
    Xft()->RenderQueryExtension(FDisplay, &EventBase, &ErrorBase);
    return true;
}

XftFont* TX11Backend::FontFor(const TNativeFont& Font) {
    int Height = Font.PixelHeight < 0 ? -Font.PixelHeight : Font.PixelHeight;
    if (Height == 0) Height = 13;
    auto Key = std::make_tuple(Font.Name, Height, Font.Bold, Font.Italic);
    if (auto It = FFonts.find(Key); It != FFonts.end()) return It->second;
    if (!PrepareText()) return nullptr;
    std::string Family = Font.Name.empty() ? "sans" : Font.Name;
    // Fontconfig substitutes a family it does not have, so this only fails without any font.
    XftFont* Opened = Xft()->FontOpen(FDisplay, FScreen, XFT_FAMILY, XftTypeString, Family.c_str(), XFT_PIXEL_SIZE,
                                      XftTypeDouble, static_cast<double>(Height), XFT_WEIGHT, XftTypeInteger,
                                      Font.Bold ? XFT_WEIGHT_BOLD : XFT_WEIGHT_MEDIUM, XFT_SLANT, XftTypeInteger,
                                      Font.Italic ? XFT_SLANT_ITALIC : XFT_SLANT_ROMAN, nullptr);
    if (!Opened) Opened = Xft()->FontOpenName(FDisplay, FScreen, "sans");
    if (Opened) FFonts.emplace(Key, Opened);
    return Opened;
}

// --- Leader window ---------------------------------------------------------------------------

Window TX11Backend::Leader() {
    if (FLeader) return FLeader;
    XSetWindowAttributes Attributes{};
    Attributes.event_mask = StructureNotifyMask | PropertyChangeMask;
    FLeader = XCreateWindow(FDisplay, FRoot, -100, -100, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWEventMask, &Attributes);
    std::string Title = FAppTitle.empty() ? std::string(ProgramName()) : FAppTitle;
    std::string Instance(ProgramName());
    std::string ClassName = ApplicationClassName(Instance);  // as on every window of the program
    XClassHint Class{Instance.data(), ClassName.data()};
    XSetClassHint(FDisplay, FLeader, &Class);
    XChangeProperty(FDisplay, FLeader, A(TAtom::WmClientLeader), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&FLeader), 1);
    long Pid = ::getpid();
    XChangeProperty(FDisplay, FLeader, A(TAtom::NetWmPid), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&Pid), 1);
    char Host[256] = {};
    ::gethostname(Host, sizeof Host - 1);
    XChangeProperty(FDisplay, FLeader, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(Host), static_cast<int>(std::strlen(Host)));
    XWMHints Hints{};
    Hints.flags = WindowGroupHint | InputHint | StateHint;
    Hints.input = False;
    Hints.initial_state = IconicState;
    Hints.window_group = FLeader;
    XSetWMHints(FDisplay, FLeader, &Hints);
    Atom Protocols[] = {A(TAtom::WmDeleteWindow), A(TAtom::NetWmPing)};
    XSetWMProtocols(FDisplay, FLeader, Protocols, 2);
    Atom Type = A(TAtom::NetWmWindowTypeNormal);
    XChangeProperty(FDisplay, FLeader, A(TAtom::NetWmWindowType), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&Type), 1);
    // When it is mapped to carry the taskbar button it must not show up anywhere else.
    Atom State = A(TAtom::NetWmStateSkipPager);
    XChangeProperty(FDisplay, FLeader, A(TAtom::NetWmState), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&State), 1);
    TMotifHints Motif;
    Motif.Flags = 2;  // decorations: none
    XChangeProperty(FDisplay, FLeader, A(TAtom::MotifWmHints), A(TAtom::MotifWmHints), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&Motif), 5);
    FAppTitle = Title;
    // No flush here: the leader is made while the first window is being created, and its
    // requests go out in the same write as that window's.
    WriteApplicationTitle();
    return FLeader;
}

void TX11Backend::SetApplicationTitle(std::string_view Title) {
    // The application sets its title again as it starts running; the leader has it already.
    if (FLeader && Title == FAppTitle) return;
    FAppTitle = Title;
    if (!FLeader) return;  // made with the first window
    WriteApplicationTitle();
    XFlush(FDisplay);
}

void TX11Backend::WriteApplicationTitle() {
    XChangeProperty(FDisplay, FLeader, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(FAppTitle.data()), static_cast<int>(FAppTitle.size()));
    XChangeProperty(FDisplay, FLeader, A(TAtom::NetWmName), A(TAtom::Utf8String), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(FAppTitle.data()), static_cast<int>(FAppTitle.size()));
}

void TX11Backend::SetApplicationTaskbarButton(bool TaskbarButton) {
    FAppTaskbar = TaskbarButton;
    UpdateLeader();
}

// The taskbar shows mapped top-level windows that do not skip it. To let the application,
// not its forms, carry the button, the leader window is mapped iconified: a taskbar entry
// with the application's title and nothing on the screen. Activating it brings the main
// window forward and iconifies the leader again.
void TX11Backend::UpdateLeader() {
    bool AnyShown = false;
    for (auto& [Handle, W] : FWindows) AnyShown = AnyShown || W->Shown();
    bool Want = FAppTaskbar && AnyShown;
    if (Want == FLeaderMapped) return;
    Window L = Leader();
    if (Want) {
        XMapWindow(FDisplay, L);
    } else {
        XWithdrawWindow(FDisplay, L, FScreen);
    }
    FLeaderMapped = Want;
    XFlush(FDisplay);
}

void TX11Backend::DispatchLeader(XEvent& E) {
    if (E.type == ClientMessage && E.xclient.message_type == A(TAtom::WmProtocols)) {
        Atom Protocol = static_cast<Atom>(E.xclient.data.l[0]);
        if (Protocol == A(TAtom::NetWmPing)) {
            E.xclient.window = FRoot;
            XSendEvent(FDisplay, FRoot, False, SubstructureNotifyMask | SubstructureRedirectMask, &E);
        } else if (Protocol == A(TAtom::WmDeleteWindow) && !FOrder.empty()) {
            // Closing the application's button closes its main window.
            if (TX11Window* Main = Find(FOrder.front())) Main->Events().NativeCloseRequested();
        }
        return;
    }
    if (E.type == PropertyNotify && E.xproperty.atom == A(TAtom::WmState) && FLeaderMapped &&
        E.xproperty.state == PropertyNewValue && WindowManagerState(FLeader) == NormalState) {
        // The user restored the application from the taskbar: show its main window instead.
        XIconifyWindow(FDisplay, FLeader, FScreen);
        for (Window Handle : FOrder)
            if (TX11Window* W = Find(Handle); W && W->Mapped()) {
                W->BringToFront();
                break;
            }
    }
}

// --- Windows ---------------------------------------------------------------------------------

void TX11Backend::Register(TX11Window* W) {
    FWindows[W->XWindow()] = W;
    FOrder.push_back(W->XWindow());
}

void TX11Backend::Unregister(Window Handle) noexcept {
    FWindows.erase(Handle);
    std::erase(FOrder, Handle);
    if (FActive == Handle) FActive = 0;
    if (FClickWindow == Handle) FClickWindow = 0;
    UpdateLeader();
}

long TX11Backend::WindowManagerState(Window W) const {
    Atom Type = None;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    long State = WithdrawnState;
    if (XGetWindowProperty(FDisplay, W, A(TAtom::WmState), 0, 2, False, A(TAtom::WmState), &Type, &Format, &Count,
                           &After, &Data) == Success &&
        Data && Format == 32 && Count >= 1)
        State = reinterpret_cast<long*>(Data)[0];
    if (Data) XFree(Data);
    return State;
}

TX11Window* TX11Backend::Find(Window Handle) const {
    auto It = FWindows.find(Handle);
    return It == FWindows.end() ? nullptr : It->second;
}

std::string TX11Backend::TakeStartupId() { return std::exchange(FStartupId, {}); }

void TX11Backend::SendStartupComplete(Window From, const std::string& Id) {
    std::string Message = StartupRemoveMessage(Id);
    Message.push_back('\0');  // the terminating byte is part of the message
    XEvent E{};
    E.xclient.type = ClientMessage;
    E.xclient.window = From;
    E.xclient.format = 8;
    for (std::size_t Offset = 0; Offset < Message.size(); Offset += 20) {
        E.xclient.message_type = A(Offset == 0 ? TAtom::NetStartupInfoBegin : TAtom::NetStartupInfo);
        std::memset(E.xclient.data.b, 0, sizeof E.xclient.data.b);
        std::memcpy(E.xclient.data.b, Message.data() + Offset, std::min<std::size_t>(20, Message.size() - Offset));
        XSendEvent(FDisplay, FRoot, False, PropertyChangeMask, &E);
    }
    XFlush(FDisplay);
}

void TX11Backend::SendNetWmState(Window W, bool Add, TAtom First, TAtom Second) {
    XEvent E{};
    E.xclient.type = ClientMessage;
    E.xclient.window = W;
    E.xclient.message_type = A(TAtom::NetWmState);
    E.xclient.format = 32;
    E.xclient.data.l[0] = Add ? 1 : 0;
    E.xclient.data.l[1] = static_cast<long>(A(First));
    E.xclient.data.l[2] = Second == TAtom::Count ? 0 : static_cast<long>(A(Second));
    E.xclient.data.l[3] = 1;  // a normal application asks
    XSendEvent(FDisplay, FRoot, False, SubstructureNotifyMask | SubstructureRedirectMask, &E);
}

std::unique_ptr<TX11Window> TX11Backend::MakeWindow(const TNativeWindowDesc& Desc, INativeWindowEvents& Events,
                                                    bool Dialog, Window TransientFor) {
    Leader();
    auto W = std::make_unique<TX11Window>(*this, Desc, Events, Dialog, TransientFor);
    Register(W.get());
    return W;
}

std::unique_ptr<INativeWindow> TX11Backend::OpenWindow(const TNativeWindowDesc& Desc,
                                                         INativeWindowEvents& Events) {
    return MakeWindow(Desc, Events, false, 0);
}

// --- Events ----------------------------------------------------------------------------------

namespace {
TNativeShift ShiftOf(unsigned State) {
    TNativeShift Shift;
    Shift.Shift = State & ShiftMask;
    Shift.Ctrl = State & ControlMask;
    Shift.Alt = State & Mod1Mask;
    Shift.Left = State & Button1Mask;
    Shift.Middle = State & Button2Mask;
    Shift.Right = State & Button3Mask;
    return Shift;
}

bool IsKeypad(KeySym Sym) { return Sym >= XK_KP_Space && Sym <= XK_KP_Equal; }

constexpr Time DoubleClickTime = 500;  // ms
constexpr int DoubleClickDistance = 4;  // pixels either way
}  // namespace

void TX11Backend::ProcessMessages(bool Wait) {
    XFlush(FDisplay);
    bool Dispatched = false;
    for (;;) {
        while (XPending(FDisplay) > 0) {
            XEvent E;
            XNextEvent(FDisplay, &E);
            Dispatch(E);
            Dispatched = true;
        }
        PaintDamaged();
        XFlush(FDisplay);
        if (!Wait || Dispatched) return;
        // The first time the program has nothing to do once a window has painted: what
        // assistive technology needs is looked for now, off the way to the first frame.
        if (!FAccessibilityStarted && FPainted) {
            FAccessibilityStarted = true;
            StartAccessibility(FLoop);
        }
        Dispatched = this->Wait();
    }
}

bool TX11Backend::Wait() {
    // Sleep in the kernel until the server or another source of the loop says something; the
    // display's own handler does nothing, as XPending then reads what the server sent.
    if (!FDisplayWatch) FDisplayWatch = FLoop.Watch(ConnectionNumber(FDisplay), TEventLoop::Readable, [](unsigned) {});
    return FLoop.RunOnce(std::nullopt);
}

void TX11Backend::PaintDamaged() {
    std::vector<Window> Handles = FOrder;
    for (Window Handle : Handles) {
        TX11Window* W = Find(Handle);
        int Left, Top, Right, Bottom;
        if (!W || !W->TakeDamage(Left, Top, Right, Bottom)) continue;
        TX11Canvas Canvas(*W, *this);
        Canvas.FillRect(Left, Top, Right, Bottom, W->Background());
        // The background goes out now: the handler may do slow work after drawing (the first
        // paint decodes and sends the icon), and the window must not wait for it to show.
        XFlush(FDisplay);
        FPainted = true;
        W->Events().NativePaint(Canvas, Left, Top, Right, Bottom);
    }
}

void TX11Backend::Dispatch(XEvent& E) {
    if (E.type == MappingNotify) {
        XRefreshKeyboardMapping(&E.xmapping);
        return;
    }
    if (FLeader && E.xany.window == FLeader) {
        DispatchLeader(E);
        return;
    }
    TX11Window* W = Find(E.xany.window);
    if (!W) return;  // a window already destroyed, or not ours
    Window Handle = W->XWindow();
    INativeWindowEvents& Events = W->Events();
    // Callbacks may destroy the window; after each one, look it up again before going on.
    auto Alive = [&] { return Find(Handle) != nullptr; };
    switch (E.type) {
        case Expose:
            W->AddDamage(E.xexpose.x, E.xexpose.y, E.xexpose.x + E.xexpose.width, E.xexpose.y + E.xexpose.height);
            break;
        case MapNotify: {
            W->OnMapped(true);
            if (!W->PendingStartupId().empty()) {
                std::string Id = W->PendingStartupId();
                W->ClearStartupId();
                SendStartupComplete(Handle, Id);
            }
            Events.NativeShown();
            break;
        }
        case UnmapNotify:
            W->OnMapped(false);
            Events.NativeHidden();
            break;
        case ReparentNotify:
            W->OnReparented(E.xreparent.parent == FRoot);
            break;
        case ConfigureNotify: {
            int Left = 0, Top = 0;
            auto [Moved, Resized] = W->OnConfigure(E.xconfigure, Left, Top);
            if (Resized) Events.NativeResized(W->ClientWidth(), W->ClientHeight());
            if (Moved && Alive()) Events.NativeMoved(Left, Top);
            break;
        }
        case PropertyNotify: {
            if (E.xproperty.atom == A(TAtom::NetWmState) || E.xproperty.atom == A(TAtom::WmState)) {
                TNativeState State;
                if (W->RefreshState(State)) Events.NativeStateChanged(State);
            } else if (E.xproperty.atom == A(TAtom::NetFrameExtents)) {
                W->RefreshFrameExtents();
            }
            break;
        }
        case FocusIn:
        case FocusOut: {
            if (E.xfocus.mode == NotifyGrab || E.xfocus.mode == NotifyUngrab) break;
            if (E.xfocus.detail == NotifyInferior || E.xfocus.detail == NotifyPointer) break;
            bool Active = E.type == FocusIn;
            if (Active)
                FActive = Handle;
            else if (FActive == Handle)
                FActive = 0;
            W->Accessible().SetState(TAccessibleState::Active, Active);
            Events.NativeActivated(Active);
            break;
        }
        case ClientMessage: {
            if (E.xclient.message_type != A(TAtom::WmProtocols)) break;
            Atom Protocol = static_cast<Atom>(E.xclient.data.l[0]);
            if (Protocol == A(TAtom::NetWmPing)) {
                // Answering pings tells the window manager the program is not hung.
                E.xclient.window = FRoot;
                XSendEvent(FDisplay, FRoot, False, SubstructureNotifyMask | SubstructureRedirectMask, &E);
            } else if (Protocol == A(TAtom::WmDeleteWindow)) {
                Events.NativeCloseRequested();
            }
            break;
        }
        case ButtonPress:
        case ButtonRelease: {
            if (!W->AcceptsInput()) break;
            const XButtonEvent& B = E.xbutton;
            TNativeShift Shift = ShiftOf(B.state);
            if (B.button == Button4 || B.button == Button5) {
                if (E.type == ButtonPress) Events.NativeMouseWheel(Shift, B.button == Button4 ? 120 : -120, B.x, B.y);
                break;
            }
            TNativeMouseButton Button;
            if (B.button == Button1)
                Button = TNativeMouseButton::Left;
            else if (B.button == Button2)
                Button = TNativeMouseButton::Middle;
            else if (B.button == Button3)
                Button = TNativeMouseButton::Right;
            else
                break;  // extra buttons (horizontal scrolling, back/forward) are not reported
            if (E.type == ButtonRelease) {
                Events.NativeMouseUp(Button, Shift, B.x, B.y);
                break;
            }
            bool Double = false;
            if (Button == TNativeMouseButton::Left) {
                Double = FClickWindow == Handle && B.time - FClickTime <= DoubleClickTime &&
                         std::abs(B.x - FClickX) <= DoubleClickDistance &&
                         std::abs(B.y - FClickY) <= DoubleClickDistance;
                // A third click starts over instead of making a second double click.
                FClickWindow = Double ? 0 : Handle;
                FClickTime = B.time;
                FClickX = B.x;
                FClickY = B.y;
            }
            Shift.Double = Double;
            Events.NativeMouseDown(Button, Shift, B.x, B.y);
            if (Double && Alive()) Events.NativeDoubleClick(Shift, B.x, B.y);
            break;
        }
        case MotionNotify: {
            if (!W->AcceptsInput()) break;
            // Only the latest position of a burst of motion matters.
            XEvent Next;
            while (XEventsQueued(FDisplay, QueuedAlready) > 0) {
                XPeekEvent(FDisplay, &Next);
                if (Next.type != MotionNotify || Next.xmotion.window != Handle) break;
                XNextEvent(FDisplay, &E);
            }
            Events.NativeMouseMove(ShiftOf(E.xmotion.state), E.xmotion.x, E.xmotion.y);
            break;
        }
        case KeyPress:
        case KeyRelease: {
            if (!W->AcceptsInput()) break;
            char Buffer[32] = {};
            KeySym Sym = NoSymbol;
            int Length = XLookupString(&E.xkey, Buffer, sizeof Buffer, &Sym, nullptr);
            KeySym Base = IsKeypad(Sym) ? Sym : XLookupKeysym(&E.xkey, 0);
            std::uint16_t Key = VirtualKeyFromKeySym(Base);
            if (!Key) Key = VirtualKeyFromKeySym(Sym);
            TNativeShift Shift = ShiftOf(E.xkey.state);
            if (E.type == KeyRelease) {
                if (Key) Events.NativeKeyUp(Key, Shift);
                break;
            }
            if (Key) Events.NativeKeyDown(Key, Shift);
            if (!Alive() || Shift.Alt) break;  // Alt+key is a command, not typing
            std::string Text;
            if (Length == 1 && (static_cast<unsigned char>(Buffer[0]) < 0x20 || Buffer[0] == 0x7F))
                Text.assign(1, Buffer[0]);  // Return, Tab, Backspace, Escape, Ctrl+letter
            else
                Text = KeySymToUtf8(Sym);
            if (!Text.empty()) Events.NativeKeyPress(Text);
            break;
        }
        default:
            break;
    }
}

}  // namespace x11

std::unique_ptr<INativeBackend> CreateX11Backend(std::string_view DisplayName) {
    return std::make_unique<x11::TX11Backend>(DisplayName);
}

}  // namespace keel

namespace {

bool X11Reachable(std::string& Why) {
    const char* Display = std::getenv("DISPLAY");
    if (Display != nullptr && *Display != '\0') return true;
    Why = "the DISPLAY environment variable is not set";
    return false;
}

std::unique_ptr<keel::INativeBackend> MakeX11Backend() { return keel::CreateX11Backend(); }

}  // namespace

// Tried after Wayland, where both are there: an X server under a Wayland session is its
// compatibility layer.
KEEL_BACKEND_ENTRY(X11, {.Name = "x11", .Order = 20, .Reachable = &X11Reachable, .Create = &MakeX11Backend});
