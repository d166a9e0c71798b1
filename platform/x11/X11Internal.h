// Inside the X11 back end: the connection, top-level windows, the canvas and the pure helpers
// (display names, authorisation, key mapping, resource parsing, property encodings) the tests
// check directly. Only this folder and its tests include this header; nothing above the back
// end may.
#pragma once

#include <keel/accessibility/AtSpiBridge.h>
#include <keel/backend/Backend.h>
#include <keel/linux/Compose.h>
#include <keel/linux/DesktopWatch.h>
#include <keel/linux/EventLoop.h>
#include <keel/linux/Pixmap.h>
#include <keel/linux/PixmapCanvas.h>
#include <keel/linux/Text.h>
#include <keel/objects/Exceptions.h>

#include <netdb.h>
#include <sys/socket.h>

// libxcb, loaded when the back end is chosen; its calls read as usual.
#include <keel/x11/X11Xcb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keel::x11 {

// Every atom the back end uses, interned together in the start-up batch.
#define KEEL_X11_ATOMS(X)                                    \
    X(WmProtocols, "WM_PROTOCOLS")                           \
    X(WmDeleteWindow, "WM_DELETE_WINDOW")                    \
    X(WmTakeFocus, "WM_TAKE_FOCUS")                          \
    X(WmState, "WM_STATE")                                   \
    X(WmChangeState, "WM_CHANGE_STATE")                      \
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
    X(NetStartupInfo, "_NET_STARTUP_INFO")                   \
    X(XSettingsSettings, "_XSETTINGS_SETTINGS")              \
    X(Manager, "MANAGER")                                    \
    X(NetWmUserTime, "_NET_WM_USER_TIME")                    \
    X(NetWmSyncRequest, "_NET_WM_SYNC_REQUEST")              \
    X(NetWmSyncRequestCounter, "_NET_WM_SYNC_REQUEST_COUNTER") \
    X(Clipboard, "CLIPBOARD")                                \
    X(Targets, "TARGETS")                                    \
    X(Multiple, "MULTIPLE")                                  \
    X(Timestamp, "TIMESTAMP")                                \
    X(AtomPair, "ATOM_PAIR")                                 \
    X(Incr, "INCR")                                          \
    X(Text, "TEXT")                                          \
    X(TextPlainUtf8, "text/plain;charset=utf-8")             \
    X(ClipboardManager, "CLIPBOARD_MANAGER")                 \
    X(SaveTargets, "SAVE_TARGETS")                           \
    X(KeelSaveTargets, "_KEEL_SAVE_TARGETS")                 \
    X(KeelSelection, "_KEEL_SELECTION")

enum class TAtom : int {
#define KEEL_X11_ATOM_ENUM(Id_, Name_) Id_,
    KEEL_X11_ATOMS(KEEL_X11_ATOM_ENUM)
#undef KEEL_X11_ATOM_ENUM
        Count
};

// --- Pure helpers (no connection needed) ----------------------------------------------------

// Where a display name says the X server listens: a local display's socket (Path, tried
// first under its abstract name when Abstract), or a TCP host and port; the display's number
// (for its authorisation) and screen. Nothing for a name that says neither.
struct TX11Address {
    std::string Path;
    bool Abstract = false;
    std::string Host;
    int Port = 0;
    std::string Number;  // the display number as written ("0"); empty for a socket path without one
    int Screen = 0;
    friend bool operator==(const TX11Address&, const TX11Address&) = default;
};
std::optional<TX11Address> ParseX11DisplayName(std::string_view Name);

// One address a TCP display's host has, for connect().
struct TSocketAddress {
    int Family = 0;
    sockaddr_storage Address{};
    socklen_t Length = 0;
};
// A resolver with getaddrinfo's contract; it may block for as long as it likes.
using TResolveFunction = int (*)(const char* Host, const char* Service, const addrinfo* Hints, addrinfo** Result);
// The addresses of Host (of TCP display Display) at Port, in the order to try them. An address
// written out (IPv4, IPv6) is taken as it is; a name is looked up with Resolve on a thread of
// its own until Until, and then left to it. Raises EWindowSystemError when the name cannot be
// resolved, or has not been by then.
std::vector<TSocketAddress> ResolveX11Host(const std::string& Display, const std::string& Host, int Port,
                                           std::chrono::steady_clock::time_point Until,
                                           TResolveFunction Resolve = ::getaddrinfo);

