// Inside the Wayland back end: the connection (TWaylandDisplay), its top-level windows
// (TWaylandWindow), their buffers and canvas, and the seam to the input code (Input.cpp).
// Only this folder and its tests include this header; nothing above the back end may.
#pragma once

#include <keel/wayland/WaylandClient.h>  // first: the library's functions go through pointers

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <keel/accessibility/AtSpiBridge.h>
#include <keel/backend/Backend.h>
#include <keel/linux/DesktopWatch.h>
#include <keel/linux/EventLoop.h>
#include <keel/linux/PixmapCanvas.h>
#include <keel/wayland/Decorations.h>
#include <keel/wayland/TextInput.h>
#include <keel/linux/Pixmap.h>

namespace keel::wayland {

class TWaylandDisplay;
class TWaylandWindow;
class TWaylandSelection;

// --- Input (Input.cpp) ------------------------------------------------------------------------

// The seat's pointer and keyboard. Made for the first wl_seat the compositor announces;
// reaches windows through TWaylandDisplay::WindowOf and their events through
// TWaylandWindow::Events, asking TWaylandDisplay::AcceptsInput first.
class TInput {
public:
    virtual ~TInput() = default;
    // The serial of the latest input event (a press or a key), 0 before any: what an
    // activation token or a move/resize is asked with.
    virtual std::uint32_t LastSerial() const = 0;
    // The window is going away: forget it (focus, pointer, pending repeat).
    virtual void WindowGone(TWaylandWindow& Window) = 0;
    // The window's cursor shape changed: show it now if the pointer is over the window.
    virtual void CursorChanged(TWaylandWindow& Window) = 0;
    // The desktop's cursor theme or size changed: shapes are read again from it.
    virtual void CursorThemeChanged() = 0;
};
std::unique_ptr<TInput> MakeInput(TWaylandDisplay& Display, wl_seat* Seat, std::uint32_t Version);

// --- Outputs ----------------------------------------------------------------------------------

struct TOutput {
    wl_output* Proxy = nullptr;
    std::uint32_t Name = 0;  // the registry's
    int Scale = 1;
    int Width = 0, Height = 0;  // the current mode, in the output's pixels
};

// --- The connection ---------------------------------------------------------------------------

class TWaylandDisplay final : public INativeBackend {
public:
    // Connects to the compositor (WAYLAND_SOCKET, else WAYLAND_DISPLAY, else "wayland-0").
    // Raises EWindowSystemError when the library cannot be loaded or the compositor reached.
    TWaylandDisplay();
    ~TWaylandDisplay() override;

    std::string_view Name() const override { return "wayland"; }
    std::unique_ptr<INativeWindow> OpenWindow(const TNativeWindowDesc& Desc, INativeWindowEvents& Events) override;
    void SetApplicationTitle(std::string_view) override {}
    void SetApplicationTaskbarButton(bool) override {}
    void ProcessMessages(bool Wait) override;
    int PixelsPerInch() const override;
    TNativeFrame FrameSize(TNativeBorder Border) const override;
    // The desktop's colours once its settings have been read (after the first frame).
    std::optional<std::uint32_t> SystemColor(int Index) const override {
        return FDesktop ? FDesktop->Settings().SystemColor(Index) : std::nullopt;
    }
    // The desktop's settings as read so far (none before the first frame).
    const TDesktopSettings& DesktopSettings() const {
        static const TDesktopSettings None;
        return FDesktop ? FDesktop->Settings() : None;
    }
    int ScreenWidth() const override;
    int ScreenHeight() const override;
    int TextWidth(std::string_view Text, const TNativeFont& Font) override { return TPixmapCanvas::Width(Text, Font); }
    int TextHeight(std::string_view Text, const TNativeFont& Font) override { return TPixmapCanvas::Height(Text, Font); }
    void ShowMessageBox(std::string_view Title, std::string_view Text) override;
    void Beep() override {}
    bool TakesWindowIcons() const override { return false; }  // the desktop entry's, by app_id
    void ProcessEnding() noexcept override { FExiting = true; }
    std::uint32_t StartTimer(std::chrono::milliseconds Interval, std::function<void()> OnTimer) override {
        return FLoop.AddRepeatingTimer(std::max(Interval, std::chrono::milliseconds(1)), std::move(OnTimer));
    }
    void StopTimer(std::uint32_t Id) noexcept override { FLoop.CancelTimer(Id); }
    // The seat's selections (WaylandClipboard.cpp). Without a data device, the clipboard is the
    // process's own; without the primary selection protocol, there is none.
    void SetClipboardText(std::string_view Text) override;
    void RequestClipboardText(TClipboardTextHandler OnText) override;
    bool HasPrimarySelection() const override { return FPrimary != nullptr; }
    void SetPrimarySelectionText(std::string_view Text) override;
    void RequestPrimarySelectionText(TClipboardTextHandler OnText) override;

