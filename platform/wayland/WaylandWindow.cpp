// Top-level windows on Wayland: the surface and its xdg_toplevel role, configure and ack,
// scale, decorations (the compositor's or ours), shared-memory buffers, and painting.
#include <keel/wayland/WaylandInternal.h>  // first: see there

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <keel/objects/Exceptions.h>
#include <keel/objects/System.h>
#include <keel/linux/Rounding.h>
#include <keel/linux/Text.h>

namespace keel::wayland {

namespace {

TWaylandWindow& Self(void* Data) { return *static_cast<TWaylandWindow*>(Data); }

const wl_surface_listener SurfaceListener = {
    [](void* Data, wl_surface*, wl_output* Output) { Self(Data).OnSurfaceEnter(Output); },
    [](void* Data, wl_surface*, wl_output* Output) { Self(Data).OnSurfaceLeave(Output); },
};

const xdg_surface_listener XdgSurfaceListener = {
    [](void* Data, xdg_surface*, std::uint32_t Serial) { Self(Data).OnXdgConfigure(Serial); },
};

const xdg_toplevel_listener ToplevelListener = {
    [](void* Data, xdg_toplevel*, std::int32_t Width, std::int32_t Height, wl_array* States) {
        Self(Data).OnToplevelConfigure(Width, Height, States);
    },
    [](void* Data, xdg_toplevel*) { Self(Data).OnToplevelClose(); },
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},  // configure_bounds (not bound)
    [](void*, xdg_toplevel*, wl_array*) {},                  // wm_capabilities (not bound)
};

const zxdg_toplevel_decoration_v1_listener DecorationListener = {
    [](void* Data, zxdg_toplevel_decoration_v1*, std::uint32_t Mode) { Self(Data).OnDecorationMode(Mode); },
};

const wp_fractional_scale_v1_listener FractionalListener = {
    [](void* Data, wp_fractional_scale_v1*, std::uint32_t Scale) { Self(Data).OnPreferredScale(Scale); },
};

const wl_callback_listener FrameListener = {
    [](void* Data, wl_callback*, std::uint32_t) { Self(Data).OnFrameDone(); },
};

const wl_buffer_listener BufferListener = {
    [](void* Data, wl_buffer* Buffer) { Self(Data).OnBufferRelease(Buffer); },
};

bool IsFixedBorder(TNativeBorder Border) {
    return Border != TNativeBorder::Sizeable && Border != TNativeBorder::SizeToolWin;
}

// Shared memory for a buffer; false (said once on stderr) when the system refuses.
bool MakeShm(std::size_t Bytes, int& Fd, void*& Memory) {
    Fd = ::memfd_create("keel-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (Fd >= 0 && ::ftruncate(Fd, static_cast<off_t>(Bytes)) == 0) {
        // The compositor maps it too: it must never shrink under it.
        ::fcntl(Fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
        // Every page is drawn at once: made in one go here rather than one fault at a time.
        Memory = ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, Fd, 0);
        if (Memory != MAP_FAILED) return true;
    }
    static bool Said = false;
    if (!Said) {
        ReportLine(Format("cannot make a window buffer of %s bytes: %s",
                          {std::to_string(Bytes), std::string(std::strerror(errno))}));
        Said = true;
    }
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
    Memory = nullptr;
    return false;
}

TPixRect Intersect(TPixRect A, TPixRect B) {
    return {std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
}

TPixRect Union(TPixRect A, TPixRect B) {
    if (A.Empty()) return B;
    if (B.Empty()) return A;
    return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom)};
}

constexpr std::size_t MaxBuffers = 4;

// Buffer pixels in logical pixels, rounded up: a minimum that holds them all.
int CeilToLogical(int Buffer, double Scale) {
    return CeilToInt(Buffer / (Scale > 0 ? Scale : 1) - 1e-9);
}

}  // namespace

// --- Creation --------------------------------------------------------------------------------