// One entry of an authority file (XAUTHORITY, ~/.Xauthority): big-endian counted fields.
struct TXauthEntry {
    std::uint16_t Family = 0;
    std::string Address, Number, Name, Data;
};
inline constexpr std::uint16_t XauthFamilyInternet = 0, XauthFamilyInternet6 = 6, XauthFamilyLocal = 256,
                               XauthFamilyWild = 65535;
// The entries of an authority file's content; reading stops at the first one cut short.
std::vector<TXauthEntry> ParseXauthority(std::string_view File);
// The MIT-MAGIC-COOKIE-1 entry for display Number reached as Family at Address (the host
// name for a local connection, the address bytes for TCP); wild entries and entries without
// a number match any. The first match wins, as in the file's order.
std::optional<TXauthEntry> FindCookie(std::span<const TXauthEntry> Entries, std::uint16_t Family,
                                      std::string_view Address, std::string_view Number);

// The Xft settings of an X resource string (the RESOURCE_MANAGER property): the resolution
// (rounded; unusable values, outside 24..1000, count as absent) and how fonts are rendered
// (Xft.antialias, Xft.hinting as booleans; Xft.hintstyle hintnone..hintfull; Xft.rgba
// none, rgb, bgr, vrgb, vbgr). What the string does not say, or says unreadably, stays empty.
struct TXftResources {
    std::optional<int> Dpi;
    TTextOptions Text;
};
TXftResources ParseXftResources(std::string_view Resources);
// The Xft.dpi setting in an X resource string, rounded; 96 when absent or unusable.
int ParseXftDpi(std::string_view Resources);
// The resolution windows get: Xft.dpi from the resource database, else the XSETTINGS
// manager's (Xft/DPI, else 96 times Gdk/WindowScalingFactor) when in 24..1000, else 96.
int EffectiveDpi(const TXftResources& Resources, const TDesktopSettings& Desktop);
// How text is rendered: the resource database's settings, the XSETTINGS manager's over them.
TTextOptions EffectiveTextOptions(const TXftResources& Resources, const TDesktopSettings& Desktop);
// Settings as an XSETTINGS manager's property gives them, in place of the previous manager's:
// what other sources said (kdeglobals' colours, the colour scheme) is kept.
TDesktopSettings WithXSettings(const TDesktopSettings& Current, const TXSettings& Settings);
// Virtual-key code for a key symbol (unshifted); 0 for keys without one.
std::uint16_t VirtualKeyFromKeySym(std::uint32_t Sym);
// The character a key symbol types, in UTF-8; empty for function keys and the like.
std::string KeySymToUtf8(std::uint32_t Sym);
// What a key symbol types with the modifiers of State (an X key event's state): the control
// character of Return, Tab, Backspace, Escape, Delete and Ctrl+letter, else KeySymToUtf8.
std::string KeyText(std::uint32_t Sym, unsigned State);
// The startup-notification message that ends a launch ("remove: ID=...").
std::string StartupRemoveMessage(std::string_view Id);
// The time of the user's action that started a launch, as its id carries it ("..._TIME1234");
// nothing when the id has none.
std::optional<std::uint32_t> StartupIdTime(std::string_view Id);
// _NET_WM_ICON data: per image width, height, then ARGB pixels. Images whose pixel count does
// not match their size are skipped. The pieces point into Sizes (two words per image, kept by
// the caller) and the images' own pixels, so that the data is never copied whole; the data
// is those pieces joined.
using TItems = std::span<const std::uint32_t>;
std::vector<TItems> NetWmIconPieces(std::span<const TArgbImage> Icons, std::vector<std::uint32_t>& Sizes);
std::vector<std::uint32_t> NetWmIconData(std::span<const TArgbImage> Icons);
// Whether a format-32 property of Items items fits in one request on a server that takes
// requests of at most MaxRequestUnits 4-byte units.
bool FitsOneRequest(std::size_t Items, std::size_t MaxRequestUnits);
// The name of a core protocol error, with what it means ("BadValue (integer parameter out of
// range for operation)").
std::string X11ErrorText(std::uint8_t Code);

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
struct TMotifHints {
    std::uint32_t Flags = 0, Functions = 0, Decorations = 0, InputMode = 0, State = 0;
};
TMotifHints MotifHintsFor(TNativeBorder Border, bool SystemMenu, bool MinimizeBox, bool MaximizeBox);
// Borders the user cannot drag to resize: their size hints pin the size.
bool IsFixedBorder(TNativeBorder Border);