    // For windows and input.
    wl_display* Display() const { return FDisplay; }
    wl_compositor* Compositor() const { return FCompositor; }
    wl_shm* Shm() const { return FShm; }
    xdg_wm_base* WmBase() const { return FWmBase; }
    zxdg_decoration_manager_v1* DecorationManager() const { return FDecorationManager; }
    wp_fractional_scale_manager_v1* FractionalScaleManager() const { return FFractionalScale; }
    wp_viewporter* Viewporter() const { return FViewporter; }
    xdg_activation_v1* Activation() const { return FActivation; }
    TInput* Input() const { return FInput.get(); }
    // The window's text-input state changed: the input method is told when it is focused there.
    void TextInputChanged(TWaylandWindow& Window) {
        if (FTextInput) FTextInput->WindowChanged(Window);
    }
    // What the compositor's name is in messages ("wayland-1", or the socket's fd).
    const std::string& DisplayName() const { return FName; }
    const std::vector<TOutput>& Outputs() const { return FOutputs; }
    const TOutput* FindOutput(wl_output* Proxy) const;
    // The scale a new window starts at: the largest of the outputs'.
    double InitialScale() const;

    // The window a surface of ours belongs to; null for none (a cursor surface, a window
    // already gone).
    TWaylandWindow* WindowOf(wl_surface* Surface) const;
    // Windows in creation order (the first is the main window).
    const std::vector<TWaylandWindow*>& Windows() const { return FWindows; }
    // Whether a window watches the text preload's eventfd (one watch for all of them).
    bool FontsWatched() const { return FFontsWatched; }
    void SetFontsWatched(bool Watched) { FFontsWatched = Watched; }
    void Register(TWaylandWindow* Window);
    void Unregister(TWaylandWindow* Window) noexcept;
    // Whether input (pointer, keys) may go to the window: it is enabled, and no message box
    // is up or it is that box.
    bool AcceptsInput(const TWaylandWindow& Window) const;
    TWaylandWindow* ModalWindow() const { return FModal; }
    void SetModalWindow(TWaylandWindow* Window) { FModal = Window; }
    TWaylandWindow* ActiveWindow() const;
    // The launcher's activation token for the first window shown, then forgotten.
    std::string TakeActivationToken();
    // Asks for a token on Surface and activates it with that token when it comes.
    void RequestActivation(wl_surface* Surface);

    // What runs when the desktop's interface font changes (the message box that is up lays
    // itself out again); returns the one it replaces.
    std::function<void()> SetFontFollower(std::function<void()> Follower) {
        return std::exchange(FFontFollower, std::move(Follower));
    }

    // The loop the compositor's connection and everything else the program waits for share.
    TEventLoop& Loop() { return FLoop; }

    // Whether the process is ending (ProcessEnding): what is given back to the system with the
    // process anyway is left to it.
    bool Exiting() const { return FExiting; }

    // The connection is gone or the compositor reported an error: one line, exit 1.
    [[noreturn]] void ConnectionLost();
    // What went wrong on the connection, after "the Wayland compositor "<name>" ".
    std::string Failure() const;

    // Listener entry points (C callbacks).
    void OnGlobal(wl_registry* Registry, std::uint32_t Name, const char* Interface, std::uint32_t Version);
    void OnGlobalRemove(std::uint32_t Name);
    void OnOutputScale(wl_output* Output, int Scale);
    void OnOutputMode(wl_output* Output, std::uint32_t Flags, int Width, int Height);
    void OnOutputDone(wl_output* Output);

private:
    void PaintPending();
    // The desktop's colours changed: every window is told, so that it repaints with them.
    void SystemColorsChanged();
    // One of the desktop interface's settings came from the portal: text renders by it, and
    // what it changes is drawn again.
    void InterfaceSettingChanged(const dbus::TInterfaceSetting& Setting);
    void Flush();
    // A round trip during start-up: waits, dispatching, until the compositor has answered
    // everything sent so far, for no longer than Deadline. What names the request waited on
    // in the message when the compositor does not answer or breaks the connection.
    void StartupRoundtrip(const TStartupDeadline& Deadline, std::string_view What);
    [[noreturn]] void StartupFailed(std::string Why);
    void Release() noexcept;
    void StartTextInput();