TWaylandWindow::TWaylandWindow(TWaylandDisplay& Display, const TNativeWindowDesc& Desc, INativeWindowEvents& Events,
                               TWaylandWindow* Parent)
    : FDisplay(Display),
      FEvents(Events),
      FParent(Parent),
      FCaption(Desc.Caption),
      FBackground(Desc.Background),
      FBorder(Desc.Border),
      FSystemMenu(Desc.SystemMenu),
      FMinimizeBox(Desc.MinimizeBox),
      FMaximizeBox(Desc.MaximizeBox),
      FState(Desc.State),
      FEnabled(Desc.Enabled),
      FCursor(Desc.Cursor),
      FClientWidth(std::max(Desc.ClientWidth, 1)),
      FClientHeight(std::max(Desc.ClientHeight, 1)),
      FMinWidth(Desc.MinWidth),
      FMinHeight(Desc.MinHeight),
      FMaxWidth(Desc.MaxWidth),
      FMaxHeight(Desc.MaxHeight) {
    FSurface = wl_compositor_create_surface(Display.Compositor());
    wl_surface_add_listener(FSurface, &SurfaceListener, this);
    FScale = Display.InitialScale();
    // Fractional scale needs both: the preferred scale, and a viewport to show a buffer of
    // any size at the logical size.
    if (Display.FractionalScaleManager() && Display.Viewporter()) {
        FFractional = wp_fractional_scale_manager_v1_get_fractional_scale(Display.FractionalScaleManager(), FSurface);
        wp_fractional_scale_v1_add_listener(FFractional, &FractionalListener, this);
        FViewport = wp_viewporter_get_viewport(Display.Viewporter(), FSurface);
    }
    // Without the compositor's decorations the frame is ours from the start.
    FDecorated = !Display.DecorationManager() && FBorder != TNativeBorder::None;
    Display.Register(this);
    // Its caption needs the font libraries (~13 ms to load): they load meanwhile, and the
    // frame is shown without the caption if they are not in by the first paint.
    if (FDecorated && !FCaption.empty()) FontsLoading();
}

bool TWaylandWindow::FontsLoading() {
    if (TTextRenderer::Ready()) return false;
    TWaylandDisplay& D = FDisplay;
    if (!D.FontsWatched()) {
        int Fd = TTextRenderer::Preload(CaptionFont(FrameStyle()));
        if (Fd < 0) return TTextRenderer::Preloading();  // under way, or no thread: loaded when drawn
        // Faces from the font cache may be drawn while fontconfig loads: when it is in, those
        // it answers otherwise are opened again and every window drawn again.
        auto Watch = std::make_shared<TEventLoop::TWatchId>();
        *Watch = D.Loop().Watch(Fd, TEventLoop::Readable, [&D, Fd, Watch](unsigned) {
            D.Loop().Unwatch(*Watch);
            ::close(Fd);
            D.SetFontsWatched(false);
            bool Changed = TTextRenderer::Settle();
            for (TWaylandWindow* W : std::vector<TWaylandWindow*>(D.Windows())) W->OnFontsReady(Changed);
        });
        D.SetFontsWatched(true);
    }
    return !TTextRenderer::Drawable(CaptionFont(FrameStyle()));
}

void TWaylandWindow::DesktopChanged() {
    FFrameDirty = true;
    Invalidate();
}

void TWaylandWindow::OnFontsReady(bool FacesChanged) {
    if (FacesChanged) DesktopChanged();
    if (!std::exchange(FCaptionPending, false)) return;
    FFrameDamage = Union(FFrameDamage, CaptionRect(BufferWidth(), BufferHeight(), FrameStyle()));
}

TWaylandWindow::~TWaylandWindow() {
    // A preload still under way ends before the windows do: the process may end next.
    TTextRenderer::Finish();
    FDisplay.Unregister(this);
    DestroyRole();
    if (FFrameCallback) wl_callback_destroy(FFrameCallback);
    // At exit the buffers' memory goes with the address space, and the requests with the
    // connection: the compositor destroys what a client leaves when it hangs up, so nothing
    // is unmapped page by page or sent (a send wakes the compositor while the program ends).
    bool Exiting = FDisplay.Exiting();
    DropBuffers(!Exiting);
    if (FViewport) wp_viewport_destroy(FViewport);
    if (FFractional) wp_fractional_scale_v1_destroy(FFractional);
    wl_surface_destroy(FSurface);
    if (!Exiting) wl_display_flush(FDisplay.Display());
}