// The server's keyboard mapping (GetKeyboardMapping) and which modifier bit NumLock is, read
// as the core protocol says a client reads key symbols: group 1, Shift and Lock choosing the
// level, NumLock the keypad's.
struct TKeyboardMap {
    std::uint8_t MinKeycode = 8;
    std::uint8_t PerKeycode = 0;
    std::vector<std::uint32_t> Syms;  // PerKeycode per keycode from MinKeycode
    unsigned NumLockMask = 0;
    // The symbol at Level (0, 1) of Keycode; 0 when none.
    std::uint32_t At(std::uint8_t Keycode, int Level) const noexcept;
    // The symbol a press of Keycode with State gives.
    std::uint32_t Lookup(std::uint8_t Keycode, unsigned State) const noexcept;
};

// --- The connection ---------------------------------------------------------------------------

// How long one call on the connection may wait for the server to take what it writes (a call
// writes at most one request of the server's largest size, and libxcb's 16 KiB buffer): a
// server that reads nothing for this long is treated as gone.
inline constexpr std::chrono::milliseconds WriteLimit = StartupDeadline;

// libxcb waits without a limit where the back end cannot give it one: for the server's answer
// to the connection set-up, and, in any call that sends once the socket's buffer is full, for
// a server that does not read to take what it writes. The connection's thread bounds both. It
// makes the set-up while the caller waits with its deadline, then stays and watches the calls
// on the connection (TInsideXcb marks them): a call still inside libxcb past the limit has the
// socket shut down under it, which ends libxcb's wait at once with the connection failed, and
// the watch's OnLost runs as the call returns. The thread sleeps while no call is inside, and
// wakes at most once a limit while calls come and go.
class TWriteWatch {
public:
    explicit TWriteWatch(std::chrono::milliseconds Limit) noexcept : FLimit(Limit) {}
    ~TWriteWatch() { Stop(); }
    TWriteWatch(const TWriteWatch&) = delete;
    TWriteWatch& operator=(const TWriteWatch&) = delete;

    // xcb_connect_to_fd(Fd, Auth), watched until Deadline: libxcb's connection, failed or not
    // (xcb_connection_has_error); null when the server did not answer by then (the thread
    // shuts the socket down and what libxcb made is freed). Once it is up, its calls are
    // watched. Without a thread to be had, the set-up is made here and nothing is watched.
    xcb_connection_t* Connect(int Fd, xcb_auth_info_t* Auth, const TStartupDeadline& Deadline);
    // What runs when a call returns after the socket was shut down; until it is set, such a
    // call only fails, as on any lost connection.
    void SetOnLost(std::function<void()> OnLost) { FOnLost = std::move(OnLost); }
    // Whether a call outlasted the limit and the socket was shut down.
    bool Fired() const noexcept { return FFired.load(); }
    // Ends the watching and the thread (before the connection is freed).
    void Stop() noexcept;

    // For TInsideXcb: the watch of C, told that a call begins (null when C is not watched);
    // and told that it has ended.
    static TWriteWatch* Enter(xcb_connection_t* C) noexcept;
    void Leave() noexcept;

private:
    void Run();
    void Watch(std::unique_lock<std::mutex>& Lock);