    wl_display* FDisplay = nullptr;
    bool FExiting = false;
    std::string FName;
    wl_registry* FRegistry = nullptr;
    wl_compositor* FCompositor = nullptr;
    wl_shm* FShm = nullptr;
    xdg_wm_base* FWmBase = nullptr;
    zxdg_decoration_manager_v1* FDecorationManager = nullptr;
    xdg_activation_v1* FActivation = nullptr;
    wp_fractional_scale_manager_v1* FFractionalScale = nullptr;
    wp_viewporter* FViewporter = nullptr;
    wl_seat* FSeat = nullptr;
    std::unique_ptr<TInput> FInput;
    zwp_text_input_manager_v3* FTextInputManager = nullptr;
    std::unique_ptr<TTextInput> FTextInput;  // the seat's, once both are there
    std::vector<TOutput> FOutputs;
    std::vector<TWaylandWindow*> FWindows;
    bool FFontsWatched = false;
    TWaylandWindow* FModal = nullptr;
    std::string FActivationToken;
    TEventLoop FLoop;
    TEventLoop::TWatchId FDisplayWatch = 0;
    std::unique_ptr<TDesktopWatch> FDesktop;
    std::function<void()> FFontFollower;
    bool FAccessibilityStarted = false;
    bool FPainted = false;  // a window has painted
    wl_data_device_manager* FDataDeviceManager = nullptr;
    zwp_primary_selection_device_manager_v1* FPrimaryManager = nullptr;
    std::unique_ptr<TWaylandSelection> FClipboard, FPrimary;  // made once the globals are bound
};

// --- Buffers ----------------------------------------------------------------------------------

// A wl_buffer over shared memory of its own (a memfd and its wl_shm_pool, kept so that the
// memory serves a buffer of another size later: a window's first buffer, made before the
// compositor has said the scale or who draws the frame, is reshaped rather than thrown
// away). Busy from attach until the compositor releases it: never drawn into then.
struct TShmBuffer {
    wl_buffer* Buffer = nullptr;
    wl_shm_pool* Pool = nullptr;
    int Fd = -1;
    std::uint32_t* Pixels = nullptr;
    std::size_t Bytes = 0;     // Width x Height words
    std::size_t Capacity = 0;  // the memory mapped (and the pool's size)
    int Width = 0, Height = 0;
    bool Busy = false;
    bool Valid = false;     // holds a complete picture (the last one painted, or older)
    bool Retired = false;   // destroy on release (the window's size changed while busy)
    TPixmap Pixmap() const { return TPixmap::Over(Pixels, Width, Height, Width); }
};

// --- Windows ----------------------------------------------------------------------------------

// A top-level window: wl_surface + xdg_surface + xdg_toplevel while shown. Sizes are the
// seam's physical pixels (buffer pixels); the surface's logical size is the buffer's divided
// by the scale.
class TWaylandWindow final : public INativeWindow {
public:
    // Parent: the toplevel a message box belongs to (null for a form's window).
    TWaylandWindow(TWaylandDisplay& Display, const TNativeWindowDesc& Desc, INativeWindowEvents& Events,
                   TWaylandWindow* Parent = nullptr);
    ~TWaylandWindow() override;

    void Show() override;
    void Hide() override;
    void SetCaption(std::string_view Caption) override;
    void SetBounds(int Left, int Top, int ClientWidth, int ClientHeight, bool UsePosition) override;
    void SetBackground(std::uint32_t Color) override;
    void SetBorder(TNativeBorder Border, bool SystemMenu, bool MinimizeBox, bool MaximizeBox) override;
    void SetState(TNativeState State) override;
    void SetEnabled(bool Enabled) override;
    void SetCursor(TNativeCursor Cursor) override;
    void SetIcons(std::span<const TArgbImage>) override {}  // the desktop entry's, by app_id
    void SetTaskbarButton(bool) override {}                 // every toplevel is the shell's to list
    void Invalidate() override;
    void BringToFront() override;
    std::uint64_t Handle() const override;
    void SetTextInput(const TNativeTextInput& Input) override;

