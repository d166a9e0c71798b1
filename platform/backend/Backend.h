// The seam between forms and a window system. Forms speak only to these interfaces;
// an implementation (X11 in platform/x11, Wayland in platform/wayland, Win32 in
// platform/win32, a display-less one for tests in NullBackend.h) lives behind them. Nothing here names a window-system type, and no method is named
// like a macro of a system header (windows.h maps CreateWindow, MessageBox, TextOut ...).
// Coordinates and sizes are physical pixels; scaling from designed to physical pixels is the
// forms layer's business.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <keel/objects/Sections.h>
#include <keel/resources/Image.h>

namespace keel {

enum class TNativeBorder : std::uint8_t { None, Single, Sizeable, Dialog, ToolWindow, SizeToolWin };
enum class TNativeState : std::uint8_t { Normal, Minimized, Maximized };
enum class TNativeMouseButton : std::uint8_t { Left, Right, Middle };
enum class TNativeCursor : std::uint8_t { Default, Arrow, IBeam, Wait, Cross, HandPoint, SizeAll, No };

// Modifier and button state with a key or mouse event.
struct TNativeShift {
    bool Shift = false, Alt = false, Ctrl = false;
    bool Left = false, Right = false, Middle = false;
    bool Double = false;
};

// A font as a back end draws it: family, pixel height, style and colour.
struct TNativeFont {
    std::string Name;          // family, resolved through the system's font matching
    int PixelHeight = 13;      // character height without internal leading, in pixels
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    std::uint32_t Color = 0;   // 0xRRGGBB
};

// Everything a top-level window is created with.
struct TNativeWindowDesc {
    std::string Caption;                 // UTF-8
    bool UsePosition = false;            // false: the window system chooses where it goes
    int Left = 0, Top = 0;
    int ClientWidth = 0, ClientHeight = 0;
    int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;  // client size limits; 0: none
    std::uint32_t Background = 0xF0F0F0; // 0xRRGGBB
    TNativeBorder Border = TNativeBorder::Sizeable;
    bool SystemMenu = true, MinimizeBox = true, MaximizeBox = true;
    TNativeState State = TNativeState::Normal;
    bool TaskbarButton = true;           // false: the application's window carries it instead
    bool Enabled = true;
    TNativeCursor Cursor = TNativeCursor::Default;
    std::span<const TArgbImage> Icons;   // the application icon, every size it has
};

// What a window's frame adds to its client area, in pixels (both sides together).
struct TNativeFrame {
    int Width = 0, Height = 0;
};

// What an input method is told of the control that takes a window's typed text (SetTextInput).
struct TNativeTextInput {
    bool Enabled = false;  // a control that takes text has the focus; the rest is about it
    // The caret, in client pixels.
    int CaretLeft = 0, CaretTop = 0, CaretWidth = 0, CaretHeight = 0;
    // The text around the caret (UTF-8; empty for a password box) and the caret and the other
    // end of the selection in it, as byte offsets.
    std::string Surrounding;
    std::size_t Cursor = 0, Anchor = 0;
    bool Password = false;  // what is typed is hidden (no suggestions, nothing remembered)
    bool operator==(const TNativeTextInput&) const = default;
};

// An input method's change to that control's text, applied in this order: the pre-edit shown so
// far goes; DeleteBefore bytes before the selection and DeleteAfter after it are deleted; Commit
// is inserted as if typed; then Preedit is shown at the caret (empty: none), underlined and not
// part of the text, its own caret PreeditCursor bytes into it (-1: none shown).
struct TNativeTextEdit {
    std::size_t DeleteBefore = 0, DeleteAfter = 0;
    std::string Commit;
    std::string Preedit;
    int PreeditCursor = -1;
};

// Drawing on a window while it paints.
class INativeCanvas {
public:
    virtual ~INativeCanvas() = default;
    virtual void FillRect(int Left, int Top, int Right, int Bottom, std::uint32_t Color) = 0;
    // Text with its top-left corner at X, Y (no background).
    virtual void DrawString(int X, int Y, std::string_view Text, const TNativeFont& Font) = 0;
    virtual int TextWidth(std::string_view Text, const TNativeFont& Font) = 0;
    virtual int TextHeight(std::string_view Text, const TNativeFont& Font) = 0;
    // Where every character of Text (UTF-8) begins, measured as TextWidth measures: Result[P] is
    // TextWidth of Text's first P bytes for P at a character's first byte or at the end (the
    // result has Text.size() + 1 entries); inside a character, its first byte's offset. The base
    // measures each prefix on its own; a back end answers in one pass.
    virtual std::vector<int> TextOffsets(std::string_view Text, const TNativeFont& Font);
    // Narrows drawing to the part of Left..Right x Top..Bottom (half-open) inside the current
    // clip, until the matching PopClip; clips nest. Every push is popped before the paint ends.
    // A canvas that cannot clip draws unclipped (the base does nothing).
    virtual void PushClip(int Left, int Top, int Right, int Bottom) {
        (void)Left, (void)Top, (void)Right, (void)Bottom;
    }
    virtual void PopClip() {}
};

// TextOffsets measured one prefix at a time with Width (a character begins at every byte that is
// not a UTF-8 continuation byte): what the base classes answer, and what a one-pass answer must
// equal where the renderer does not kern.
std::vector<int> PrefixTextOffsets(std::string_view Text, const std::function<int(std::string_view)>& Width);

class TAccessible;

// What a window reports; implemented by the forms layer. The back end calls these from
// ProcessMessages. They must not throw: the forms layer reports its own failures.
class INativeWindowEvents {
public:
    virtual ~INativeWindowEvents() = default;
    virtual void NativeShown() noexcept = 0;
    virtual void NativeHidden() noexcept = 0;
    virtual void NativeActivated(bool Active) noexcept = 0;
    virtual void NativeMoved(int Left, int Top) noexcept = 0;
    // Where the client area's top-left corner is on the screen, for assistive technology; a
    // window system that tells it sends it whenever it changes (the frame's origin and the
    // frame itself), one that does not (Wayland) never.
    virtual void NativeClientOrigin(int Left, int Top) noexcept { (void)Left, (void)Top; }
    virtual void NativeResized(int ClientWidth, int ClientHeight) noexcept = 0;
    virtual void NativeStateChanged(TNativeState State) noexcept = 0;
    virtual void NativePaint(INativeCanvas& Canvas, int Left, int Top, int Right, int Bottom) noexcept = 0;
    // The user or the window manager asks the window to close; the forms layer decides. A close
    // request is not input: the back end delivers every one, to a disabled window and while a
    // modal message box is up too. The forms layer ignores it for a disabled form and acts on it
    // once the box has closed.
    virtual void NativeCloseRequested() noexcept = 0;
    virtual void NativeMouseDown(TNativeMouseButton Button, TNativeShift Shift, int X, int Y) noexcept = 0;
    virtual void NativeMouseUp(TNativeMouseButton Button, TNativeShift Shift, int X, int Y) noexcept = 0;
    virtual void NativeMouseMove(TNativeShift Shift, int X, int Y) noexcept = 0;
    virtual void NativeMouseWheel(TNativeShift Shift, int WheelDelta, int X, int Y) noexcept = 0;
    virtual void NativeDoubleClick(TNativeShift Shift, int X, int Y) noexcept = 0;
    // Key codes are virtual-key codes (VK_ values: letters and digits as their ASCII capitals,
    // VK_RETURN 13, VK_ESCAPE 27, VK_F1 112 ...); KeyPress carries the typed text in UTF-8.
    virtual void NativeKeyDown(std::uint16_t Key, TNativeShift Shift) noexcept = 0;
    virtual void NativeKeyUp(std::uint16_t Key, TNativeShift Shift) noexcept = 0;
    virtual void NativeKeyPress(std::string_view Text) noexcept = 0;
    // The window's resolution changed (it moved to another monitor, or the user changed it).
    virtual void NativeDpiChanged(int PixelsPerInch) noexcept { (void)PixelsPerInch; }
    // The system's colours changed (a dark or high-contrast scheme was switched on): what the
    // window was given by a system colour is asked for again, and the window repainted.
    virtual void NativeSystemColorsChanged() noexcept {}
    // An input method changed the text of the control that takes text (see SetTextInput).
    virtual void NativeTextEdit(const TNativeTextEdit& Edit) noexcept { (void)Edit; }
    // The window's accessible object (accessible/Accessible.h), for a window system whose
    // readers ask the window for it; nil while it has none.
    virtual const TAccessible* NativeAccessible() const noexcept { return nullptr; }
};

// --- Controls a window system draws itself ---------------------------------------------------

// The standard controls a window may host as the window system's own (INativeWindow::CreateControl).
enum class TNativeControlKind : std::uint8_t { Label, Button, CheckBox, Edit };
enum class TNativeAlignment : std::uint8_t { Left, Center, Right };

// Everything a hosted control is created with. Bounds are in the window's client pixels.
struct TNativeControlDesc {
    TNativeControlKind Kind = TNativeControlKind::Label;
    std::string Text;          // UTF-8: a caption ('&' marks its accelerator) or an edit box's text
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Visible = true, Enabled = true;
    TNativeFont Font;
    bool Default = false;      // Button: the one Enter presses
    bool Checked = false;      // CheckBox
    TNativeAlignment Alignment = TNativeAlignment::Left;  // Label
    bool WordWrap = false;     // Label
    bool ReadOnly = false;     // Edit
    std::string PasswordChar;  // Edit: shown for every character (its first one); empty: the text
    int MaxLength = 0;         // Edit: the most characters typing gives; 0: no limit
};

// What a hosted control reports; implemented by the forms layer, called from ProcessMessages
// (so never from inside a setter of INativeControl). Must not throw.
class INativeControlEvents {
public:
    virtual ~INativeControlEvents() = default;
    virtual void NativeClicked() noexcept = 0;                          // button, check box, label
    virtual void NativeTextChanged(std::string_view Text) noexcept = 0;  // edit box, by the user
    virtual void NativeCheckedChanged(bool Checked) noexcept = 0;        // before its NativeClicked
    virtual void NativeFocusChanged(bool Focused) noexcept = 0;
    virtual void NativeDoubleClicked() noexcept = 0;                     // after the system's own handling
};

// A control of the window system's on a window. Setters change what it shows and report
// nothing back. Destroying the object destroys the control.
class INativeControl {
public:
    virtual ~INativeControl() = default;
    virtual void SetBounds(int Left, int Top, int Width, int Height) = 0;
    virtual void SetText(std::string_view Text) = 0;
    virtual std::string Text() const = 0;
    virtual void SetEnabled(bool Enabled) = 0;
    virtual void SetVisible(bool Visible) = 0;
    virtual void SetChecked(bool Checked) = 0;
    virtual void SetDefault(bool Default) = 0;
    virtual void SetFocus() = 0;
    virtual bool Focused() const = 0;
    virtual void SetFont(const TNativeFont& Font) = 0;
    virtual void SetReadOnly(bool ReadOnly) = 0;
    virtual void SetPasswordChar(std::string_view PasswordChar) = 0;
    virtual void SetMaxLength(int MaxLength) = 0;
    virtual void SetAlignment(TNativeAlignment Alignment, bool WordWrap) = 0;
    // Keyboard order: the control comes right after Previous (nil: first) among the window's
    // controls, the order Tab moves the focus in.
    virtual void PlaceAfter(INativeControl* Previous) = 0;
    virtual std::uint64_t Handle() const = 0;  // the window system's identifier
};

// A top-level window. Destroying the object destroys the window.
class INativeWindow {
public:
    virtual ~INativeWindow() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void SetCaption(std::string_view Caption) = 0;
    virtual void SetBounds(int Left, int Top, int ClientWidth, int ClientHeight, bool UsePosition) = 0;
    virtual void SetBackground(std::uint32_t Color) = 0;
    virtual void SetBorder(TNativeBorder Border, bool SystemMenu, bool MinimizeBox, bool MaximizeBox) = 0;
    virtual void SetState(TNativeState State) = 0;
    virtual void SetEnabled(bool Enabled) = 0;
    virtual void SetCursor(TNativeCursor Cursor) = 0;
    virtual void SetIcons(std::span<const TArgbImage> Icons) = 0;
    virtual void SetTaskbarButton(bool TaskbarButton) = 0;
    virtual void Invalidate() = 0;  // repaint soon
    virtual void BringToFront() = 0;
    virtual std::uint64_t Handle() const = 0;  // the window system's identifier
    // Which control takes typed text now and where its caret is, for the system's input
    // methods: told whenever that changes (the focus moved, the text or caret changed). A
    // window system without input methods of its own ignores it (the base).
    virtual void SetTextInput(const TNativeTextInput& Input) { (void)Input; }
    // A control of the window system's own on this window, which then draws it and gives it
    // its keys (Tab, Enter and Escape move between and press them as the system does, and come
    // to the window as NativeKeyDown only when no control acts on them). Nil (the base): this
    // window system has none, and the forms layer draws its controls itself.
    virtual std::unique_ptr<INativeControl> CreateControl(const TNativeControlDesc& Desc, INativeControlEvents& Events) {
        (void)Desc, (void)Events;
        return nullptr;
    }
};

// A window system as the forms see it: opens windows, runs its message loop, shows message
// boxes and answers questions about the screen. One back end runs per program (Backend()).
class INativeBackend {
public:
    virtual ~INativeBackend() = default;
    virtual std::string_view Name() const = 0;  // "x11", "wayland", "win32", "null"
    virtual std::unique_ptr<INativeWindow> OpenWindow(const TNativeWindowDesc& Desc,
                                                        INativeWindowEvents& Events) = 0;
    // The application's own hidden window (the group leader): its title, and whether it
    // carries the taskbar button (it does when the main form's window does not).
    virtual void SetApplicationTitle(std::string_view Title) = 0;
    virtual void SetApplicationTaskbarButton(bool TaskbarButton) = 0;
    // Waits (when Wait is true) for and dispatches pending window-system events.
    // A lost connection to the window system (the server went away) is not an exception:
    // nothing can be drawn or asked any more, so the back end writes one line on stderr,
    // "<program>: lost the connection to <what>", and ends the process with status 1 at once.
    // ProcessMessages does not return then.
    virtual void ProcessMessages(bool Wait) = 0;
    virtual int PixelsPerInch() const = 0;  // 96 when the system says nothing
    // The frame the window system puts around a client area with this border, at the
    // back end's resolution; forms relate Width/Height to ClientWidth/ClientHeight with it.
    virtual TNativeFrame FrameSize(TNativeBorder Border) const = 0;
    // System colour Index (0..30: button face is 15) as 0xRRGGBB when the window system has
    // its own, nothing when the platform's look decides.
    virtual std::optional<std::uint32_t> SystemColor(int Index) const = 0;
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
    // Text measured as the canvases of this back end's windows measure it, at any time: what
    // lays out text between paints (where a click falls in it) measures with these.
    virtual int TextWidth(std::string_view Text, const TNativeFont& Font) = 0;
    virtual int TextHeight(std::string_view Text, const TNativeFont& Font) = 0;
    // Every character's offset in Text, as INativeCanvas::TextOffsets gives it.
    virtual std::vector<int> TextOffsets(std::string_view Text, const TNativeFont& Font);
    // A modal message box with one OK button; returns when the user closes it. Meanwhile the
    // back end keeps dispatching: paints and other window events, and close requests, still
    // reach the other windows (input does not).
    virtual void ShowMessageBox(std::string_view Title, std::string_view Text) = 0;
    virtual void Beep() = 0;
    // Whether windows show the icons given to SetIcons. When not (the shell finds the icon
    // by the program's identity), the forms layer does not decode icons for windows.
    virtual bool TakesWindowIcons() const { return true; }
    // The process is ending (the application's exit sequence, before it frees the forms): the
    // windows destroyed from now on go with the process, and what the system takes back with
    // it anyway need not be given back one by one.
    virtual void ProcessEnding() noexcept = 0;
    // A repeating timer of the loop ProcessMessages runs: OnTimer is called from
    // ProcessMessages every Interval (at least 1 ms) until StopTimer; a late loop does not call
    // it twice to catch up. OnTimer must not throw. Returns the timer's id, never 0; the base
    // returns 0: this window system has no timers, OnTimer is never called.
    virtual std::uint32_t StartTimer(std::chrono::milliseconds Interval, std::function<void()> OnTimer) {
        (void)Interval, (void)OnTimer;
        return 0;
    }
    // Stops a timer (its OnTimer may be the one running); unknown ids and 0 are ignored.
    virtual void StopTimer(std::uint32_t Id) noexcept { (void)Id; }
    // The system clipboard's text, UTF-8. SetClipboardText makes the program hold Text (on
    // systems where a program owns what it copied, until another one copies something).
    // RequestClipboardText asks for what the clipboard holds: OnText is called once with it,
    // or with nothing when it holds no text, or its owner did not give it within
    // ClipboardDeadline. Another program's text comes through the loop, so OnText may run
    // before the request returns (text the process holds itself, a system that answers at
    // once) or later from ProcessMessages: what it refers to may be gone by then, and the
    // asker checks. Requests are answered in the order they were made. OnText must not throw.
    // The base keeps a clipboard of the process's own (the null back end: copy and paste
    // work within the program) and answers at once.
    using TClipboardTextHandler = std::function<void(std::optional<std::string> Text)>;
    virtual void SetClipboardText(std::string_view Text) { FOwnClipboard = std::string(Text); }
    virtual void RequestClipboardText(TClipboardTextHandler OnText) { OnText(FOwnClipboard); }
    // The primary selection, where a window system has one: the text last selected, pasted with
    // the middle button. Set and Request behave as the clipboard's. The base has none: it keeps
    // nothing and answers nothing at once.
    virtual bool HasPrimarySelection() const { return false; }
    virtual void SetPrimarySelectionText(std::string_view Text) { (void)Text; }
    virtual void RequestPrimarySelectionText(TClipboardTextHandler OnText) { OnText(std::nullopt); }

private:
    std::optional<std::string> FOwnClipboard;
};

// The frame a window manager typically draws, per border (what a back end says when it
// cannot ask the window system).
TNativeFrame TypicalFrameSize(TNativeBorder Border) noexcept;

// --- Which back end runs --------------------------------------------------------------------
//
// A window-system back end is one constant entry in the linker-gathered list `backends`
// (objects/Sections.h), defined with KEEL_BACKEND_ENTRY in its own folder: linking its objects
// into a program is what makes it available, and nothing runs to register it. The first call
// to Backend() makes one (MakeBackend):
//
//   1. KEEL_BACKEND=<name>, when set and not empty: that back end alone ("null": the
//      display-less one), with no fallback: its failure is the failure. A name the program
//      does not have is an EWindowSystemError naming the ones it has.
//   2. else the linked back ends by Order (lower first; equal ones by name). One that is not
//      Reachable is passed over; a reachable one is made, and when that raises
//      EWindowSystemError (the window system is there but refuses, breaks the protocol or stays
//      silent past StartupDeadline) the next one is tried.
//   3. when none is left: EWindowSystemError "No display: " and what each back end said, in
//      order, separated by "; ". A program without any back end says that instead.
struct TBackendEntry {
    std::string_view Name;  // what KEEL_BACKEND names it by: "wayland", "x11", "win32"
    int Order = 0;          // its rank among the reachable ones: lower is tried first
    // Cheap: the environment, whether a socket accepts; no connection is kept. False with
    // the reason in Why, a phrase that follows "No display: " ("DISPLAY is not set").
    bool (*Reachable)(std::string& Why) = nullptr;
    // Connects and starts; raises EWindowSystemError saying why when it cannot.
    std::unique_ptr<INativeBackend> (*Create)() = nullptr;
    // Starts loading what drawing text in Font takes (fonts), off the calling thread, before
    // the back end is made; null where text takes nothing to start.
    void (*PrepareText)(const TNativeFont& Font) = nullptr;
};

// A form with text to draw in its first frame says so before it makes the back end: the back
// end that will be chosen (KEEL_BACKEND's, else the first linked one that loads text ahead)
// starts loading its fonts meanwhile. Nothing with a test's own back end factory.
void PrepareText(const TNativeFont& Font) noexcept;

// Defines a back end's entry and puts it in the list (the list holds its address, a plain
// pointer as every linker-gathered list does):
//   KEEL_BACKEND_ENTRY(X11, {.Name = "x11", .Order = 20, .Reachable = ..., .Create = ...});
#define KEEL_BACKEND_ENTRY(Name_, ...)                                                         \
    constinit const ::keel::TBackendEntry KeelBackendEntry_##Name_ = __VA_ARGS__;             \
    KEEL_LIST_ENTRY(backends) constinit const ::keel::TBackendEntry* const KeelBackendListed_##Name_ = \
        &KeelBackendEntry_##Name_

// The entries linked into this program, in link order.
std::span<const TBackendEntry* const> LinkedBackends() noexcept;
// The rule above over the given entries and KEEL_BACKEND value: the back end made. Raises
// EWindowSystemError when none can be.
std::unique_ptr<INativeBackend> MakeBackend(std::span<const TBackendEntry* const> Linked, std::string_view Override);

// How long a back end waits during start-up for its window system to do anything (accept
// the connection, answer the connection handshake or a round trip) before it gives up with
// an EWindowSystemError saying what did not happen, so that the next back end is tried.
// Once a back end is up it waits for events without limit.
inline constexpr std::chrono::milliseconds StartupDeadline{5000};

// How long a paste waits for another program's clipboard: an owner that sends nothing for
// this long is given up on, and the paste gives nothing. ClipboardTotalDeadline bounds a
// transfer that keeps trickling in; ClipboardMaxBytes bounds its size (more is not taken).
inline constexpr std::chrono::milliseconds ClipboardDeadline{2000};
inline constexpr std::chrono::milliseconds ClipboardTotalDeadline{30000};
inline constexpr std::size_t ClipboardMaxBytes = std::size_t{64} << 20;

// The moment StartupDeadline from when it is made.
class TStartupDeadline {
public:
    TStartupDeadline() noexcept : FEnd(std::chrono::steady_clock::now() + StartupDeadline) {}
    // What is left, in whole milliseconds rounded up, for poll(); 0 once it has passed.
    int RemainingMilliseconds() const noexcept;
    // "5 s": the deadline as messages say it.
    static std::string Text();

private:
    std::chrono::steady_clock::time_point FEnd;
};

// The back end in use. The first call makes it: the factory set with SetBackendFactory when
// there is one (tests), else by the rule above over LinkedBackends(). Raises
// EWindowSystemError when no window system can be used; then nothing is kept and a later call
// tries again.
INativeBackend& Backend();
// The class part of WM_CLASS (and what a desktop matches against its entry) for a program
// named ProgramName: that name with its first letter in capitals ("form1" -> "Form1").
std::string ApplicationClassName(std::string_view ProgramName);
// The application's id on desktops that know programs by their desktop entry (Wayland's
// app_id, the installed entry's name without ".desktop"): "dev.keel." and the class name of
// the application's internal name, the InternalName of the version information embedded in
// the program, which stays the same whatever the executable is called; the program's name
// when it has none ("form1" -> "dev.keel.Form1").
std::string ApplicationDesktopId();
// The same for a given internal name.
std::string ApplicationDesktopId(std::string_view InternalName);
bool BackendCreated() noexcept;
using TBackendFactory = std::function<std::unique_ptr<INativeBackend>()>;
void SetBackendFactory(TBackendFactory Factory);
// Replaces the back end in use (tests); returns the previous one.
std::unique_ptr<INativeBackend> ReplaceBackend(std::unique_ptr<INativeBackend> Backend);

}  // namespace keel