    std::chrono::milliseconds FLimit;
    int FFd = -1;
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;                       // (under FMutex)
    bool FRegistered = false;
    std::atomic<std::int64_t> FSince{0};  // when the call inside began (steady clock, ns); 0: none
    std::atomic<bool> FIdle{false};       // the thread sleeps until a call begins
    std::atomic<bool> FFired{false};
    std::function<void()> FOnLost;
};

// Connects to display Name (non-blocking, authorised from the authority file) and has libxcb
// take the socket over once the server has answered the connection set-up, all before
// Deadline; Watch is the connection's watch from then on. Raises EWindowSystemError naming the
// display and what it did not do. The screen the name asks for is put in Screen.
xcb_connection_t* ConnectX11(const std::string& Name, const TStartupDeadline& Deadline, int& Screen,
                             std::unique_ptr<TWriteWatch>& Watch);

struct TFreeReply {
    void operator()(void* P) const noexcept { std::free(P); }
};
template <class T>
using TReply = std::unique_ptr<T, TFreeReply>;

// --- The back end and its windows -------------------------------------------------------------

class TX11Window;
class TX11Clipboard;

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
    // The desktop's colours (XSETTINGS from start-up, kdeglobals once read after the first
    // frame); where the desktop says nothing, the platform's own look.
    std::optional<std::uint32_t> SystemColor(int Index) const override { return Desktop().SystemColor(Index); }
    // What the desktop says: the watch's settings once it runs, before that XSETTINGS' alone.
    const TDesktopSettings& Desktop() const { return FDesktop ? FDesktop->Settings() : FEarlySettings; }
    int ScreenWidth() const override { return FScreen->width_in_pixels; }
    int ScreenHeight() const override { return FScreen->height_in_pixels; }
    int TextWidth(std::string_view Text, const TNativeFont& Font) override { return TPixmapCanvas::Width(Text, Font); }
    int TextHeight(std::string_view Text, const TNativeFont& Font) override { return TPixmapCanvas::Height(Text, Font); }
    void ShowMessageBox(std::string_view Title, std::string_view Text) override;
    void Beep() override;
    // The clipboard is handed to a clipboard manager first (when one runs), while the
    // connection is still whole.
    void ProcessEnding() noexcept override;
    // The platform's timers run on the event loop the back end waits in.
    std::uint32_t StartTimer(std::chrono::milliseconds Interval, std::function<void()> OnTimer) override {
        return FLoop.AddRepeatingTimer(Interval, std::move(OnTimer));
    }
    void StopTimer(std::uint32_t Id) noexcept override { FLoop.CancelTimer(Id); }
    // The CLIPBOARD and PRIMARY selections (X11Clipboard.cpp).
    void SetClipboardText(std::string_view Text) override;
    void RequestClipboardText(TClipboardTextHandler OnText) override;
    bool HasPrimarySelection() const override { return true; }
    void SetPrimarySelectionText(std::string_view Text) override;
    void RequestPrimarySelectionText(TClipboardTextHandler OnText) override;
    // Whether the process is ending: windows destroyed then send nothing more (the server
    // destroys what a client leaves as it disconnects).
    bool Ending() const { return FEnding; }
    // The loop the display's connection and everything else the program waits for share.
    TEventLoop& Loop() { return FLoop; }

    // For the windows, the canvas and the message box.
    xcb_connection_t* Connection() const { return FConnection; }
    xcb_window_t Root() const { return FScreen->root; }
    xcb_atom_t A(TAtom Which) const { return FAtoms[static_cast<std::size_t>(Which)]; }
    const std::string& DisplayName() const { return FName; }
    std::uint32_t PixelOf(std::uint32_t Rgb) const;
    xcb_cursor_t CursorFor(TNativeCursor Shape);
    // The desktop's cursor theme or size changed: the cursors made go, and every window gets
    // its shape anew.
    void CursorThemeChanged();
    xcb_window_t Leader();
    void Register(TX11Window* W);
    void Unregister(xcb_window_t Handle) noexcept;
    // The startup id for the first top-level window (then forgotten by later windows).
    std::string TakeStartupId();
    void SendStartupComplete(xcb_window_t From, const std::string& Id);
    void SendNetWmState(xcb_window_t W, bool Add, TAtom First, TAtom Second);
    // A client message of format 32 to the root window, as window managers expect requests.
    void SendToRoot(xcb_window_t W, xcb_atom_t Type, std::array<std::uint32_t, 5> Data);
    xcb_window_t ActiveWindow() const { return FActive; }
    // Gives the input focus to W for the event at Time (XCB_CURRENT_TIME: none). The server
    // ignores it when the focus has moved since Time; a window gone or unmapped meanwhile
    // makes an error that is dropped.
    void SetFocus(xcb_window_t W, xcb_timestamp_t Time);
    // Hands the focus to the window of the program that should have it: the modal window
    // while one is up, else the form that had it last, else the main form (once it can take
    // it, when it is not on the screen now). Except is a window about to go.
    void FocusApplication(xcb_timestamp_t Time, xcb_window_t Except = 0);
    // Input goes only to the modal window while one is up.
    xcb_window_t ModalWindow() const { return FModal; }
    void SetModalWindow(xcb_window_t W) { FModal = W; }
    // Maps or withdraws the leader as the taskbar setting and the shown windows ask.
    void UpdateLeader();
    // Writes the leader's title properties; the caller decides when to flush.
    void WriteApplicationTitle();
    bool ApplicationTaskbarButton() const { return FAppTaskbar; }
    // WM_STATE as the window manager set it (1 normal, 3 iconic; 0 withdrawn or none).
    std::uint32_t WindowManagerState(xcb_window_t W);
    void Withdraw(xcb_window_t W);
    void Iconify(xcb_window_t W);

    // Replaces a property with Data (Format 8, 16 or 32: Data holds whole items).
    void SetProperty(xcb_window_t W, xcb_atom_t Property, xcb_atom_t Type, int Format, const void* Data,
                     std::size_t Items);
    void SetProperty32(xcb_window_t W, xcb_atom_t Property, xcb_atom_t Type, std::span<const std::uint32_t> Items) {
        SetProperty(W, Property, Type, 32, Items.data(), Items.size());
    }
    void SetString(xcb_window_t W, xcb_atom_t Property, xcb_atom_t Type, std::string_view Text) {
        SetProperty(W, Property, Type, 8, Text.data(), Text.size());
    }
    // Replaces (XCB_PROP_MODE_REPLACE) or extends a format-32 property with Count items of the
    // pieces joined, from item First on, in one request that reads them where they are.
    void SendProperty32(std::uint8_t Mode, xcb_window_t W, xcb_atom_t Property, xcb_atom_t Type,
                        std::span<const TItems> Pieces, std::size_t First, std::size_t Count);
    // The largest request the server takes, in 4-byte units.
    std::size_t MaxRequestUnits() const { return FMaxUnits; }
    // Waits for the reply to request Sequence (sent, not necessarily flushed) until Until;
    // null on an error, or when the server has not answered by then (the reply is then
    // dropped when it comes). Events that arrive meanwhile are kept for the loop.
    void* AwaitReply(unsigned Sequence, std::chrono::steady_clock::time_point Until,
                     xcb_generic_error_t** Error = nullptr);
    // A format-32 property's items (at most MaxItems), waited for with the routine deadline;
    // empty when it is not there, not of Type or not answered.
    std::vector<std::uint32_t> GetProperty32(xcb_window_t W, xcb_atom_t Property, xcb_atom_t Type,
                                             std::uint32_t MaxItems);
    // Whether windows can be drawn: the screen's visual is 24-bit TrueColor with 32-bit pixels.
    bool CanDraw() const { return FCanDraw; }
    std::uint8_t Depth() const { return FScreen->root_depth; }
    // Sends rows Top..Bottom of Image (the whole width) to W.
    void PutImage(xcb_window_t W, const TPixmap& Image, int Top, int Bottom);
    // The time of the user's last input to any of our windows (0: none yet).
    xcb_timestamp_t LastUserTime() const { return FLastUserTime; }
    // The time of the user action the program's requests answer now: its last input, else
    // its launch (the startup id's time); 0 when it knows of neither.
    xcb_timestamp_t UserActionTime() const { return FLastUserTime ? FLastUserTime : FLaunchTime; }
    // The SYNC extension's counters (0 when the server has no SYNC): made, set, destroyed with
    // requests written here (libxcb-sync would look the extension up with a reply waited for
    // without a limit; the start-up batch asked for it instead).
    bool HasSync() const { return FSyncOpcode != 0; }
    std::uint32_t CreateCounter();
    void SetCounter(std::uint32_t Counter, std::uint64_t Value);
    void DestroyCounter(std::uint32_t Counter);

    std::unique_ptr<TX11Window> MakeWindow(const TNativeWindowDesc& Desc, INativeWindowEvents& Events, bool Dialog,
                                           xcb_window_t TransientFor);