void TWaylandWindow::CreateRole() {
    FXdgSurface = xdg_wm_base_get_xdg_surface(FDisplay.WmBase(), FSurface);
    xdg_surface_add_listener(FXdgSurface, &XdgSurfaceListener, this);
    FToplevel = xdg_surface_get_toplevel(FXdgSurface);
    xdg_toplevel_add_listener(FToplevel, &ToplevelListener, this);
    if (FParent && FParent->Toplevel()) xdg_toplevel_set_parent(FToplevel, FParent->Toplevel());
    xdg_toplevel_set_title(FToplevel, FCaption.c_str());
    std::string AppId = ApplicationDesktopId();
    xdg_toplevel_set_app_id(FToplevel, AppId.c_str());
    if (zxdg_decoration_manager_v1* Manager = FDisplay.DecorationManager()) {
        FDecoration = zxdg_decoration_manager_v1_get_toplevel_decoration(Manager, FToplevel);
        zxdg_toplevel_decoration_v1_add_listener(FDecoration, &DecorationListener, this);
        zxdg_toplevel_decoration_v1_set_mode(FDecoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    FSentMinWidth = FSentMinHeight = FSentMaxWidth = FSentMaxHeight = -1;
    ApplySizeLimits();
    if (FState == TNativeState::Maximized) xdg_toplevel_set_maximized(FToplevel);
    // The first commit has no buffer: the compositor answers with a configure, and the
    // buffer follows its ack.
    wl_surface_commit(FSurface);
}

void TWaylandWindow::DestroyRole() {
    if (FDecoration) zxdg_toplevel_decoration_v1_destroy(FDecoration);
    if (FToplevel) xdg_toplevel_destroy(FToplevel);
    if (FXdgSurface) xdg_surface_destroy(FXdgSurface);
    FDecoration = nullptr;
    FToplevel = nullptr;
    FXdgSurface = nullptr;
    FConfigured = false;
    FAckToCommit = false;
    FActive = false;
    // The frame asked for last may never be done once the surface is unmapped: shown again,
    // the window paints without waiting for it.
    if (FFrameCallback) wl_callback_destroy(FFrameCallback);
    FFrameCallback = nullptr;
    if (FMapped) {
        // Unmapped: a later Show starts over with a bufferless commit.
        wl_surface_attach(FSurface, nullptr, 0, 0);
        wl_surface_commit(FSurface);
        FMapped = false;
    }
    FCommittedScale = 0;
    FCommittedWidth = FCommittedHeight = 0;
}

// --- INativeWindow ---------------------------------------------------------------------------

void TWaylandWindow::Show() {
    if (FToplevel) return;
    CreateRole();
    wl_display_flush(FDisplay.Display());
    // While the compositor answers with the first configure, the first buffer is made and its
    // memory touched (the background), so that the paint after the configure finds it ready.
    if (TShmBuffer* B = FreeBuffer(); B && !B->Valid) FillRect(B->Pixmap(), {0, 0, B->Width, B->Height}, FBackground);
}

void TWaylandWindow::Hide() {
    if (!FToplevel) return;
    DestroyRole();
    wl_display_flush(FDisplay.Display());
    FEvents.NativeHidden();
}

void TWaylandWindow::SetCaption(std::string_view Caption) {
    // The forms layer sets it again as it lays a form out (at each scale change): unchanged,
    // it is neither sent nor drawn again.
    if (Caption == FCaption) return;
    FCaption = Caption;
    if (FToplevel) xdg_toplevel_set_title(FToplevel, FCaption.c_str());
    FFrameDirty = true;
}

void TWaylandWindow::SetBounds(int, int, int ClientWidth, int ClientHeight, bool) {
    // Where a toplevel goes is the compositor's business: the position is not ours to set.
    FClientWidth = std::max(ClientWidth, 1);
    FClientHeight = std::max(ClientHeight, 1);
    FFrameDirty = true;
    DamageAll();
    ApplySizeLimits();
}

void TWaylandWindow::SetBackground(std::uint32_t Color) {
    FBackground = Color;
    DamageAll();
}

void TWaylandWindow::SetBorder(TNativeBorder Border, bool SystemMenu, bool MinimizeBox, bool MaximizeBox) {
    FBorder = Border;
    FSystemMenu = SystemMenu;
    FMinimizeBox = MinimizeBox;
    FMaximizeBox = MaximizeBox;
    if (!FDisplay.DecorationManager() || FDecorated) FDecorated = Border != TNativeBorder::None;
    FFrameDirty = true;
    DamageAll();
    ApplySizeLimits();
}

void TWaylandWindow::SetState(TNativeState State) {
    FState = State;
    if (!FToplevel) return;
    switch (State) {
        case TNativeState::Maximized: xdg_toplevel_set_maximized(FToplevel); break;
        case TNativeState::Minimized: xdg_toplevel_set_minimized(FToplevel); break;
        case TNativeState::Normal:
            if (FMaximized) xdg_toplevel_unset_maximized(FToplevel);
            break;
    }
}

void TWaylandWindow::SetEnabled(bool Enabled) {
    FEnabled = Enabled;
}

void TWaylandWindow::SetCursor(TNativeCursor Cursor) {
    FCursor = Cursor;
    if (TInput* Input = FDisplay.Input()) Input->CursorChanged(*this);
}

void TWaylandWindow::Invalidate() { DamageAll(); }

void TWaylandWindow::BringToFront() {
    if (FToplevel) FDisplay.RequestActivation(FSurface);
}

void TWaylandWindow::SetTextInput(const TNativeTextInput& Input) {
    if (Input == FTextInput) return;
    FTextInput = Input;
    FDisplay.TextInputChanged(*this);
}

std::uint64_t TWaylandWindow::Handle() const { return wl_proxy_get_id(reinterpret_cast<wl_proxy*>(FSurface)); }

// --- Geometry --------------------------------------------------------------------------------

TFrameStyle TWaylandWindow::FrameStyle() const {
    TFrameStyle Style;
    Style.Caption = FCaption;
    Style.Border = FBorder;
    Style.SystemMenu = FSystemMenu;
    Style.MinimizeBox = FMinimizeBox;
    Style.MaximizeBox = FMaximizeBox;
    Style.Active = FActive;
    Style.Maximized = FMaximized;
    Style.Hot = FHot;
    Style.Pressed = FPressed;
    Style.Scale = FScale;
    if (const std::optional<std::string>& Name = FDisplay.DesktopSettings().FontName) Style.FontName = *Name;
    return Style;
}

TFrameInsets TWaylandWindow::Insets() const { return FDecorated ? FrameInsets(FrameStyle()) : TFrameInsets{}; }

bool TWaylandWindow::IntegerScale() const { return !FViewport || !FFractionalKnown; }

int TWaylandWindow::BufferWidth() const {
    TFrameInsets I = Insets();
    int Width = FClientWidth + I.Left + I.Right;
    // With an integer scale the buffer must be a whole number of logical pixels.
    if (IntegerScale()) {
        int S = std::max(1, static_cast<int>(FScale));
        Width = (Width + S - 1) / S * S;
    }
    return Width;
}

int TWaylandWindow::BufferHeight() const {
    TFrameInsets I = Insets();
    int Height = FClientHeight + I.Top + I.Bottom;
    if (IntegerScale()) {
        int S = std::max(1, static_cast<int>(FScale));
        Height = (Height + S - 1) / S * S;
    }
    return Height;
}

int TWaylandWindow::LogicalWidth() const { return ToLogicalPixels(BufferWidth(), FScale); }
int TWaylandWindow::LogicalHeight() const { return ToLogicalPixels(BufferHeight(), FScale); }

void TWaylandWindow::SurfaceToBuffer(double SurfaceX, double SurfaceY, int& X, int& Y) const {
    X = FloorToInt(SurfaceX * FScale);
    Y = FloorToInt(SurfaceY * FScale);
}

void TWaylandWindow::SurfaceToClient(double SurfaceX, double SurfaceY, int& X, int& Y) const {
    SurfaceToBuffer(SurfaceX, SurfaceY, X, Y);
    TFrameInsets I = Insets();
    X -= I.Left;
    Y -= I.Top;
}

TFramePart TWaylandWindow::PartAt(double SurfaceX, double SurfaceY) const {
    if (!FDecorated) return TFramePart::Client;
    int X = 0, Y = 0;
    SurfaceToBuffer(SurfaceX, SurfaceY, X, Y);
    return HitTest(BufferWidth(), BufferHeight(), X, Y, FrameStyle());
}

void TWaylandWindow::ApplySizeLimits() {
    if (!FToplevel) return;
    TFrameInsets I = Insets();
    int FrameW = I.Left + I.Right, FrameH = I.Top + I.Bottom;
    int MinW = 0, MinH = 0, MaxW = 0, MaxH = 0;
    if (IsFixedBorder(FBorder)) {
        MinW = MaxW = LogicalWidth();
        MinH = MaxH = LogicalHeight();
    } else {
        if (FMinWidth > 0) MinW = ToLogicalPixels(FMinWidth + FrameW, FScale);
        if (FMinHeight > 0) MinH = ToLogicalPixels(FMinHeight + FrameH, FScale);
        if (FMaxWidth > 0) MaxW = ToLogicalPixels(FMaxWidth + FrameW, FScale);
        if (FMaxHeight > 0) MaxH = ToLogicalPixels(FMaxHeight + FrameH, FScale);
        if (FDecorated) {
            // Our frame keeps its buttons and some of the caption however small the window is
            // made (the compositor's frame is the compositor's business).
            TFrameMinimum Least = FrameMinimum(FrameStyle());
            MinW = std::max(MinW, CeilToLogical(Least.Width, FScale));
            MinH = std::max(MinH, CeilToLogical(Least.Height, FScale));
            if (MaxW > 0) MaxW = std::max(MaxW, MinW);
            if (MaxH > 0) MaxH = std::max(MaxH, MinH);
        }
    }
    if (MinW != FSentMinWidth || MinH != FSentMinHeight) {
        xdg_toplevel_set_min_size(FToplevel, MinW, MinH);
        FSentMinWidth = MinW;
        FSentMinHeight = MinH;
    }
    if (MaxW != FSentMaxWidth || MaxH != FSentMaxHeight) {
        xdg_toplevel_set_max_size(FToplevel, MaxW, MaxH);
        FSentMaxWidth = MaxW;
        FSentMaxHeight = MaxH;
    }
}

// --- Frame actions ---------------------------------------------------------------------------

void TWaylandWindow::Move(wl_seat* Seat, std::uint32_t Serial) {
    if (FToplevel) xdg_toplevel_move(FToplevel, Seat, Serial);
}

void TWaylandWindow::Resize(wl_seat* Seat, std::uint32_t Serial, std::uint32_t Edges) {
    if (FToplevel && !IsFixedBorder(FBorder)) xdg_toplevel_resize(FToplevel, Seat, Serial, Edges);
}

void TWaylandWindow::Minimize() {
    if (!FToplevel) return;
    xdg_toplevel_set_minimized(FToplevel);
    // The compositor never says a window is minimised; it is, as far as anyone can know.
    FReportedState = TNativeState::Minimized;
    FEvents.NativeStateChanged(TNativeState::Minimized);
}

void TWaylandWindow::ToggleMaximize() {
    if (!FToplevel) return;
    if (FMaximized)
        xdg_toplevel_unset_maximized(FToplevel);
    else
        xdg_toplevel_set_maximized(FToplevel);
}

void TWaylandWindow::CloseRequest() {
    FEvents.NativeCloseRequested();
}

void TWaylandWindow::SetHot(TFramePart Part) {
    ShowReleased();
    if (FHot == Part) return;
    DamageFrameParts(FHot, Part);
    FHot = Part;
}

void TWaylandWindow::SetPressed(TFramePart Part) {
    ShowReleased();
    if (FPressed == Part) return;
    DamageFrameParts(FPressed, Part);
    FPressed = Part;
}

void TWaylandWindow::ReleasedForClose() {
    // The close request usually ends the window or the program in this turn of the loop: the
    // button is drawn released with the next thing that happens to the frame, if it is still there.
    FReleasedUnseen = FPressed;
    FPressed = TFramePart::Client;
}

void TWaylandWindow::ShowReleased() {
    DamageFrameParts(std::exchange(FReleasedUnseen, TFramePart::Client), TFramePart::Client);
}

void TWaylandWindow::DamageFrameParts(TFramePart Was, TFramePart Now) {
    if (!FDecorated) return;
    // Only buttons show being hot or pressed: the pointer going from the caption to an edge
    // changes nothing that shows.
    TFrameStyle Style = FrameStyle();
    int Width = BufferWidth(), Height = BufferHeight();
    FFrameDamage = Union(FFrameDamage, PartRect(Width, Height, Was, Style));
    FFrameDamage = Union(FFrameDamage, PartRect(Width, Height, Now, Style));
}

// --- Events from the compositor --------------------------------------------------------------

void TWaylandWindow::OnSurfaceEnter(wl_output* Output) {
    if (std::find(FEntered.begin(), FEntered.end(), Output) == FEntered.end()) FEntered.push_back(Output);
    UpdateIntegerScale();
}

void TWaylandWindow::OnSurfaceLeave(wl_output* Output) {
    std::erase(FEntered, Output);
    UpdateIntegerScale();
}

void TWaylandWindow::OnOutputChanged() { UpdateIntegerScale(); }

void TWaylandWindow::UpdateIntegerScale() {
    if (FFractionalKnown) return;  // the compositor says the scale itself
    int Scale = 0;
    for (wl_output* O : FEntered)
        if (const TOutput* Output = FDisplay.FindOutput(O)) Scale = std::max(Scale, Output->Scale);
    // Not on any output yet (not mapped): the scale a new window starts at, now that the
    // outputs have said theirs.
    if (Scale == 0 && !FMapped) Scale = static_cast<int>(FDisplay.InitialScale());
    if (Scale == 0) return;  // on no output (any more): keep the scale it has
    SetScale(Scale);
}

void TWaylandWindow::OnPreferredScale(std::uint32_t Scale120) {
    if (Scale120 == 0) return;
    FFractionalKnown = true;
    SetScale(Scale120 / 120.0);
}

void TWaylandWindow::SetScale(double Scale) {
    if (Scale == FScale) return;
    FScale = Scale;
    FFrameDirty = true;
    DamageAll();
    // The forms layer lays the window out again and sets its new size (SetBounds).
    FEvents.NativeDpiChanged(RoundToInt(96 * Scale));
    ApplySizeLimits();
}

void TWaylandWindow::OnDecorationMode(std::uint32_t Mode) {
    bool Ours = Mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE && FBorder != TNativeBorder::None;
    if (Ours == FDecorated) return;
    // The client area keeps its size; the window grows or shrinks by the frame.
    FDecorated = Ours;
    FDecorationChanged = FCommittedWidth > 0;
    FFrameDirty = true;
    DamageAll();
    ApplySizeLimits();
}

void TWaylandWindow::OnToplevelConfigure(int Width, int Height, wl_array* States) {
    FPendingWidth = Width;
    FPendingHeight = Height;
    FPendingMaximized = false;
    FPendingActive = false;
    const auto* State = static_cast<const std::uint32_t*>(States->data);
    for (std::size_t I = 0; I < States->size / sizeof(std::uint32_t); ++I) {
        if (State[I] == XDG_TOPLEVEL_STATE_MAXIMIZED) FPendingMaximized = true;
        if (State[I] == XDG_TOPLEVEL_STATE_ACTIVATED) FPendingActive = true;
    }
}

void TWaylandWindow::OnToplevelClose() { CloseRequest(); }

void TWaylandWindow::OnXdgConfigure(std::uint32_t Serial) {
    xdg_surface_ack_configure(FXdgSurface, Serial);
    bool First = !FConfigured;
    FConfigured = true;
    FAckToCommit = true;  // the ack takes effect with the next commit
    if (First) {
        FFrameDirty = true;
        DamageAll();
    }
    INativeWindowEvents& Events = FEvents;
    bool MaximizedChanged = FPendingMaximized != FMaximized;
    if (MaximizedChanged) {
        FMaximized = FPendingMaximized;  // the frame loses its border: insets change
        FFrameDirty = true;
    }
    // A mode change after the window was shown comes with the size the window had before it
    // (sway echoes the old size of a floating window): that is no resize, the frame came or went.
    bool EchoedSize = FDecorationChanged && !FPendingMaximized && FPendingWidth == FCommittedWidth &&
                      FPendingHeight == FCommittedHeight;
    FDecorationChanged = false;
    if (FPendingWidth > 0 && FPendingHeight > 0 && !EchoedSize) {
        // The compositor decides the window's size (the user resized it, or it is maximised);
        // a floating window stays within the least size it asked for (sway's "resize set"
        // goes below it).
        int PendingWidth = FPendingWidth, PendingHeight = FPendingHeight;
        if (!FPendingMaximized) {
            PendingWidth = std::max(PendingWidth, FSentMinWidth);
            PendingHeight = std::max(PendingHeight, FSentMinHeight);
        }
        TFrameInsets I = Insets();
        int Width = std::max(1, ToBufferPixels(PendingWidth, FScale) - I.Left - I.Right);
        int Height = std::max(1, ToBufferPixels(PendingHeight, FScale) - I.Top - I.Bottom);
        if (Width != FClientWidth || Height != FClientHeight) {
            FClientWidth = Width;
            FClientHeight = Height;
            FFrameDirty = true;
            DamageAll();
            Events.NativeResized(Width, Height);
        }
    }
    if (MaximizedChanged || (FReportedState == TNativeState::Minimized && FPendingActive)) {
        TNativeState State = FMaximized ? TNativeState::Maximized : TNativeState::Normal;
        if (State != FReportedState) {
            FReportedState = State;
            Events.NativeStateChanged(State);
        }
    }
    if (FPendingActive != FActive) {
        FActive = FPendingActive;
        if (FDecorated) FFrameDirty = true;  // the title bar shows it
        Events.NativeActivated(FActive);
    }
}

void TWaylandWindow::OnFrameDone() {
    if (FFrameCallback) wl_callback_destroy(FFrameCallback);
    FFrameCallback = nullptr;
}

void TWaylandWindow::OnBufferRelease(wl_buffer* Buffer) {
    for (auto It = FBuffers.begin(); It != FBuffers.end(); ++It) {
        TShmBuffer& B = **It;
        if (B.Buffer != Buffer) continue;
        B.Busy = false;
        if (B.Retired) {
            FreeShm(B);
            FBuffers.erase(It);
        }
        return;
    }
}

// --- Painting --------------------------------------------------------------------------------

void TWaylandWindow::DamageAll() { FDamage = {0, 0, 1 << 20, 1 << 20}; }

bool TWaylandWindow::NeedsPaint() const {
    if (!FConfigured) return false;
    // An ack with nothing to draw is committed at once, frame callback or not.
    if (FAckToCommit && !HasDrawing()) return true;
    return !FFrameCallback && HasDrawing();
}

bool TWaylandWindow::HasDrawing() const {
    TFrameInsets I = Insets();
    TPixRect ClientBounds{0, 0, BufferWidth() - I.Left - I.Right, BufferHeight() - I.Top - I.Bottom};
    return !FMapped || (FDecorated && (FFrameDirty || !FFrameDamage.Empty())) ||
           !Intersect(FDamage, ClientBounds).Empty();
}

TShmBuffer* TWaylandWindow::FreeBuffer() {
    int Width = BufferWidth(), Height = BufferHeight();
    std::size_t Need = static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * 4;
    std::size_t Kept = 0;
    TShmBuffer* Reusable = nullptr;  // an idle buffer of another size: its memory serves
    for (auto It = FBuffers.begin(); It != FBuffers.end();) {
        TShmBuffer& B = **It;
        if (B.Width == Width && B.Height == Height) {
            if (!B.Busy) return &B;
            ++Kept;
        } else if (!B.Busy) {
            if (FLastPainted == &B) FLastPainted = nullptr;
            // One is kept to be reshaped, unless it holds far more memory than this size needs.
            if (!Reusable && B.Capacity <= 4 * Need) {
                Reusable = &B;
                ++It;
                continue;
            }
            FreeShm(B);
            It = FBuffers.erase(It);
            continue;
        } else {
            B.Retired = true;
            if (FLastPainted == &B) FLastPainted = nullptr;
        }
        ++It;
    }
    if (Reusable) {
        if (Reshape(*Reusable, Width, Height)) return Reusable;
        std::erase_if(FBuffers, [Reusable](const auto& B) { return B.get() == Reusable; });
        return nullptr;
    }
    if (Kept >= MaxBuffers) return nullptr;  // all held by the compositor: wait for a release
    FBuffers.push_back(std::make_unique<TShmBuffer>());
    if (Reshape(*FBuffers.back(), Width, Height)) return FBuffers.back().get();
    FBuffers.pop_back();
    return nullptr;
}

bool TWaylandWindow::Reshape(TShmBuffer& B, int Width, int Height) {
    std::size_t Need = static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * 4;
    if (B.Buffer) wl_buffer_destroy(B.Buffer);
    B.Buffer = nullptr;
    if (!B.Pool) {
        void* Memory = nullptr;
        if (!MakeShm(Need, B.Fd, Memory)) return false;
        B.Pixels = static_cast<std::uint32_t*>(Memory);
        B.Capacity = Need;
        B.Pool = wl_shm_create_pool(FDisplay.Shm(), B.Fd, static_cast<std::int32_t>(Need));
    } else if (Need > B.Capacity) {
        // The memory grows where it is (the pool can only grow): the pages already there are
        // kept, the rest come as they are drawn.
        void* Memory = MAP_FAILED;
        if (::ftruncate(B.Fd, static_cast<off_t>(Need)) == 0)
            Memory = ::mremap(B.Pixels, B.Capacity, Need, MREMAP_MAYMOVE);
        if (Memory == MAP_FAILED) {
            ReportLine(Format("cannot make a window buffer of %s bytes: %s",
                              {std::to_string(Need), std::string(std::strerror(errno))}));
            FreeShm(B);
            return false;
        }
        B.Pixels = static_cast<std::uint32_t*>(Memory);
        B.Capacity = Need;
        wl_shm_pool_resize(B.Pool, static_cast<std::int32_t>(Need));
    }
    B.Width = Width;
    B.Height = Height;
    B.Bytes = Need;
    B.Valid = false;
    B.Buffer = wl_shm_pool_create_buffer(B.Pool, 0, Width, Height, Width * 4, WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(B.Buffer, &BufferListener, this);
    return true;
}

void TWaylandWindow::FreeShm(TShmBuffer& B, bool Unmap) {
    if (B.Buffer) wl_buffer_destroy(B.Buffer);
    if (B.Pool) wl_shm_pool_destroy(B.Pool);
    if (Unmap) {
        if (B.Pixels) ::munmap(B.Pixels, B.Capacity);
        if (B.Fd >= 0) ::close(B.Fd);
    }
    B = TShmBuffer{};
}

void TWaylandWindow::DropBuffers(bool Unmap) {
    for (auto& B : FBuffers) FreeShm(*B, Unmap);
    FBuffers.clear();
    FLastPainted = nullptr;
}

void TWaylandWindow::Paint() {
    if (!HasDrawing()) {
        // Nothing changed (a configure of the same size, an activation without a drawn
        // frame): the picture stays, no buffer is touched or attached.
        FFrameDirty = false;
        FFrameDamage = {};
        FDamage = {};
        if (std::exchange(FAckToCommit, false)) wl_surface_commit(FSurface);
        return;
    }
    TShmBuffer* B = FreeBuffer();
    if (!B) return;  // painted when a buffer comes back
    int Width = B->Width, Height = B->Height;
    TPixmap Whole = B->Pixmap();
    TFrameInsets I = Insets();
    TPixRect ClientRect{I.Left, I.Top, Width - I.Right, Height - I.Bottom};
    TPixRect ClientBounds{0, 0, ClientRect.Right - ClientRect.Left, ClientRect.Bottom - ClientRect.Top};

    // A buffer is drawn into only where something changed, so it must hold the latest picture
    // first: the one last painted, when it is another buffer of this size.
    bool Full = true;
    if (B == FLastPainted) {
        Full = false;
    } else if (FLastPainted && FLastPainted->Width == Width && FLastPainted->Height == Height) {
        std::memcpy(B->Pixels, FLastPainted->Pixels, B->Bytes);
        Full = false;
    }
    if (Full) {
        FFrameDirty = true;
        DamageAll();
    }
    // What changed, in buffer pixels: the frame's four sides, and a rectangle of the client
    // area or of the frame's buttons.
    TPixRect Damaged[5];
    std::size_t DamagedCount = 0;
    // The caption waits for the font libraries when they are still loading (OnFontsReady).
    TFrameStyle Style = FrameStyle();
    if (FDecorated && !Style.Caption.empty() && (FFrameDirty || !FFrameDamage.Empty()) && FontsLoading()) {
        Style.Caption = {};
        FCaptionPending = true;
    }
    if (FDecorated && FFrameDirty) {
        PaintFrame(Whole, Style);
        int ClientBottom = std::max(I.Top, Height - I.Bottom);
        for (TPixRect Side : {TPixRect{0, 0, Width, I.Top}, TPixRect{0, ClientBottom, Width, Height},
                              TPixRect{0, I.Top, I.Left, ClientBottom}, TPixRect{Width - I.Right, I.Top, Width, ClientBottom}})
            if (!Side.Empty()) Damaged[DamagedCount++] = Side;
    } else if (FDecorated && !FFrameDamage.Empty()) {
        // Buttons that changed look: only they are drawn again.
        TPixmap Part = Whole;
        Part.Clip = Intersect(Whole.Clip, FFrameDamage);
        PaintFrame(Part, Style);
        if (!Part.Clip.Empty()) Damaged[DamagedCount++] = Part.Clip;
    }
    FFrameDirty = false;
    FFrameDamage = {};
    TPixRect Client = Intersect(FDamage, ClientBounds);
    FDamage = {};  // what NativePaint invalidates is painted next time
    if (!Client.Empty()) {
        TPixmap View = SubPixmap(Whole, ClientRect);
        View.Clip = Intersect(View.Clip, Client);
        FillRect(View, Client, FBackground);
        TPixmapCanvas Canvas(View);
        // The handler may run a nested loop (a message box reporting its failure) that paints
        // this window and takes its configures: B stays busy meanwhile, so it is neither drawn
        // into nor freed there. When the window was painted or hidden in between, this picture
        // is the older one: dropped, its area painted again next time.
        std::uint64_t Commits = FCommits;
        B->Busy = true;
        FEvents.NativePaint(Canvas, Client.Left, Client.Top, Client.Right, Client.Bottom);
        B->Busy = false;
        if (Commits != FCommits || !FToplevel) {
            FDamage = Union(FDamage, Client);
            FFrameDirty = true;
            if (B->Retired) OnBufferRelease(B->Buffer);
            return;
        }
        Damaged[DamagedCount++] = {Client.Left + I.Left, Client.Top + I.Top, Client.Right + I.Left,
                                   Client.Bottom + I.Top};
    }

    int LogicalW = ToLogicalPixels(Width, FScale), LogicalH = ToLogicalPixels(Height, FScale);
    if (IntegerScale()) {
        int S = std::max(1, static_cast<int>(FScale));
        if (S != FCommittedScale) wl_surface_set_buffer_scale(FSurface, S);
        FCommittedScale = S;
    } else {
        if (FCommittedScale != 1) wl_surface_set_buffer_scale(FSurface, 1);
        FCommittedScale = 1;
        if (LogicalW != FCommittedWidth || LogicalH != FCommittedHeight)
            wp_viewport_set_destination(FViewport, LogicalW, LogicalH);
    }
    if (FXdgSurface && (LogicalW != FCommittedWidth || LogicalH != FCommittedHeight))
        xdg_surface_set_window_geometry(FXdgSurface, 0, 0, LogicalW, LogicalH);
    FCommittedWidth = LogicalW;
    FCommittedHeight = LogicalH;
    if (FToplevel && IsFixedBorder(FBorder)) ApplySizeLimits();

    // Every attach carries damage: without any the compositor may go on showing its copy of
    // the previous buffer. (A paint draws something, so none is damaged only by mistake.)
    if (DamagedCount == 0) Damaged[DamagedCount++] = {0, 0, Width, Height};
    wl_surface_attach(FSurface, B->Buffer, 0, 0);
    for (std::size_t N = 0; N < DamagedCount; ++N) {
        const TPixRect& D = Damaged[N];
        wl_surface_damage_buffer(FSurface, D.Left, D.Top, D.Right - D.Left, D.Bottom - D.Top);
    }
    FAckToCommit = false;
    B->Busy = true;
    B->Valid = true;
    FLastPainted = B;
    FFrameCallback = wl_surface_frame(FSurface);
    wl_callback_add_listener(FFrameCallback, &FrameListener, this);
    wl_surface_commit(FSurface);
    ++FCommits;

    if (!FMapped) {
        FMapped = true;
        if (xdg_activation_v1* Activation = FDisplay.Activation()) {
            std::string Token = FDisplay.TakeActivationToken();
            if (!Token.empty()) xdg_activation_v1_activate(Activation, Token.c_str(), FSurface);
        }
        if (FState == TNativeState::Minimized) xdg_toplevel_set_minimized(FToplevel);
        FEvents.NativeShown();
    }
}

// --- Canvas ----------------------------------------------------------------------------------

}  // namespace keel::wayland