    // For the display and input.
    INativeWindowEvents& Events() const { return FEvents; }
    wl_surface* Surface() const { return FSurface; }
    xdg_toplevel* Toplevel() const { return FToplevel; }
    bool Enabled() const { return FEnabled; }
    bool Shown() const { return FToplevel != nullptr; }
    bool Active() const { return FActive; }
    TNativeCursor Cursor() const { return FCursor; }
    // What the forms said of the control that takes text (SetTextInput).
    const TNativeTextInput& TextInput() const { return FTextInput; }
    double Scale() const { return FScale; }
    // Whether the back end draws the frame (no server-side decorations).
    bool Decorated() const { return FDecorated; }
    // The frame as it is drawn now (Caption points into the window: valid until the next change).
    TFrameStyle FrameStyle() const;
    TFrameInsets Insets() const;
    // Whole window (frame and client area) in buffer pixels.
    int BufferWidth() const;
    int BufferHeight() const;
    // The same, in the surface's logical pixels.
    int LogicalWidth() const;
    int LogicalHeight() const;
    // Whether the scale is the integer one of wl_surface.set_buffer_scale (not a fractional
    // one shown through the viewport).
    bool IntegerScale() const;
    // A point on the surface (logical, as the pointer reports it) in buffer pixels of the
    // whole window, and in the client area's coordinates.
    void SurfaceToBuffer(double SurfaceX, double SurfaceY, int& X, int& Y) const;
    void SurfaceToClient(double SurfaceX, double SurfaceY, int& X, int& Y) const;
    // What part of the frame a surface point is on (Client when undecorated).
    TFramePart PartAt(double SurfaceX, double SurfaceY) const;

    // Frame actions, for input on the drawn frame.
    void Move(wl_seat* Seat, std::uint32_t Serial);
    void Resize(wl_seat* Seat, std::uint32_t Serial, std::uint32_t Edges);  // xdg_toplevel_resize_edge
    void Minimize();
    void ToggleMaximize();
    void CloseRequest();  // as the compositor's close: NativeCloseRequested (the form decides)
    void SetHot(TFramePart Part);
    void SetPressed(TFramePart Part);
    // The pressed button was released to close the window: it shows released once anything
    // else changes on the frame (not in a paint of its own just before the window goes).
    void ReleasedForClose();

    // Painting: the display calls Paint at each loop turn for windows with something to show.
    bool NeedsPaint() const;
    void Paint();

    // Listener entry points.
    void OnSurfaceEnter(wl_output* Output);
    void OnSurfaceLeave(wl_output* Output);
    void OnOutputChanged();
    void OnXdgConfigure(std::uint32_t Serial);
    void OnToplevelConfigure(int Width, int Height, wl_array* States);
    void OnToplevelClose();
    void OnDecorationMode(std::uint32_t Mode);
    void OnPreferredScale(std::uint32_t Scale120);
    void OnFrameDone();
    void OnBufferRelease(wl_buffer* Buffer);
    // The font libraries are in: a caption left out of the frame is drawn.
    void OnFontsReady(bool FacesChanged);
    // The desktop's text rendering or interface font changed: the frame and the client area are
    // drawn again.
    void DesktopChanged();

private:
    // Whether a paint would draw anything (not mapped yet, a drawn frame to redo, damage).
    bool HasDrawing() const;
    void CreateRole();
    void DestroyRole();
    void ApplySizeLimits();
    void SetScale(double Scale);
    void UpdateIntegerScale();
    void ResizeClient(int ClientWidth, int ClientHeight);
    void DamageAll();
    void DamageFrameParts(TFramePart Was, TFramePart Now);
    // Whether the font libraries are still to come (a preload started now or before): the
    // caption then waits for OnFontsReady.
    bool FontsLoading();
    void ShowReleased();
    TShmBuffer* FreeBuffer();
    // Makes B's wl_buffer Width x Height, its memory grown when too small; false when the
    // system refuses the memory (B is then freed).
    bool Reshape(TShmBuffer& B, int Width, int Height);
    void FreeShm(TShmBuffer& B, bool Unmap = true);
    // Unmap: false at exit, where the system takes the address space back as a whole.
    void DropBuffers(bool Unmap = true);

    TWaylandDisplay& FDisplay;
    INativeWindowEvents& FEvents;
    TWaylandWindow* FParent;
    std::string FCaption;
    std::uint32_t FBackground;
    TNativeBorder FBorder;
    bool FSystemMenu, FMinimizeBox, FMaximizeBox;
    TNativeState FState;                      // asked for
    TNativeState FReportedState = TNativeState::Normal;
    bool FEnabled;
    TNativeCursor FCursor;
    int FClientWidth, FClientHeight;          // buffer pixels
    int FMinWidth, FMinHeight, FMaxWidth, FMaxHeight;  // client, buffer pixels; 0: none