private:
    using TEvent = std::unique_ptr<xcb_generic_event_t, TFreeReply>;
    void CollectStartupReplies(const TStartupDeadline& Deadline, unsigned AtomsFirst, unsigned Resources,
                               unsigned Keyboard, unsigned Modifiers, unsigned SettingsAtom, unsigned Sync);
    // Records the user's input at Time on W (_NET_WM_USER_TIME).
    void UserInput(TX11Window& W, xcb_timestamp_t Time);
    void ReadKeyboardMapping(void* Mapping, void* Modifiers);
    void RefreshKeyboardMapping();
    // Moves what the server sent into FQueue; ends the process when the connection is lost.
    void ReadEvents();
    [[noreturn]] void ConnectionLost() const;
    // What happened to a connection found failed: closed, or not reading what it was sent.
    std::string LostReason() const;
    void Disconnect() noexcept;
    void Dispatch(xcb_generic_event_t* E);
    void DispatchLeader(xcb_generic_event_t* E);
    void ReportError(const xcb_generic_error_t* E) const;
    // Raises EWindowSystemError for a window the server refused to make, once it has said so.
    void CheckCreations();
    void PaintDamaged();
    // Tells every window that the system colours have other values now.
    void SystemColorsChanged();
    // XSETTINGS (X11Settings.cpp): the manager (the owner of _XSETTINGS_S<screen>) is asked
    // for, its window watched and its property read, all without waiting: the replies are
    // collected as they come (PollSettings), at start-up within the deadline (AwaitSettings).
    void FindSettingsManager();
    void WatchSettingsManager(xcb_window_t Owner);
    void ReadSettings();
    bool PollSettings();
    void AwaitSettings(const TStartupDeadline& Deadline);
    void OnSettingsOwner(const xcb_get_selection_owner_reply_t* Reply);
    void OnSettingsProperty(const xcb_get_property_reply_t* Reply);
    // Whether E is about the settings manager (its window, or its announcement); handled if so.
    bool SettingsEvent(xcb_generic_event_t* E);
    // Changes the desktop's settings; windows learn of other colours, resolution and text.
    void ChangeSettings(const std::function<void(TDesktopSettings&)>& Change);
    void SettingsChanged();
    TX11Window* Find(xcb_window_t Handle) const;
    // Waits for the display or anything else of the loop; runs the handlers of what is ready.
    bool Wait();

    void WatchFonts();

    TEventLoop FLoop;
    TEventLoop::TWatchId FDisplayWatch = 0;
    TEventLoop::TWatchId FFontsWatch = 0;  // the preload's eventfd (FFontsFd) while it runs
    int FFontsFd = -1;
    bool FAccessibilityStarted = false;
    bool FPainted = false;  // a window has painted
    // The desktop's settings (kdeglobals, XSETTINGS), made on the first idle turn after a paint.
    std::unique_ptr<TDesktopWatch> FDesktop;
    TDesktopSettings FEarlySettings;  // until FDesktop is made
    bool FQuietColors = false;        // colours handed to a new watch are no change
    TXftResources FResources;         // the resource database's Xft settings (start-up)
    xcb_atom_t FSettingsSelection = 0;
    xcb_window_t FSettingsOwner = 0;
    unsigned FOwnerQuery = 0, FSettingsQuery = 0;  // requests whose replies are awaited; 0 none
    xcb_timestamp_t FLastUserTime = 0;
    xcb_timestamp_t FLaunchTime = 0;  // the startup id's time (0: none)
    std::uint8_t FSyncOpcode = 0;  // the SYNC extension's major opcode
    std::string FName;
    std::unique_ptr<TWriteWatch> FWatch;  // stopped before the connection is freed
    xcb_connection_t* FConnection = nullptr;
    const xcb_setup_t* FSetup = nullptr;
    xcb_screen_t* FScreen = nullptr;
    std::uint32_t FRedMask = 0, FGreenMask = 0, FBlueMask = 0;
    bool FCanDraw = false;
    bool FSwapBytes = false;  // the server wants most significant byte first
    std::size_t FMaxUnits = 0;
    xcb_gcontext_t FGc = 0;
    std::array<xcb_atom_t, static_cast<std::size_t>(TAtom::Count)> FAtoms{};
    int FDpi = 96;
    TKeyboardMap FKeyboard;
    TComposer FCompose;  // dead keys and compose sequences of the keyboard
    std::deque<TEvent> FQueue;
    xcb_window_t FLeader = 0;
    bool FLeaderMapped = false;
    std::string FAppTitle;
    bool FAppTaskbar = false;
    std::unordered_map<xcb_window_t, TX11Window*> FWindows;
    std::vector<xcb_window_t> FOrder;  // creation order: the first is the main window
    xcb_window_t FActive = 0;
    xcb_window_t FLastActive = 0;  // the last form (not the message box) that had the focus
    xcb_window_t FModal = 0;
    bool FEnding = false;
    std::string FStartupId;
    xcb_font_t FCursorFont = 0;
    std::map<TNativeCursor, xcb_cursor_t> FCursors;
    // Cursors from the desktop's theme (X11Cursor.cpp): RENDER's opcode and its 32-bit ARGB
    // picture format, looked up with the first shape (0: none, or not looked up yet).
    xcb_cursor_t ThemedCursor(TNativeCursor Shape);
    bool FRenderAsked = false;
    std::uint8_t FRenderOpcode = 0;
    std::uint32_t FArgbFormat = 0;
    std::vector<std::string> FCursorPath;
    // Double-click detection: the last left press.
    xcb_window_t FClickWindow = 0;
    xcb_timestamp_t FClickTime = 0;
    int FClickX = 0, FClickY = 0;
    // Each made on its first copy or paste.
    TX11Clipboard& Selection(bool Primary);
    std::unique_ptr<TX11Clipboard> FClipboard, FPrimary;
    // Gives the clipboard's text to a clipboard manager, if one runs and we hold it (once).
    void SaveClipboard() noexcept;
    bool FClipboardSaved = false;
};

