// Inside the X11 back end: the connection, top-level windows, the canvas and the pure helpers
// (key mapping, resource parsing, property encodings) the tests check directly.
// Only this folder and its tests include this header; nothing above the back end may.
#pragma once

// The platform's headers come first: Xlib defines macros (None, Status, Bool) that collide
// with ordinary identifiers such as TNativeBorder::None.
#include <keel/accessibility/Accessible.h>
#include <keel/accessibility/AtSpiBridge.h>
#include <keel/backend/Backend.h>
#include <keel/linux/EventLoop.h>
#include <keel/objects/Exceptions.h>

namespace keel::x11 {
inline constexpr TNativeBorder BorderNone = TNativeBorder::None;
}

// Xlib, loaded when the back end is chosen; its calls read as usual.
#include <keel/x11/X11Api.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

typedef struct _XftFont XftFont;
typedef struct _XftDraw XftDraw;

namespace keel::x11 {

// Every atom the back end uses, interned together in one round trip when connecting.
#define KEEL_X11_ATOMS(X)                                    \
    X(WmProtocols, "WM_PROTOCOLS")                           \
    X(WmDeleteWindow, "WM_DELETE_WINDOW")                    \
    X(WmState, "WM_STATE")                                   \
    X(WmClientLeader, "WM_CLIENT_LEADER")                    \
    X(Utf8String, "UTF8_STRING")                             \
    X(NetWmName, "_NET_WM_NAME")                             \
    X(NetWmIconName, "_NET_WM_ICON_NAME")                    \
    X(NetWmPid, "_NET_WM_PID")                               \
    X(NetWmPing, "_NET_WM_PING")                             \
    X(NetWmIcon, "_NET_WM_ICON")                             \
    X(KeelIconPending, "_KEEL_NET_WM_ICON_PENDING")          \
    X(NetWmWindowType, "_NET_WM_WINDOW_TYPE")                \
    X(NetWmWindowTypeNormal, "_NET_WM_WINDOW_TYPE_NORMAL")   \
    X(NetWmWindowTypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG")   \
    X(NetWmWindowTypeUtility, "_NET_WM_WINDOW_TYPE_UTILITY") \
    X(NetWmState, "_NET_WM_STATE")                           \
    X(NetWmStateMaximizedVert, "_NET_WM_STATE_MAXIMIZED_VERT") \
    X(NetWmStateMaximizedHorz, "_NET_WM_STATE_MAXIMIZED_HORZ") \
    X(NetWmStateHidden, "_NET_WM_STATE_HIDDEN")              \
    X(NetWmStateSkipTaskbar, "_NET_WM_STATE_SKIP_TASKBAR")   \
    X(NetWmStateSkipPager, "_NET_WM_STATE_SKIP_PAGER")       \
    X(NetWmStateModal, "_NET_WM_STATE_MODAL")                \
    X(NetActiveWindow, "_NET_ACTIVE_WINDOW")                 \
    X(NetFrameExtents, "_NET_FRAME_EXTENTS")                 \
    X(MotifWmHints, "_MOTIF_WM_HINTS")                       \
    X(NetStartupId, "_NET_STARTUP_ID")                       \
    X(NetStartupInfoBegin, "_NET_STARTUP_INFO_BEGIN")        \
    X(NetStartupInfo, "_NET_STARTUP_INFO")

enum class TAtom : int {
#define KEEL_X11_ATOM_ENUM(Id_, Name_) Id_,
    KEEL_X11_ATOMS(KEEL_X11_ATOM_ENUM)
#undef KEEL_X11_ATOM_ENUM
        Count
};

// --- Pure helpers (no connection needed) ----------------------------------------------------

// Where a display name says the X server listens, as Xlib reads it: a local display's socket
// (Path, tried first under its abstract name when Abstract), or a TCP host and port. Nothing
// for a name Xlib would read otherwise (it is left to Xlib).
struct TX11Address {
    std::string Path;
    bool Abstract = false;
    std::string Host;
    int Port = 0;
    friend bool operator==(const TX11Address&, const TX11Address&) = default;
};
std::optional<TX11Address> ParseX11DisplayName(std::string_view Name);
// Asks the server of display Name for a connection set-up and waits, until Deadline, for any
// answer. Empty when it answered, or cannot be reached at all (Xlib says why); else what it
// did not do, naming the display (X11Handshake.cpp).
std::string ProbeX11Server(std::string_view Name, const TStartupDeadline& Deadline);

// The Xft.dpi setting in an X resource string, rounded; 96 when absent or unusable.
int ParseXftDpi(std::string_view Resources);
// Virtual-key code for a key symbol (unshifted); 0 for keys without one.
std::uint16_t VirtualKeyFromKeySym(unsigned long Sym);
// The character a key symbol types, in UTF-8; empty for function keys and the like.
std::string KeySymToUtf8(unsigned long Sym);
// The startup-notification message that ends a launch ("remove: ID=...").
std::string StartupRemoveMessage(std::string_view Id);
// _NET_WM_ICON data: per image width, height, then ARGB pixels, one long per item.
// Images whose pixel count does not match their size are skipped.
std::vector<long> NetWmIconData(std::span<const TArgbImage> Icons);
// The same items handed to Send in pieces of at most ChunkItems (at least 1), so that the one-long-per-item
// form never exists whole (it is twice the size of the pixels).
void ForEachNetWmIconChunk(std::span<const TArgbImage> Icons, std::size_t ChunkItems,
                           const std::function<void(std::span<const long>)>& Send);
// How many items those are.
std::size_t NetWmIconItemCount(std::span<const TArgbImage> Icons);
// Whether a format-32 property of Items items fits in one request on a server that takes
// requests of at most MaxRequestUnits 4-byte units.
bool FitsOneRequest(std::size_t Items, std::size_t MaxRequestUnits);

// --- Requests Xlib has no call for (X11Request.cpp) --------------------------------------------

using TLongSink = std::function<void(std::span<const long>)>;
// The largest request the server takes, in 4-byte units (big requests when it has them).
std::size_t MaxRequestUnits(Display* D);
// Replaces Property of W with Count format-32 items, as one request whose data Produce hands
// to the sink in pieces: the items never exist whole in the client, and the server stores
// them at once. Produce must not make other requests; items it leaves out (it may throw)
// go as zeros. The caller checks FitsOneRequest first.
void ChangeProperty32InPieces(Display* D, Window W, Atom Property, Atom Type, std::size_t Count,
                              const std::function<void(const TLongSink&)>& Produce);

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
struct TMotifHints {
    long Flags = 0, Functions = 0, Decorations = 0, InputMode = 0, State = 0;
};
TMotifHints MotifHintsFor(TNativeBorder Border, bool SystemMenu, bool MinimizeBox, bool MaximizeBox);
// Borders the user cannot drag to resize: their size hints pin the size.
bool IsFixedBorder(TNativeBorder Border);

// --- The connection and its windows ---------------------------------------------------------

class TX11Window;

class TX11Backend final : public INativeBackend {
public:
    explicit TX11Backend(std::string_view DisplayName);
    ~TX11Backend() override;

    std::string_view Name() const override { return "x11"; }
    std::unique_ptr<INativeWindow> OpenWindow(const TNativeWindowDesc& Desc, INativeWindowEvents& Events) override;
    void SetApplicationTitle(std::string_view Title) override;
    void SetApplicationTaskbarButton(bool TaskbarButton) override;
    void ProcessMessages(bool Wait) override;
    int PixelsPerInch() const override { return FDpi; }
    // The window manager's frame is known only once a window is managed: this is the guess
    // forms relate outer and client sizes with.
    TNativeFrame FrameSize(TNativeBorder Border) const override { return TypicalFrameSize(Border); }
    std::optional<std::uint32_t> SystemColor(int) const override { return std::nullopt; }
    int ScreenWidth() const override;
    int ScreenHeight() const override;
    void ShowMessageBox(std::string_view Title, std::string_view Text) override;
    void Beep() override;
    void ProcessEnding() noexcept override { FEnding = true; }
    // Whether the process is ending: windows destroyed then send nothing more (the server
    // destroys what a client leaves as it disconnects).
    bool Ending() const { return FEnding; }
    // The loop the display's connection and everything else the program waits for share.
    TEventLoop& Loop() { return FLoop; }

    // For the windows, the canvas and the message box.
    Display* GetDisplay() const { return FDisplay; }
    Window Root() const { return FRoot; }
    int Screen() const { return FScreen; }
    Visual* GetVisual() const { return FVisual; }
    Colormap GetColormap() const { return FColormap; }
    Atom A(TAtom Which) const { return FAtoms[static_cast<int>(Which)]; }
    unsigned long PixelOf(std::uint32_t Rgb);
    Cursor CursorFor(TNativeCursor Shape);
    XftFont* FontFor(const TNativeFont& Font);
    // Loads Xft and sets the connection up for it, when text is first drawn or measured;
    // false when Xft cannot be loaded.
    bool PrepareText();
    Window Leader();
    void Register(TX11Window* W);
    void Unregister(Window Handle) noexcept;
    // The startup id for the first top-level window (then forgotten by later windows).
    std::string TakeStartupId();
    void SendStartupComplete(Window From, const std::string& Id);
    void SendNetWmState(Window W, bool Add, TAtom First, TAtom Second);
    Window ActiveWindow() const { return FActive; }
    // Input goes only to the modal window while one is up.
    Window ModalWindow() const { return FModal; }
    void SetModalWindow(Window W) { FModal = W; }
    // Maps or withdraws the leader as the taskbar setting and the shown windows ask.
    void UpdateLeader();
    // Writes the leader's title properties; the caller decides when to flush.
    void WriteApplicationTitle();
    bool ApplicationTaskbarButton() const { return FAppTaskbar; }
    // WM_STATE as the window manager set it (NormalState, IconicState; WithdrawnState if none).
    long WindowManagerState(Window W) const;

    std::unique_ptr<TX11Window> MakeWindow(const TNativeWindowDesc& Desc, INativeWindowEvents& Events, bool Dialog,
                                           Window TransientFor);

private:
    void Dispatch(XEvent& E);
    void DispatchLeader(XEvent& E);
    void PaintDamaged();
    TX11Window* Find(Window Handle) const;
    // Waits for the display or anything else of the loop; runs the handlers of what is ready.
    bool Wait();

    TEventLoop FLoop;
    TEventLoop::TWatchId FDisplayWatch = 0;
    bool FAccessibilityStarted = false;
    bool FPainted = false;  // a window has painted
    Display* FDisplay = nullptr;
    int FScreen = 0;
    Window FRoot = 0;
    Visual* FVisual = nullptr;
    Colormap FColormap = 0;
    bool FTrueColor = false;
    std::array<Atom, static_cast<std::size_t>(TAtom::Count)> FAtoms{};
    int FDpi = 96;
    Window FLeader = 0;
    bool FLeaderMapped = false;
    std::string FAppTitle;
    bool FAppTaskbar = false;
    std::unordered_map<Window, TX11Window*> FWindows;
    std::vector<Window> FOrder;  // creation order: the first is the main window
    Window FActive = 0;
    Window FModal = 0;
    bool FEnding = false;
    std::string FStartupId;
    std::map<std::uint32_t, unsigned long> FColors;  // non-TrueColor visuals only
    std::map<TNativeCursor, Cursor> FCursors;
    std::map<std::tuple<std::string, int, bool, bool>, XftFont*> FFonts;
    bool FTextReady = false;
    // Double-click detection: the last left press.
    Window FClickWindow = 0;
    Time FClickTime = 0;
    int FClickX = 0, FClickY = 0;
};

class TX11Window final : public INativeWindow {
public:
    TX11Window(TX11Backend& Backend, const TNativeWindowDesc& Desc, INativeWindowEvents& Events, bool Dialog,
               Window TransientFor);
    ~TX11Window() override;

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
    std::uint64_t Handle() const override { return FHandle; }

    // Event handling, called by the back end's dispatcher.
    INativeWindowEvents& Events() const { return FEvents; }
    Window XWindow() const { return FHandle; }
    bool AcceptsInput() const;
    // Close requests are not input: they reach an enabled window while a message box is up,
    // and the forms layer decides when to act on them.
    bool Enabled() const { return FEnabled; }
    bool Mapped() const { return FMapped; }
    bool Shown() const { return FShown; }
    void AddDamage(int Left, int Top, int Right, int Bottom);
    bool TakeDamage(int& Left, int& Top, int& Right, int& Bottom);
    std::uint32_t Background() const { return FBackground; }
    GC Gc();
    XftDraw* Draw();
    // Returns true when the state the window manager reports differs from the last reported.
    bool RefreshState(TNativeState& State);
    void RefreshFrameExtents();
    void OnMapped(bool Mapped) { FMapped = Mapped; }
    void OnReparented(bool ToRoot) { FReparented = !ToRoot; }
    // Client geometry changes: returns which of position and size changed.
    std::pair<bool, bool> OnConfigure(const XConfigureEvent& E, int& Left, int& Top);
    int ClientWidth() const { return FReportedWidth; }
    int ClientHeight() const { return FReportedHeight; }
    const std::string& PendingStartupId() const { return FStartupId; }
    void ClearStartupId() { FStartupId.clear(); }
    bool TaskbarButton() const { return FTaskbar; }
    TAccessibleWindow& Accessible() { return FAccessible; }

private:
    void SetNames(std::string_view Caption);
    void UpdateAccessibleExtents();
    void SetNormalHints();
    void SetWmHints();
    void SetNetWmState();
    void SetMotifHints();

    TX11Backend& FBackend;
    INativeWindowEvents& FEvents;
    Display* FDisplay;
    Window FHandle = 0;
    GC FGc = nullptr;
    XftDraw* FDraw = nullptr;
    bool FDialog;
    std::uint32_t FBackground;
    TNativeBorder FBorder;
    bool FSystemMenu, FMinimizeBox, FMaximizeBox;
    TNativeState FState;           // asked for
    TNativeState FReportedState = TNativeState::Normal;
    bool FTaskbar;
    bool FEnabled;
    bool FUsePosition;
    int FLeft, FTop, FWidth, FHeight;
    int FMinWidth, FMinHeight, FMaxWidth, FMaxHeight;
    // What was last reported to the events (the window manager may not grant what we ask).
    int FReportedLeft, FReportedTop, FReportedWidth, FReportedHeight;
    int FFrameLeft = 0, FFrameTop = 0;
    bool FMapped = false;  // the client window is mapped (not while iconified)
    bool FShown = false;   // shown and not hidden: the window manager manages it
    bool FReparented = false;
    bool FDamaged = false;
    int FDamageLeft = 0, FDamageTop = 0, FDamageRight = 0, FDamageBottom = 0;
    std::string FStartupId;
    TAccessibleWindow FAccessible;
};

// Draws on one window during a paint. Fonts are opened only when text is drawn or measured.
class TX11Canvas final : public INativeCanvas {
public:
    explicit TX11Canvas(TX11Window& Window, TX11Backend& Backend) : FWindow(Window), FBackend(Backend) {}
    void FillRect(int Left, int Top, int Right, int Bottom, std::uint32_t Color) override;
    void DrawString(int X, int Y, std::string_view Text, const TNativeFont& Font) override;
    int TextWidth(std::string_view Text, const TNativeFont& Font) override;
    int TextHeight(std::string_view Text, const TNativeFont& Font) override;

private:
    TX11Window& FWindow;
    TX11Backend& FBackend;
};

// Text measurement outside a paint (the message box lays itself out with it).
int MeasureText(Display* D, XftFont* Font, std::string_view Text);

}  // namespace keel::x11