    wl_surface* FSurface = nullptr;
    xdg_surface* FXdgSurface = nullptr;
    xdg_toplevel* FToplevel = nullptr;
    zxdg_toplevel_decoration_v1* FDecoration = nullptr;
    wp_fractional_scale_v1* FFractional = nullptr;
    wp_viewport* FViewport = nullptr;
    wl_callback* FFrameCallback = nullptr;

    double FScale = 1;
    bool FFractionalKnown = false;            // preferred_scale has come
    std::vector<wl_output*> FEntered;
    bool FDecorated = false;
    bool FDecorationChanged = false;          // since the last configure, on a window shown before
    bool FConfigured = false;                 // the first configure has been acked
    bool FAckToCommit = false;                // a configure acked, not committed yet
    bool FMapped = false;                     // a buffer has been committed
    bool FActive = false;
    bool FMaximized = false;
    int FPendingWidth = 0, FPendingHeight = 0;  // the last configure's size (logical), 0: ours
    bool FPendingMaximized = false, FPendingActive = false;
    int FSentMinWidth = -1, FSentMinHeight = -1, FSentMaxWidth = -1, FSentMaxHeight = -1;  // logical
    int FCommittedScale = 0, FCommittedWidth = 0, FCommittedHeight = 0;                  // logical
    TFramePart FHot = TFramePart::Client, FPressed = TFramePart::Client;
    bool FFrameDirty = true;                  // the whole frame is to be drawn
    TPixRect FFrameDamage;                    // else these of its buttons (buffer pixels)
    TFramePart FReleasedUnseen = TFramePart::Client;  // see ReleasedForClose
    bool FCaptionPending = false;             // the frame shows no caption until OnFontsReady
    TPixRect FDamage;                         // client area, client coordinates
    std::vector<std::unique_ptr<TShmBuffer>> FBuffers;
    TShmBuffer* FLastPainted = nullptr;
    std::uint64_t FCommits = 0;               // buffers committed (see Paint)
    TNativeTextInput FTextInput;
};

// --- Pure helpers (no connection needed; WaylandHelpers.cpp) ---------------------------------

// Where the socket WAYLAND_DISPLAY names lives: an absolute name as it is, else under
// RuntimeDir; empty when it cannot be said (a relative name without a runtime directory).
std::string WaylandSocketPath(std::string_view DisplayName, std::string_view RuntimeDir);
// Whether a compositor listens there: a non-blocking connect() that succeeds (or is in
// progress), closed at once.
bool SocketAccepts(const std::string& Path);
// The rule: WAYLAND_SOCKET set (a socket handed over by the launcher), or WAYLAND_DISPLAY set,
// not empty, and its socket accepting.
bool WaylandReachable(const char* WaylandSocket, const char* WaylandDisplay, const char* RuntimeDir);
// Why the rule says no, as a phrase that follows "No display: ".
std::string WaylandUnreachableReason(const char* WaylandDisplay, const char* RuntimeDir);

// The compositor's name in messages: "socket <n>" for a handed-over socket, else
// WAYLAND_DISPLAY ("wayland-0" when unset, as the library reads it).
std::string CompositorName(const char* WaylandSocket, const char* WaylandDisplay);
// A connected socket to the compositor: WAYLAND_SOCKET's descriptor, taken over (made
// close-on-exec and removed from the environment, as the library does), else a connection to
// the socket WAYLAND_DISPLAY names, made before Deadline. Raises EWindowSystemError naming
// the compositor, or the variable that is not a descriptor number.
int ConnectToCompositor(const char* WaylandSocket, const char* WaylandDisplay, const char* RuntimeDir,
                        const TStartupDeadline& Deadline);
// What the library's error state on a connection says went wrong, as a phrase after
// "the Wayland compositor "<name>" ": "reported a protocol error on wl_display@1 (code 1):
// <its text>", "closed the connection", ... Log is the library's latest log line.
std::string ConnectionFailure(int Error, const wl_interface* Interface, std::uint32_t Id, std::uint32_t Code,
                              std::string_view Log);

// The buffer size for a logical size at a scale, and back.
int ToBufferPixels(int Logical, double Scale) noexcept;
int ToLogicalPixels(int Buffer, double Scale) noexcept;

}  // namespace keel::wayland