class TX11Window final : public INativeWindow {
public:
    TX11Window(TX11Backend& Backend, const TNativeWindowDesc& Desc, INativeWindowEvents& Events, bool Dialog,
               xcb_window_t TransientFor);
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
    // Asks the window manager to activate the window for the user action at Time.
    void BringToFront(xcb_timestamp_t Time);
    std::uint64_t Handle() const override { return FHandle; }
    TNativeCursor Cursor() const { return FCursorShape; }

    // Event handling, called by the back end's dispatcher.
    INativeWindowEvents& Events() const { return FEvents; }
    xcb_window_t XWindow() const { return FHandle; }
    bool AcceptsInput() const;
    // Close requests are not input: they reach an enabled window while a message box is up,
    // and the forms layer decides when to act on them.
    bool Enabled() const { return FEnabled; }
    bool Mapped() const { return FMapped; }
    bool Shown() const { return FShown; }
    bool Dialog() const { return FDialog; }
    // Takes the focus for the event at Time: now when the window is viewable, else once it is.
    void TakeFocus(xcb_timestamp_t Time);
    // VisibilityNotify and UnmapNotify: whether the window can have the focus; a focus asked
    // for while it could not is given now.
    void OnViewable(bool Viewable);
    void AddDamage(int Left, int Top, int Right, int Bottom);
    bool TakeDamage(TPixRect& Damage);
    std::uint32_t Background() const { return FBackground; }
    // The client-side image of the window, at its current size (made or resized on demand).
    TPixmap Image();
    // Returns true when the state the window manager reports differs from the last reported.
    bool RefreshState(TNativeState& State);
    void RefreshFrameExtents();
    void OnMapped(bool Mapped) { FMapped = Mapped; }
    void OnReparented(bool ToRoot) { FReparented = !ToRoot; }
    // Client geometry changes: returns which of position and size changed.
    std::pair<bool, bool> OnConfigure(const xcb_configure_notify_event_t& E, int& Left, int& Top);
    int ClientWidth() const { return FReportedWidth; }
    int ClientHeight() const { return FReportedHeight; }
    const std::string& PendingStartupId() const { return FStartupId; }
    void ClearStartupId() { FStartupId.clear(); }
    bool TaskbarButton() const { return FTaskbar; }
    // Whether the server's answer to the window's creation has come (true once it has, and
    // after that); a refusal puts the message in Error.
    bool CreationChecked(std::string& Error);
    // _NET_WM_SYNC_REQUEST: the window manager asks to be told (through the window's counter)
    // when the window has painted at the size it is about to get.
    void SyncRequested(std::uint64_t Value);
    void Configured() { FSyncConfigured = FSyncPending; }
    // After a paint pass: sets the counter when the window has painted since its configure.
    void SyncPainted();

private:
    void SetNames(std::string_view Caption);
    void ReportClientOrigin();
    void SetNormalHints();
    void SetWmHints();
    void SetNetWmState();
    void SetMotifHints();
    void Flush();

