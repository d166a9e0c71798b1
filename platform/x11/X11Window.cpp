// Top-level windows on X11: creation with the ICCCM/EWMH properties a desktop expects, the
// window's part of event handling, and the canvas that paints into its image.
#include <keel/x11/X11Internal.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <keel/linux/Text.h>
#include <keel/objects/Exceptions.h>
#include <keel/objects/System.h>

namespace keel::x11 {

namespace {

constexpr std::uint32_t WindowEvents =
    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_KEY_PRESS |
    XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
    XCB_EVENT_MASK_POINTER_MOTION;

// WM_HINTS and WM_NORMAL_HINTS flags.
constexpr std::uint32_t InputHint = 1, StateHint = 2, WindowGroupHint = 64;
constexpr std::uint32_t USPosition = 1, PPosition = 4, PSize = 8, PMinSize = 16, PMaxSize = 32, PWinGravity = 512;
constexpr std::uint32_t NormalState = 1, IconicState = 3;

// The cast matters where char is signed: there a byte such as 0xC3 is negative and would pass as
// below 0x80. Empty text counts as ASCII.
bool IsAscii(std::string_view Text) {
    return std::all_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

std::uint16_t Extent(int Value) { return static_cast<std::uint16_t>(std::clamp(Value, 0, 32767)); }
std::int16_t Coordinate(int Value) { return static_cast<std::int16_t>(std::clamp(Value, -32768, 32767)); }

}  // namespace

TX11Window::TX11Window(TX11Backend& Backend, const TNativeWindowDesc& Desc, INativeWindowEvents& Events, bool Dialog,
                       xcb_window_t TransientFor)
    : FBackend(Backend),
      FEvents(Events),
      FConnection(Backend.Connection()),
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
      FCaption(Desc.Caption) {
    // The server refuses a window without area (BadValue): said here, without asking it.
    if (FWidth == 0 || FHeight == 0)
        throw EWindowSystemError(Format("Cannot create the window \"%s\": %s", {FCaption, X11ErrorText(XCB_VALUE)}));
    // The server fills exposed areas with the background pixel before we are asked to paint,
    // so the window shows its colour from the first frame.
    FCursorShape = Desc.Cursor;
    xcb_cursor_t Cursor = Backend.CursorFor(Desc.Cursor);
    std::uint32_t Values[5] = {Backend.PixelOf(FBackground), 0, XCB_GRAVITY_NORTH_WEST, WindowEvents, Cursor};
    std::uint32_t Mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK;
    if (Cursor != XCB_NONE) Mask |= XCB_CW_CURSOR;
    FHandle = xcb_generate_id(FConnection);
    // Checked: a window the server refuses becomes an exception, not a line on stderr.
    xcb_void_cookie_t Created = xcb_create_window_checked(
        FConnection, XCB_COPY_FROM_PARENT, FHandle, Backend.Root(), Coordinate(FLeft), Coordinate(FTop),
        static_cast<std::uint16_t>(std::min(FWidth, 32767)), static_cast<std::uint16_t>(std::min(FHeight, 32767)), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, Mask, Values);

    SetNames(Desc.Caption);
    // Every window of the program: the program's name and the application's.
    std::string Instance(ProgramName());
    std::string Class = Instance + '\0' + ApplicationClassName(Instance) + '\0';
    Backend.SetString(FHandle, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, Class);
    char Host[256] = {};
    ::gethostname(Host, sizeof Host - 1);
    Backend.SetString(FHandle, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, Host);
    std::uint32_t Pid = static_cast<std::uint32_t>(::getpid());
    Backend.SetProperty32(FHandle, Backend.A(TAtom::NetWmPid), XCB_ATOM_CARDINAL, std::span(&Pid, 1));
    xcb_window_t Leader = Backend.Leader();
    Backend.SetProperty32(FHandle, Backend.A(TAtom::WmClientLeader), XCB_ATOM_WINDOW, std::span(&Leader, 1));
    // With SYNC, the window manager can wait for a resized window to have painted before it
    // draws the frame at the new size.
    std::vector<std::uint32_t> Protocols = {Backend.A(TAtom::WmDeleteWindow), Backend.A(TAtom::NetWmPing)};
    FSyncCounter = Backend.CreateCounter();
    if (FSyncCounter) {
        Protocols.push_back(Backend.A(TAtom::NetWmSyncRequest));
        Backend.SetProperty32(FHandle, Backend.A(TAtom::NetWmSyncRequestCounter), XCB_ATOM_CARDINAL,
                              std::span(&FSyncCounter, 1));
    }
    Backend.SetProperty32(FHandle, Backend.A(TAtom::WmProtocols), XCB_ATOM_ATOM, Protocols);
    SetWmHints();
    SetNormalHints();
    std::uint32_t Type = Backend.A(Dialog ? TAtom::NetWmWindowTypeDialog
                                          : (FBorder == TNativeBorder::ToolWindow || FBorder == TNativeBorder::SizeToolWin)
                                                ? TAtom::NetWmWindowTypeUtility
                                                : TAtom::NetWmWindowTypeNormal);
    Backend.SetProperty32(FHandle, Backend.A(TAtom::NetWmWindowType), XCB_ATOM_ATOM, std::span(&Type, 1));
    if (!Desc.Icons.empty()) SetIcons(Desc.Icons);
    SetMotifHints();
    SetNetWmState();
    if (TransientFor)
        Backend.SetProperty32(FHandle, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, std::span(&TransientFor, 1));
    if (!Dialog) {
        FStartupId = Backend.TakeStartupId();
        if (!FStartupId.empty())
            Backend.SetString(FHandle, Backend.A(TAtom::NetStartupId), Backend.A(TAtom::Utf8String), FStartupId);
    }
    // Whether the server made the window is known once it answers a request sent after it;
    // nothing waits for that here (it would be a round trip before the first frame). The loop
    // reads the answer with the window's first events (CreationChecked), before dispatching them.
    FCreateSequence = Created.sequence;
    FCheckSequence = xcb_get_input_focus(FConnection).sequence;
    Flush();
}

bool TX11Window::CreationChecked(std::string& Error) {
    if (!FCheckSequence) return true;
    void* Reply = nullptr;
    xcb_generic_error_t* Failed = nullptr;
    if (!xcb_poll_for_reply(FConnection, FCheckSequence, &Reply, &Failed)) return false;
    std::free(Reply);
    std::free(Failed);
    Reply = nullptr;
    Failed = nullptr;
    if (xcb_poll_for_reply(FConnection, FCreateSequence, &Reply, &Failed) && Failed)
        Error = Format("Cannot create the window \"%s\": %s", {FCaption, X11ErrorText(Failed->error_code)});
    std::free(Failed);
    std::free(Reply);
    FCheckSequence = FCreateSequence = 0;
    return true;
}

TX11Window::~TX11Window() {
    FBackend.Unregister(FHandle);
    if (FCheckSequence) {
        xcb_discard_reply(FConnection, FCheckSequence);
        xcb_discard_reply(FConnection, FCreateSequence);
    }
    if (FBackend.Ending()) return;  // the server destroys what a client leaves as it disconnects
    FBackend.DestroyCounter(FSyncCounter);
    xcb_destroy_window(FConnection, FHandle);
    xcb_flush(FConnection);
}

void TX11Window::Flush() { xcb_flush(FConnection); }

void TX11Window::SetNames(std::string_view Caption) {
    // WM_NAME is Latin-1 by type STRING; anything else goes as UTF8_STRING, which window
    // managers read, and _NET_WM_NAME carries the exact UTF-8 text in any case.
    xcb_atom_t Utf8 = FBackend.A(TAtom::Utf8String);
    xcb_atom_t LegacyType = IsAscii(Caption) ? xcb_atom_t{XCB_ATOM_STRING} : Utf8;
    FBackend.SetString(FHandle, XCB_ATOM_WM_NAME, LegacyType, Caption);
    FBackend.SetString(FHandle, XCB_ATOM_WM_ICON_NAME, LegacyType, Caption);
    FBackend.SetString(FHandle, FBackend.A(TAtom::NetWmName), Utf8, Caption);
    FBackend.SetString(FHandle, FBackend.A(TAtom::NetWmIconName), Utf8, Caption);
}

void TX11Window::SetWmHints() {
    // flags, input, initial state, icon pixmap, icon window, icon x, y, icon mask, window group
    std::uint32_t Hints[9] = {InputHint | StateHint | WindowGroupHint,
                              FEnabled ? 1U : 0U,
                              FState == TNativeState::Minimized ? IconicState : NormalState,
                              0, 0, 0, 0, 0,
                              FBackend.Leader()};
    FBackend.SetProperty32(FHandle, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, Hints);
}

void TX11Window::SetNormalHints() {
    // flags, x, y, width, height, minimum, maximum, increments, aspects, base, gravity
    std::uint32_t H[18] = {};
    auto Put = [&](int Index, int Value) { H[Index] = static_cast<std::uint32_t>(Value); };
    H[0] = PSize | PWinGravity;
    // Position flags only when the program places the window; otherwise the window manager does.
    if (FUsePosition) H[0] |= USPosition | PPosition;
    Put(1, FLeft);
    Put(2, FTop);
    Put(3, FWidth);
    Put(4, FHeight);
    if (IsFixedBorder(FBorder)) {
        H[0] |= PMinSize | PMaxSize;
        Put(5, FWidth);
        Put(6, FHeight);
        Put(7, FWidth);
        Put(8, FHeight);
    } else {
        if (FMinWidth > 0 || FMinHeight > 0) {
            H[0] |= PMinSize;
            Put(5, std::max(FMinWidth, 1));
            Put(6, std::max(FMinHeight, 1));
        }
        if (FMaxWidth > 0 || FMaxHeight > 0) {
            H[0] |= PMaxSize;
            Put(7, FMaxWidth > 0 ? FMaxWidth : 32767);
            Put(8, FMaxHeight > 0 ? FMaxHeight : 32767);
        }
    }
    H[17] = XCB_GRAVITY_NORTH_WEST;
    FBackend.SetProperty32(FHandle, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, H);
}

void TX11Window::SetNetWmState() {
    std::vector<std::uint32_t> States;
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
        xcb_delete_property(FConnection, FHandle, FBackend.A(TAtom::NetWmState));
    else
        FBackend.SetProperty32(FHandle, FBackend.A(TAtom::NetWmState), XCB_ATOM_ATOM, States);
}

void TX11Window::SetMotifHints() {
    TMotifHints Hints = MotifHintsFor(FBorder, FSystemMenu, FMinimizeBox, FMaximizeBox);
    std::uint32_t Items[5] = {Hints.Flags, Hints.Functions, Hints.Decorations, Hints.InputMode, Hints.State};
    FBackend.SetProperty32(FHandle, FBackend.A(TAtom::MotifWmHints), FBackend.A(TAtom::MotifWmHints), Items);
}

// --- INativeWindow ---------------------------------------------------------------------------

void TX11Window::Show() {
    if (FState == TNativeState::Minimized && FShown) return;
    // The user's action this window answers: the launch's (its id's time), else the last
    // input to the program.
    std::optional<std::uint32_t> Time;
    if (FBackend.LastUserTime()) Time = FBackend.LastUserTime();
    if (!FEverShown) {
        // Window managers give focus to a new window by it.
        FEverShown = true;
        if (std::optional<std::uint32_t> Launch = StartupIdTime(FStartupId)) Time = Launch;
        if (Time) FBackend.SetProperty32(FHandle, FBackend.A(TAtom::NetWmUserTime), XCB_ATOM_CARDINAL, std::span(&*Time, 1));
    }
    // A window manager may keep the focus from a normal window that skips the taskbar (a form
    // while the application carries the button, and every form but the main one): such a
    // window takes it itself once it is on the screen, for the action it answers. The server
    // refuses when the user has gone elsewhere since.
    if (!FShown && !FTaskbar && !FDialog && FEnabled && FState != TNativeState::Minimized)
        TakeFocus(Time.value_or(XCB_CURRENT_TIME));
    FShown = true;
    xcb_map_window(FConnection, FHandle);
    FBackend.UpdateLeader();
    Flush();
}

void TX11Window::Hide() {
    // Withdrawing (not just unmapping) tells the window manager to forget the window.
    FShown = false;
    FFocusPending = false;
    FBackend.Withdraw(FHandle);
    FBackend.UpdateLeader();
    Flush();
}

void TX11Window::SetCaption(std::string_view Caption) {
    SetNames(Caption);
    Flush();
}

void TX11Window::SetBounds(int Left, int Top, int ClientWidth, int ClientHeight, bool UsePosition) {
    FLeft = Left;
    FTop = Top;
    FWidth = std::max(ClientWidth, 1);
    FHeight = std::max(ClientHeight, 1);
    FUsePosition = UsePosition;
    SetNormalHints();
    if (UsePosition) {
        std::uint32_t Values[4] = {static_cast<std::uint32_t>(Coordinate(Left)),
                                   static_cast<std::uint32_t>(Coordinate(Top)), Extent(FWidth), Extent(FHeight)};
        xcb_configure_window(FConnection, FHandle,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             Values);
    } else {
        std::uint32_t Values[2] = {Extent(FWidth), Extent(FHeight)};
        xcb_configure_window(FConnection, FHandle, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, Values);
    }
    Flush();
}

void TX11Window::SetBackground(std::uint32_t Color) {
    FBackground = Color;
    std::uint32_t Pixel = FBackend.PixelOf(Color);
    xcb_change_window_attributes(FConnection, FHandle, XCB_CW_BACK_PIXEL, &Pixel);
    Invalidate();
}

void TX11Window::SetBorder(TNativeBorder Border, bool SystemMenu, bool MinimizeBox, bool MaximizeBox) {
    FBorder = Border;
    FSystemMenu = SystemMenu;
    FMinimizeBox = MinimizeBox;
    FMaximizeBox = MaximizeBox;
    SetMotifHints();
    SetNormalHints();
    Flush();
}

void TX11Window::SetState(TNativeState State) {
    TNativeState Old = FState;
    FState = State;
    if (!FShown) {
        // Not managed: the properties are read when the window is mapped.
        SetWmHints();
        SetNetWmState();
        Flush();
        return;
    }
    if (State == TNativeState::Minimized) {
        FBackend.Iconify(FHandle);
    } else {
        if (Old == TNativeState::Minimized || FReportedState == TNativeState::Minimized)
            xcb_map_window(FConnection, FHandle);
        FBackend.SendNetWmState(FHandle, State == TNativeState::Maximized, TAtom::NetWmStateMaximizedVert,
                                TAtom::NetWmStateMaximizedHorz);
    }
    Flush();
}

void TX11Window::SetEnabled(bool Enabled) {
    FEnabled = Enabled;
    SetWmHints();
    Flush();
}

void TX11Window::SetCursor(TNativeCursor Cursor) {
    FCursorShape = Cursor;
    std::uint32_t C = FBackend.CursorFor(Cursor);
    xcb_change_window_attributes(FConnection, FHandle, XCB_CW_CURSOR, &C);
    Flush();
}

void TX11Window::SetIcons(std::span<const TArgbImage> Icons) {
    xcb_atom_t Icon = FBackend.A(TAtom::NetWmIcon), Pending = FBackend.A(TAtom::KeelIconPending);
    // The requests read the images' pixels where they are: the data is never copied whole.
    std::vector<std::uint32_t> Sizes;
    std::vector<TItems> Pieces = NetWmIconPieces(Icons, Sizes);
    std::size_t Items = 0;
    for (TItems Piece : Pieces) Items += Piece.size();
    if (Items == 0) {
        xcb_delete_property(FConnection, FHandle, Icon);
        Flush();
        return;
    }
    std::size_t Max = FBackend.MaxRequestUnits();
    if (FitsOneRequest(Items, Max)) {
        // One request: readers see the old icon or the new one.
        FBackend.SendProperty32(XCB_PROP_MODE_REPLACE, FHandle, Icon, XCB_ATOM_CARDINAL, Pieces, 0, Items);
        Flush();
        return;
    }
    // Too large for one request: the items go out in pieces under a private name, then swap
    // with _NET_WM_ICON in one request, so that readers still never see a partial icon.
    std::size_t Piece = Max - 6;
    for (std::size_t Done = 0; Done < Items; Done += Piece)
        FBackend.SendProperty32(Done == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND, FHandle, Pending,
                                XCB_ATOM_CARDINAL, Pieces, Done, std::min(Piece, Items - Done));
    // Rotating needs both properties to exist; appending nothing creates an empty one.
    xcb_change_property(FConnection, XCB_PROP_MODE_APPEND, FHandle, Icon, XCB_ATOM_CARDINAL, 32, 0, nullptr);
    xcb_atom_t Swap[] = {Icon, Pending};
    xcb_rotate_properties(FConnection, FHandle, 2, 1, Swap);
    xcb_delete_property(FConnection, FHandle, Pending);
    Flush();
}

void TX11Window::SetTaskbarButton(bool TaskbarButton) {
    FTaskbar = TaskbarButton;
    if (!FShown)
        SetNetWmState();
    else
        FBackend.SendNetWmState(FHandle, !TaskbarButton, TAtom::NetWmStateSkipTaskbar, TAtom::NetWmStateSkipPager);
    Flush();
}

void TX11Window::Invalidate() {
    // Painted from the image on the next turn of the loop; an unmapped window paints when
    // the server exposes it.
    if (FMapped) AddDamage(0, 0, FReportedWidth, FReportedHeight);
}

void TX11Window::BringToFront() { BringToFront(FBackend.UserActionTime()); }

void TX11Window::BringToFront(xcb_timestamp_t Time) {
    // Source 1: a normal application asks, for the user action at Time, while the window
    // active now is ours (0: none of ours). A window manager weighs the time against the
    // user's later actions elsewhere before it grants the activation.
    FBackend.SendToRoot(FHandle, FBackend.A(TAtom::NetActiveWindow), {1, Time, FBackend.ActiveWindow(), 0, 0});
    std::uint32_t Above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(FConnection, FHandle, XCB_CONFIG_WINDOW_STACK_MODE, &Above);
    xcb_map_window(FConnection, FHandle);
    Flush();
}

// --- Event support ---------------------------------------------------------------------------

void TX11Window::TakeFocus(xcb_timestamp_t Time) {
    FFocusPending = !FViewable;
    FFocusTime = Time;
    if (FViewable) FBackend.SetFocus(FHandle, Time);
}

void TX11Window::OnViewable(bool Viewable) {
    FViewable = Viewable;
    if (!Viewable || !FFocusPending) return;
    FFocusPending = false;
    // A message box that came up meanwhile keeps the focus; it hands it on when it closes.
    if (FBackend.ModalWindow() && FBackend.ModalWindow() != FHandle) return;
    FBackend.SetFocus(FHandle, FFocusTime);
}

void TX11Window::SyncRequested(std::uint64_t Value) {
    FSyncValue = Value;
    FSyncPending = true;
    FSyncConfigured = false;
}

void TX11Window::SyncPainted() {
    if (!FSyncPending || !FSyncConfigured) return;
    FSyncPending = FSyncConfigured = false;
    FBackend.SetCounter(FSyncCounter, FSyncValue);
}

bool TX11Window::AcceptsInput() const {
    // While a modal window is set, the others refuse input even if enabled. With two nested
    // message boxes only the inner one accepts it, until Run puts the outer one back.
    return FEnabled && (FBackend.ModalWindow() == 0 || FBackend.ModalWindow() == FHandle);
}

void TX11Window::AddDamage(int Left, int Top, int Right, int Bottom) {
    TPixRect R{Left, Top, Right, Bottom};
    if (R.Empty()) return;
    if (!FDamaged) {
        FDamage = R;
        FDamaged = true;
        return;
    }
    FDamage.Left = std::min(FDamage.Left, Left);
    FDamage.Top = std::min(FDamage.Top, Top);
    FDamage.Right = std::max(FDamage.Right, Right);
    FDamage.Bottom = std::max(FDamage.Bottom, Bottom);
}

bool TX11Window::TakeDamage(TPixRect& Damage) {
    if (!FDamaged) return false;
    FDamaged = false;
    Damage = FDamage;
    return true;
}

TPixmap TX11Window::Image() {
    int Width = std::max(FReportedWidth, 0), Height = std::max(FReportedHeight, 0);
    if (Width != FImageWidth || Height != FImageHeight) {
        // What the window showed stays where it was (north-west gravity): the image keeps it.
        std::vector<std::uint32_t> Pixels(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
        TPixmap New = TPixmap::Over(Pixels.data(), Width, Height, Width);
        FillRect(New, {0, 0, Width, Height}, FBackground);
        int KeepWidth = std::min(Width, FImageWidth), KeepHeight = std::min(Height, FImageHeight);
        for (int Y = 0; Y < KeepHeight; ++Y)
            std::copy_n(FPixels.data() + static_cast<std::size_t>(Y) * FImageWidth, KeepWidth, New.Row(Y));
        FPixels = std::move(Pixels);
        FImageWidth = Width;
        FImageHeight = Height;
    }
    return TPixmap::Over(FPixels.data(), FImageWidth, FImageHeight, FImageWidth);
}

bool TX11Window::RefreshState(TNativeState& State) {
    std::vector<std::uint32_t> Atoms = FBackend.GetProperty32(FHandle, FBackend.A(TAtom::NetWmState), XCB_ATOM_ATOM, 64);
    bool Hidden = false, Vert = false, Horz = false;
    for (std::uint32_t Atom : Atoms) {
        Hidden = Hidden || Atom == FBackend.A(TAtom::NetWmStateHidden);
        Vert = Vert || Atom == FBackend.A(TAtom::NetWmStateMaximizedVert);
        Horz = Horz || Atom == FBackend.A(TAtom::NetWmStateMaximizedHorz);
    }
    if (FBackend.WindowManagerState(FHandle) == IconicState) Hidden = true;
    State = Hidden ? TNativeState::Minimized : (Vert && Horz) ? TNativeState::Maximized : TNativeState::Normal;
    if (State == FReportedState) return false;
    FReportedState = State;
    FState = State;
    return true;
}

void TX11Window::RefreshFrameExtents() {
    // left, right, top, bottom
    std::vector<std::uint32_t> Extents =
        FBackend.GetProperty32(FHandle, FBackend.A(TAtom::NetFrameExtents), XCB_ATOM_CARDINAL, 4);
    if (Extents.size() == 4) {
        FFrameLeft = static_cast<int>(Extents[0]);
        FFrameTop = static_cast<int>(Extents[2]);
    }
    ReportClientOrigin();
}

void TX11Window::ReportClientOrigin() {
    FEvents.NativeClientOrigin(FReportedLeft + FFrameLeft, FReportedTop + FFrameTop);
}

std::pair<bool, bool> TX11Window::OnConfigure(const xcb_configure_notify_event_t& E, int& Left, int& Top) {
    bool Resized = E.width != FReportedWidth || E.height != FReportedHeight;
    FReportedWidth = E.width;
    FReportedHeight = E.height;
    // Once reparented into a frame, real events give the position inside the frame, and the
    // window manager sends a synthetic one with the position on the root only for a pure move;
    // after a resize we ask the server where the window is (one round trip, with a deadline).
    int X = E.x, Y = E.y;
    bool Synthetic = E.response_type & 0x80;
    if (!Synthetic && FReparented) {
        unsigned Sequence = xcb_translate_coordinates(FConnection, FHandle, FBackend.Root(), 0, 0).sequence;
        TReply<xcb_translate_coordinates_reply_t> Where(static_cast<xcb_translate_coordinates_reply_t*>(
            FBackend.AwaitReply(Sequence, std::chrono::steady_clock::now() + std::chrono::seconds(1))));
        if (Where) {
            X = Where->dst_x;
            Y = Where->dst_y;
        }
    }
    int NewLeft = X - FFrameLeft, NewTop = Y - FFrameTop;
    bool Moved = NewLeft != FReportedLeft || NewTop != FReportedTop;
    FReportedLeft = NewLeft;
    FReportedTop = NewTop;
    Left = FReportedLeft;
    Top = FReportedTop;
    ReportClientOrigin();
    return {Moved, Resized};
}

// --- Canvas ----------------------------------------------------------------------------------

}  // namespace keel::x11
