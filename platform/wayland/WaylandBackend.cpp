// The Wayland connection: loading the library, the registry's globals, outputs, activation,
// the event loop and losing the compositor. Windows are in WaylandWindow.cpp.
#include <keel/wayland/WaylandInternal.h>  // first: see there
#include <keel/wayland/WaylandBackend.h>
#include <keel/wayland/WaylandClipboard.h>
#include <keel/linux/Rounding.h>
#include <keel/linux/Text.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <keel/objects/Exceptions.h>
#include <keel/objects/System.h>

namespace keel {

namespace wayland {

namespace {

// The versions the back end speaks (it binds the lower of these and the compositor's).
constexpr std::uint32_t CompositorVersion = 4;   // damage_buffer
constexpr std::uint32_t ShmVersion = 1;
constexpr std::uint32_t WmBaseVersion = 2;
constexpr std::uint32_t SeatVersion = 8;       // wl_pointer.axis_value120 (high-resolution wheels)
constexpr std::uint32_t OutputVersion = 2;       // scale, done
constexpr std::uint32_t DecorationVersion = 1;
constexpr std::uint32_t ActivationVersion = 1;
constexpr std::uint32_t FractionalVersion = 1;
constexpr std::uint32_t ViewporterVersion = 1;
constexpr std::uint32_t DataDeviceManagerVersion = 3;  // wl_data_device.release
constexpr std::uint32_t TextInputVersion = 1;

template <typename T>
T* Bind(wl_registry* Registry, std::uint32_t Name, const wl_interface* Interface, std::uint32_t Offered,
        std::uint32_t Wanted) {
    return static_cast<T*>(wl_registry_bind(Registry, Name, Interface, std::min(Offered, Wanted)));
}

TWaylandDisplay& Self(void* Data) { return *static_cast<TWaylandDisplay*>(Data); }

const wl_registry_listener RegistryListener = {
    [](void* Data, wl_registry* Registry, std::uint32_t Name, const char* Interface, std::uint32_t Version) {
        Self(Data).OnGlobal(Registry, Name, Interface, Version);
    },
    [](void* Data, wl_registry*, std::uint32_t Name) { Self(Data).OnGlobalRemove(Name); },
};

const xdg_wm_base_listener WmBaseListener = {
    [](void*, xdg_wm_base* Base, std::uint32_t Serial) { xdg_wm_base_pong(Base, Serial); },
};

const wl_output_listener OutputListener = {
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t) {},
    [](void* Data, wl_output* Output, std::uint32_t Flags, std::int32_t Width, std::int32_t Height, std::int32_t) {
        Self(Data).OnOutputMode(Output, Flags, Width, Height);
    },
    [](void* Data, wl_output* Output) { Self(Data).OnOutputDone(Output); },
    [](void* Data, wl_output* Output, std::int32_t Scale) { Self(Data).OnOutputScale(Output, Scale); },
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

struct TActivationRequest {
    TWaylandDisplay* Display;
    wl_surface* Surface;
};

const xdg_activation_token_v1_listener TokenListener = {
    [](void* Data, xdg_activation_token_v1* Token, const char* Name) {
        std::unique_ptr<TActivationRequest> Request(static_cast<TActivationRequest*>(Data));
        // The surface may have gone meanwhile: only activate one that is still a window's.
        if (Request->Display->WindowOf(Request->Surface))
            xdg_activation_v1_activate(Request->Display->Activation(), Name, Request->Surface);
        xdg_activation_token_v1_destroy(Token);
    },
};

}  // namespace

// --- Connection ------------------------------------------------------------------------------

TWaylandDisplay::TWaylandDisplay() {
    std::string Error;
    if (!LoadWaylandClient(Error))
        throw EWindowSystemError(Format("Cannot load the Wayland client library: %s", {Error}));
    const char* Socket = std::getenv("WAYLAND_SOCKET");
    const char* Env = std::getenv("WAYLAND_DISPLAY");
    FName = CompositorName(Socket, Env);
    // Every wait until the globals are bound ends by this deadline: a compositor that accepts
    // and then says nothing, or sends what cannot be read, fails the start-up with a message
    // (and the next back end is tried), never holds it.
    TStartupDeadline Deadline;
    int Fd = ConnectToCompositor(Socket, Env, std::getenv("XDG_RUNTIME_DIR"), Deadline);
    FDisplay = wl_display_connect_to_fd(Fd);
    if (!FDisplay) {
        int Code = errno ? errno : ENOMEM;
        ::close(Fd);
        throw EWindowSystemError(
            Format("cannot connect to the Wayland compositor \"%s\": %s", {FName, std::string(std::strerror(Code))}));
    }
    try {
        FRegistry = wl_display_get_registry(FDisplay);
        wl_registry_add_listener(FRegistry, &RegistryListener, this);
        // One round trip for the globals. What the bound outputs say about themselves (their
        // scale) comes with the window's first configure, ahead of it: a window laid out before
        // then is told the scale (NativeDpiChanged) before it first paints. The binds go out now,
        // so the compositor answers them while the program makes its forms.
        StartupRoundtrip(Deadline, "the list of its globals");
        if (!FCompositor || !FShm || !FWmBase) {
            std::string Missing = !FCompositor ? "wl_compositor" : !FShm ? "wl_shm" : "xdg_wm_base";
            StartupFailed("does not offer " + Missing);
        }
        if (FDataDeviceManager && FSeat) FClipboard = MakeClipboard(*this, FDataDeviceManager, FSeat);
        if (FPrimaryManager && FSeat) FPrimary = MakePrimarySelection(*this, FPrimaryManager, FSeat);
        Flush();
    } catch (...) {
        Release();
        throw;
    }
    // The launcher's token belongs to this launch only; children must not inherit it.
    if (const char* Token = std::getenv("XDG_ACTIVATION_TOKEN"); Token && *Token) FActivationToken = Token;
    ::unsetenv("XDG_ACTIVATION_TOKEN");
}

void TWaylandDisplay::StartupFailed(std::string Why) {
    throw EWindowSystemError(Format("The Wayland compositor \"%s\" %s", {FName, Why}));
}

void TWaylandDisplay::StartupRoundtrip(const TStartupDeadline& Deadline, std::string_view What) {
    bool Done = false;
    static const wl_callback_listener DoneListener = {
        [](void* Data, wl_callback*, std::uint32_t) { *static_cast<bool*>(Data) = true; },
    };
    wl_callback* Sync = wl_display_sync(FDisplay);
    wl_callback_add_listener(Sync, &DoneListener, &Done);
    std::string Why;
    while (!Done && Why.empty()) {
        if (wl_display_prepare_read(FDisplay) != 0) {
            if (wl_display_dispatch_pending(FDisplay) < 0) Why = Failure();
            continue;
        }
        // A compositor that closed the socket (EPIPE) may have said why before: that is read.
        int Flushed = wl_display_flush(FDisplay);
        bool Blocked = Flushed < 0 && errno == EAGAIN;
        if (Flushed < 0 && errno != EAGAIN && errno != EPIPE) {
            wl_display_cancel_read(FDisplay);
            Why = Failure();
            break;
        }
        pollfd P{wl_display_get_fd(FDisplay), static_cast<short>(POLLIN | (Blocked ? POLLOUT : 0)), 0};
        int Ready;
        while ((Ready = ::poll(&P, 1, Deadline.RemainingMilliseconds())) < 0 && errno == EINTR) {
        }
        if (Ready > 0 && (P.revents & (POLLIN | POLLHUP | POLLERR))) {
            // A hang-up is read too: what came before it (an error event) is what to report.
            if (wl_display_read_events(FDisplay) < 0) {
                wl_display_dispatch_pending(FDisplay);
                Why = Failure();
                break;
            }
        } else {
            wl_display_cancel_read(FDisplay);
            if (Ready == 0 && Deadline.RemainingMilliseconds() == 0) {
                Why = Format("did not answer within %s (it was asked for %s)", {TStartupDeadline::Text(), What});
                break;
            }
        }
        if (wl_display_dispatch_pending(FDisplay) < 0) Why = Failure();
    }
    wl_callback_destroy(Sync);
    if (!Why.empty()) StartupFailed(Why);
}

void TWaylandDisplay::Release() noexcept {
    FClipboard.reset();
    FPrimary.reset();
    if (FDataDeviceManager) wl_data_device_manager_destroy(FDataDeviceManager);
    if (FPrimaryManager) zwp_primary_selection_device_manager_v1_destroy(FPrimaryManager);
    FDataDeviceManager = nullptr;
    FPrimaryManager = nullptr;
    FTextInput.reset();
    if (FTextInputManager) zwp_text_input_manager_v3_destroy(FTextInputManager);
    FTextInputManager = nullptr;
    FInput.reset();
    for (TOutput& O : FOutputs) {
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(O.Proxy)) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(O.Proxy);
        else
            wl_output_destroy(O.Proxy);
    }
    FOutputs.clear();
    if (FSeat) {
        if (wl_seat_get_version(FSeat) >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(FSeat);
        else
            wl_seat_destroy(FSeat);
    }
    if (FViewporter) wp_viewporter_destroy(FViewporter);
    if (FFractionalScale) wp_fractional_scale_manager_v1_destroy(FFractionalScale);
    if (FActivation) xdg_activation_v1_destroy(FActivation);
    if (FDecorationManager) zxdg_decoration_manager_v1_destroy(FDecorationManager);
    if (FWmBase) xdg_wm_base_destroy(FWmBase);
    if (FShm) wl_shm_destroy(FShm);
    if (FCompositor) wl_compositor_destroy(FCompositor);
    if (FRegistry) wl_registry_destroy(FRegistry);
    FSeat = nullptr;
    FViewporter = nullptr;
    FFractionalScale = nullptr;
    FActivation = nullptr;
    FDecorationManager = nullptr;
    FWmBase = nullptr;
    FShm = nullptr;
    FCompositor = nullptr;
    FRegistry = nullptr;
    wl_display_flush(FDisplay);
    wl_display_disconnect(FDisplay);
    FDisplay = nullptr;
}

TWaylandDisplay::~TWaylandDisplay() {
    StopAccessibility(FLoop);
    FDesktop.reset();
    Release();
}

void TWaylandDisplay::OnGlobal(wl_registry* Registry, std::uint32_t Name, const char* Interface,
                               std::uint32_t Version) {
    std::string_view I = Interface;
    if (I == wl_compositor_interface.name && !FCompositor) {
        // damage_buffer is version 4; an older compositor is too old for the back end.
        if (Version >= CompositorVersion)
            FCompositor = Bind<wl_compositor>(Registry, Name, &wl_compositor_interface, Version, CompositorVersion);
    } else if (I == wl_shm_interface.name && !FShm) {
        FShm = Bind<wl_shm>(Registry, Name, &wl_shm_interface, Version, ShmVersion);
    } else if (I == xdg_wm_base_interface.name && !FWmBase) {
        FWmBase = Bind<xdg_wm_base>(Registry, Name, &xdg_wm_base_interface, Version, WmBaseVersion);
        xdg_wm_base_add_listener(FWmBase, &WmBaseListener, this);
    } else if (I == wl_seat_interface.name && !FSeat) {
        std::uint32_t Bound = std::min(Version, SeatVersion);
        FSeat = Bind<wl_seat>(Registry, Name, &wl_seat_interface, Version, SeatVersion);
        FInput = MakeInput(*this, FSeat, Bound);
        StartTextInput();
    } else if (I == wl_output_interface.name) {
        TOutput O;
        O.Proxy = Bind<wl_output>(Registry, Name, &wl_output_interface, Version, OutputVersion);
        O.Name = Name;
        wl_output_add_listener(O.Proxy, &OutputListener, this);
        FOutputs.push_back(O);
    } else if (I == zxdg_decoration_manager_v1_interface.name && !FDecorationManager) {
        FDecorationManager = Bind<zxdg_decoration_manager_v1>(Registry, Name, &zxdg_decoration_manager_v1_interface,
                                                               Version, DecorationVersion);
    } else if (I == xdg_activation_v1_interface.name && !FActivation) {
        FActivation = Bind<xdg_activation_v1>(Registry, Name, &xdg_activation_v1_interface, Version, ActivationVersion);
    } else if (I == wp_fractional_scale_manager_v1_interface.name && !FFractionalScale) {
        FFractionalScale = Bind<wp_fractional_scale_manager_v1>(Registry, Name, &wp_fractional_scale_manager_v1_interface,
                                                                Version, FractionalVersion);
    } else if (I == wl_data_device_manager_interface.name && !FDataDeviceManager) {
        FDataDeviceManager = Bind<wl_data_device_manager>(Registry, Name, &wl_data_device_manager_interface, Version,
                                                          DataDeviceManagerVersion);
    } else if (I == zwp_primary_selection_device_manager_v1_interface.name && !FPrimaryManager) {
        FPrimaryManager = Bind<zwp_primary_selection_device_manager_v1>(
            Registry, Name, &zwp_primary_selection_device_manager_v1_interface, Version, 1);
    } else if (I == wp_viewporter_interface.name && !FViewporter) {
        FViewporter = Bind<wp_viewporter>(Registry, Name, &wp_viewporter_interface, Version, ViewporterVersion);
    } else if (I == zwp_text_input_manager_v3_interface.name && !FTextInputManager) {
        FTextInputManager = Bind<zwp_text_input_manager_v3>(Registry, Name, &zwp_text_input_manager_v3_interface,
                                                            Version, TextInputVersion);
        StartTextInput();
    }
}

void TWaylandDisplay::StartTextInput() {
    if (FTextInputManager && FSeat && !FTextInput)
        FTextInput = std::make_unique<TTextInput>(*this, FTextInputManager, FSeat);
}

void TWaylandDisplay::OnGlobalRemove(std::uint32_t Name) {
    auto It = std::find_if(FOutputs.begin(), FOutputs.end(), [Name](const TOutput& O) { return O.Name == Name; });
    if (It == FOutputs.end()) return;
    wl_output* Gone = It->Proxy;
    FOutputs.erase(It);
    for (TWaylandWindow* W : std::vector<TWaylandWindow*>(FWindows)) W->OnSurfaceLeave(Gone);
    wl_output_destroy(Gone);
}

const TOutput* TWaylandDisplay::FindOutput(wl_output* Proxy) const {
    for (const TOutput& O : FOutputs)
        if (O.Proxy == Proxy) return &O;
    return nullptr;
}

void TWaylandDisplay::OnOutputScale(wl_output* Output, int Scale) {
    for (TOutput& O : FOutputs)
        if (O.Proxy == Output) O.Scale = std::max(1, Scale);
}

void TWaylandDisplay::OnOutputMode(wl_output* Output, std::uint32_t Flags, int Width, int Height) {
    if (!(Flags & WL_OUTPUT_MODE_CURRENT)) return;
    for (TOutput& O : FOutputs)
        if (O.Proxy == Output) {
            O.Width = Width;
            O.Height = Height;
        }
}

void TWaylandDisplay::OnOutputDone(wl_output*) {
    // A scale changed on an output a window is on: it may have to be laid out anew.
    for (TWaylandWindow* W : std::vector<TWaylandWindow*>(FWindows)) W->OnOutputChanged();
}

double TWaylandDisplay::InitialScale() const {
    int Scale = 1;
    for (const TOutput& O : FOutputs) Scale = std::max(Scale, O.Scale);
    return Scale;
}

int TWaylandDisplay::PixelsPerInch() const {
    // The main window's scale once it has one (it may be fractional), else the outputs'.
    double Scale = FWindows.empty() ? InitialScale() : FWindows.front()->Scale();
    return RoundToInt(96 * Scale);
}

TNativeFrame TWaylandDisplay::FrameSize(TNativeBorder Border) const {
    // With server-side decorations the compositor's frame is unknown: the usual guess.
    if (FDecorationManager) return TypicalFrameSize(Border);
    TFrameStyle Style;
    Style.Border = Border;
    Style.Scale = FWindows.empty() ? InitialScale() : FWindows.front()->Scale();
    TFrameInsets I = FrameInsets(Style);
    return {I.Left + I.Right, I.Top + I.Bottom};
}

int TWaylandDisplay::ScreenWidth() const {
    // The output the main window is on when known, else the first.
    for (const TOutput& O : FOutputs)
        if (O.Width > 0) return O.Width;
    return 1024;
}

int TWaylandDisplay::ScreenHeight() const {
    for (const TOutput& O : FOutputs)
        if (O.Height > 0) return O.Height;
    return 768;
}

// --- Windows ---------------------------------------------------------------------------------

std::unique_ptr<INativeWindow> TWaylandDisplay::OpenWindow(const TNativeWindowDesc& Desc,
                                                             INativeWindowEvents& Events) {
    return std::make_unique<TWaylandWindow>(*this, Desc, Events);
}

void TWaylandDisplay::Register(TWaylandWindow* Window) { FWindows.push_back(Window); }

void TWaylandDisplay::Unregister(TWaylandWindow* Window) noexcept {
    if (FTextInput) FTextInput->WindowGone(*Window);
    std::erase(FWindows, Window);
    if (FModal == Window) FModal = nullptr;
    if (FInput) FInput->WindowGone(*Window);
}

TWaylandWindow* TWaylandDisplay::WindowOf(wl_surface* Surface) const {
    if (!Surface) return nullptr;
    for (TWaylandWindow* W : FWindows)
        if (W->Surface() == Surface) return W;
    return nullptr;
}

bool TWaylandDisplay::AcceptsInput(const TWaylandWindow& Window) const {
    return Window.Enabled() && (FModal == nullptr || FModal == &Window);
}

TWaylandWindow* TWaylandDisplay::ActiveWindow() const {
    for (TWaylandWindow* W : FWindows)
        if (W->Active()) return W;
    return nullptr;
}

std::string TWaylandDisplay::TakeActivationToken() { return std::exchange(FActivationToken, {}); }

void TWaylandDisplay::RequestActivation(wl_surface* Surface) {
    if (!FActivation || !Surface) return;
    xdg_activation_token_v1* Token = xdg_activation_v1_get_activation_token(FActivation);
    auto* Request = new TActivationRequest{this, Surface};
    xdg_activation_token_v1_add_listener(Token, &TokenListener, Request);
    if (FInput && FSeat && FInput->LastSerial() != 0) xdg_activation_token_v1_set_serial(Token, FInput->LastSerial(), FSeat);
    xdg_activation_token_v1_set_surface(Token, Surface);
    xdg_activation_token_v1_commit(Token);
}

// --- Event loop ------------------------------------------------------------------------------

std::string TWaylandDisplay::Failure() const {
    const wl_interface* Interface = nullptr;
    std::uint32_t Id = 0, Code = 0;
    int Error = wl_display_get_error(FDisplay);
    if (Error == EPROTO) Code = wl_display_get_protocol_error(FDisplay, &Interface, &Id);
    return ConnectionFailure(Error, Interface, Id, Code, LastWaylandLog());
}

void TWaylandDisplay::ConnectionLost() {
    std::string Why = Failure();
    if (Why == "closed the connection")
        ReportLine(Format("lost the connection to the Wayland compositor \"%s\"", {FName}));
    else
        ReportLine(Format("the Wayland compositor \"%s\" %s", {FName, Why}));
    ::_exit(1);
}

void TWaylandDisplay::Flush() {
    // A full socket (EAGAIN) empties as the compositor reads; the loop polls for it.
    if (wl_display_flush(FDisplay) < 0 && errno != EAGAIN) ConnectionLost();
}

void TWaylandDisplay::SystemColorsChanged() {
    for (TWaylandWindow* W : std::vector<TWaylandWindow*>(FWindows)) {
        // A handler may destroy windows: tell only those still registered.
        if (std::find(FWindows.begin(), FWindows.end(), W) == FWindows.end()) continue;
        W->FrameColoursChanged();
        W->Events().NativeSystemColorsChanged();
    }
}

void TWaylandDisplay::InterfaceSettingChanged(const dbus::TInterfaceSetting& Setting) {
    if (!FDesktop) return;
    TDesktopSettings Before = FDesktop->Settings();
    FDesktop->Update([&Setting](TDesktopSettings& S) { S.ApplyInterface(Setting.Key, Setting.Value); });
    const TDesktopSettings& Now = FDesktop->Settings();
    // The desktop's rendering over fontconfig's result for each font, as on X11.
    TTextOptions Options;
    Options.Antialias = Now.Antialias;
    Options.Hinting = Now.Hinting;
    Options.HintStyle = Now.HintStyle;
    Options.Subpixel = Now.Subpixel;
    bool Redraw = TTextRenderer::SetDesktopOptions(Options) || Before.FontName != Now.FontName;
    if (Before.FontName != Now.FontName && FFontFollower) FFontFollower();
    if (Before.CursorTheme != Now.CursorTheme || Before.CursorSize != Now.CursorSize)
        if (FInput) FInput->CursorThemeChanged();
    if (!Redraw) return;
    for (TWaylandWindow* W : std::vector<TWaylandWindow*>(FWindows))
        if (std::find(FWindows.begin(), FWindows.end(), W) != FWindows.end()) W->DesktopChanged();
}

void TWaylandDisplay::PaintPending() {
    for (TWaylandWindow* W : std::vector<TWaylandWindow*>(FWindows)) {
        // A paint handler may destroy windows: paint only those still registered.
        if (std::find(FWindows.begin(), FWindows.end(), W) == FWindows.end()) continue;
        if (!W->NeedsPaint()) continue;
        W->Paint();
        FPainted = true;
    }
}

void TWaylandDisplay::ProcessMessages(bool Wait) {
    for (;;) {
        bool Dispatched = false;
        // Paint handlers run before the read is prepared: nothing they do (a nested loop)
        // can then find a read half done.
        PaintPending();
        // Events already read (during a round trip, or by the last read) first.
        while (wl_display_prepare_read(FDisplay) != 0) {
            int Count = wl_display_dispatch_pending(FDisplay);
            if (Count < 0) ConnectionLost();
            Dispatched = Dispatched || Count > 0;
        }
        // A compositor that closed the socket (EPIPE) may have said why before: that is read.
        bool Blocked = wl_display_flush(FDisplay) < 0;
        if (Blocked && errno != EAGAIN && errno != EPIPE) {
            wl_display_cancel_read(FDisplay);
            ConnectionLost();
        }
        if (!FDisplayWatch) FDisplayWatch = FLoop.Watch(wl_display_get_fd(FDisplay), TEventLoop::Readable, [](unsigned) {});
        FLoop.SetEvents(FDisplayWatch, TEventLoop::Readable | (Blocked ? TEventLoop::Writable : 0));
        bool Idle = Wait && !Dispatched;
        if (Idle && !FAccessibilityStarted && FPainted) {
            // The first time the program has nothing to do once a window has painted: what
            // assistive technology needs is looked for now, off the way to the first frame
            // (its descriptors join the loop), and the desktop's settings are read.
            FAccessibilityStarted = true;
            StartAccessibility(
                FLoop,
                [this](std::uint32_t Scheme) {
                    if (FDesktop)
                        FDesktop->Update([Scheme](TDesktopSettings& S) { S.Scheme = ColorSchemeOfPortal(Scheme); });
                },
                [this](const dbus::TInterfaceSetting& Setting) { InterfaceSettingChanged(Setting); });
            FDesktop = std::make_unique<TDesktopWatch>(
                FLoop, TDesktopWatch::ConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")),
                [this] { SystemColorsChanged(); });
        }
        FLoop.Poll(Idle ? std::nullopt : std::optional(TEventLoop::TClock::now()));
        // The compositor's events are read before any other handler runs: a handler may run a
        // nested loop, which must not find this read half done.
        unsigned Display = FLoop.Ready(FDisplayWatch);
        if (Display & TEventLoop::Readable) {
            if (wl_display_read_events(FDisplay) < 0) ConnectionLost();
        } else {
            wl_display_cancel_read(FDisplay);
            if (Display & (TEventLoop::HangUp | TEventLoop::Error | TEventLoop::Invalid)) ConnectionLost();
        }
        int Count = wl_display_dispatch_pending(FDisplay);
        if (Count < 0) ConnectionLost();
        Dispatched = Dispatched || Count > 0;
        // The display's own handler does nothing (its events were read above): any readiness
        // ends a waiting call, which the caller's loop repeats when it has nothing to act on.
        if (FLoop.Dispatch()) Dispatched = true;
        PaintPending();
        Flush();
        if (!Wait || Dispatched) return;
    }
}

}  // namespace wayland

std::unique_ptr<INativeBackend> CreateWaylandBackend() { return std::make_unique<wayland::TWaylandDisplay>(); }

}  // namespace keel

namespace {

bool WaylandReachable(std::string& Why) {
    const char* Display = std::getenv("WAYLAND_DISPLAY");
    const char* RuntimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (keel::wayland::WaylandReachable(std::getenv("WAYLAND_SOCKET"), Display, RuntimeDir)) return true;
    Why = keel::wayland::WaylandUnreachableReason(Display, RuntimeDir);
    return false;
}

std::unique_ptr<keel::INativeBackend> MakeWaylandBackend() { return keel::CreateWaylandBackend(); }

void PrepareWaylandText(const keel::TNativeFont& Font) { keel::TTextRenderer::StartLoading(Font); }

}  // namespace

// Tried first: where a compositor answers, it is the session's own window system.
KEEL_BACKEND_ENTRY(Wayland, {.Name = "wayland",
                             .Order = 10,
                             .Reachable = &WaylandReachable,
                             .Create = &MakeWaylandBackend,
                             .PrepareText = &PrepareWaylandText});