    TX11Backend& FBackend;
    INativeWindowEvents& FEvents;
    xcb_connection_t* FConnection;
    xcb_window_t FHandle = 0;
    bool FDialog;
    std::uint32_t FBackground;
    TNativeBorder FBorder;
    bool FSystemMenu, FMinimizeBox, FMaximizeBox;
    TNativeState FState;  // asked for
    TNativeState FReportedState = TNativeState::Normal;
    bool FTaskbar;
    bool FEnabled;
    TNativeCursor FCursorShape = TNativeCursor::Default;
    bool FUsePosition;
    int FLeft, FTop, FWidth, FHeight;
    int FMinWidth, FMinHeight, FMaxWidth, FMaxHeight;
    // What was last reported to the events (the window manager may not grant what we ask).
    int FReportedLeft, FReportedTop, FReportedWidth, FReportedHeight;
    int FFrameLeft = 0, FFrameTop = 0;
    bool FMapped = false;  // the client window is mapped (not while iconified)
    bool FShown = false;   // shown and not hidden: the window manager manages it
    bool FViewable = false;      // mapped, and so are its frame and the frame's ancestors
    bool FFocusPending = false;  // asked for the focus while not viewable, for FFocusTime's event
    xcb_timestamp_t FFocusTime = XCB_CURRENT_TIME;
    bool FReparented = false;
    bool FDamaged = false;
    TPixRect FDamage;
    std::vector<std::uint32_t> FPixels;  // the image, FImageWidth x FImageHeight
    int FImageWidth = 0, FImageHeight = 0;
    std::string FStartupId;
    bool FEverShown = false;
    std::uint32_t FSyncCounter = 0;
    std::uint64_t FSyncValue = 0;
    bool FSyncPending = false, FSyncConfigured = false;
    unsigned FCreateSequence = 0, FCheckSequence = 0;  // the creation's check, until answered
    std::string FCaption;                             // as created, for the check's message
};

// Draws into a pixmap (the client-side image of a window during its paint): the painter and
// text renderer both Linux back ends share.

}  // namespace keel::x11
