// The display-less back end: windows are records, nothing is drawn, and events arrive
// only when a test posts or injects them. Used when no window system is installed and by
// the in-process tests. It never waits: ProcessMessages(true) with nothing queued raises.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <keel/backend/Backend.h>

namespace keel {

class TNullBackend;

// A canvas that draws nothing and records what is drawn, clipped: "FillRect L T R B RRGGBB"
// (the part inside the clip; nothing when none is), "Text X Y <text>" (its corner; when some of
// the text's box lies inside the clip). Text is CharWidth pixels a code point wide and its font's pixel
// height plus 2 high, so that layout is known exactly.
class TNullCanvas : public INativeCanvas {
public:
    TNullCanvas(int Width, int Height) { FClips.push_back({0, 0, Width, Height}); }
    static constexpr int CharWidth = 7;
    void FillRect(int Left, int Top, int Right, int Bottom, std::uint32_t Color) override;
    void DrawString(int X, int Y, std::string_view Text, const TNativeFont& Font) override;
    int TextWidth(std::string_view Text, const TNativeFont&) override { return Width(Text); }
    int TextHeight(std::string_view Text, const TNativeFont& Font) override { return Height(Text, Font); }
    // How text measures here (and with the back end, outside a paint).
    static int Width(std::string_view Text) noexcept;
    static int Height(std::string_view Text, const TNativeFont& Font) noexcept;
    void PushClip(int Left, int Top, int Right, int Bottom) override;
    void PopClip() override;
    // Pushes not yet popped (0 once a paint is over).
    std::size_t ClipDepth() const noexcept { return FClips.size() - 1; }
    std::vector<std::string> Calls;
    // The colour of every text drawn, in order (0xRRGGBB).
    std::vector<std::uint32_t> TextColors;

private:
    // A clip: half-open, in the canvas's pixels.
    struct TRect {
        int Left, Top, Right, Bottom;
    };
    std::vector<TRect> FClips;
};

// A window that remembers what it was created with and every call made on it.
class TNullWindow : public INativeWindow {
public:
    TNullWindow(TNullBackend& Owner, const TNativeWindowDesc& Desc, INativeWindowEvents& Events);
    ~TNullWindow() override;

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
    void SetTextInput(const TNativeTextInput& Input) override { FTextInput = Input; }

    // The window's current settings (Icons points into IconImages).
    const TNativeWindowDesc& Desc() const noexcept { return FDesc; }
    const std::vector<TArgbImage>& IconImages() const noexcept { return FIcons; }
    bool Visible() const noexcept { return FVisible; }
    // Calls in order, e.g. "Show", "SetCaption Form1", "SetBounds 0 0 243 109".
    const std::vector<std::string>& Calls() const noexcept { return FCalls; }
    INativeWindowEvents& Events() noexcept { return FEvents; }
    // What the window was last told of the control that takes text.
    const TNativeTextInput& TextInput() const noexcept { return FTextInput; }
    // Paints the whole client area now, as the window system would when asked to.
    TNullCanvas Paint();

private:
    TNullBackend& FOwner;
    TNativeWindowDesc FDesc;
    std::vector<TArgbImage> FIcons;
    INativeWindowEvents& FEvents;
    std::uint64_t FHandle;
    bool FVisible = false;
    std::vector<std::string> FCalls;
    TNativeTextInput FTextInput;
};

// The back end without a display: records windows and message boxes, runs only the events
// posted to it. KEEL_BACKEND=null selects it; tests and form checks use it in-process.
class TNullBackend : public INativeBackend {
public:
    TNullBackend() = default;
    ~TNullBackend() override;

    std::string_view Name() const override { return "null"; }
    std::unique_ptr<INativeWindow> OpenWindow(const TNativeWindowDesc& Desc, INativeWindowEvents& Events) override;
    void SetApplicationTitle(std::string_view Title) override { FApplicationTitle = Title; }
    void SetApplicationTaskbarButton(bool TaskbarButton) override { FApplicationTaskbarButton = TaskbarButton; }
    // Runs the posted events, oldest first (including those posted meanwhile). With Wait and
    // nothing posted it raises EWindowSystemError: a test that waits for nothing is a bug.
    void ProcessMessages(bool Wait) override;
    int PixelsPerInch() const override { return FPixelsPerInch; }
    TNativeFrame FrameSize(TNativeBorder Border) const override { return TypicalFrameSize(Border); }
    std::optional<std::uint32_t> SystemColor(int Index) const override;
    int ScreenWidth() const override { return 1280; }
    int ScreenHeight() const override { return 1024; }
    int TextWidth(std::string_view Text, const TNativeFont&) override { return TNullCanvas::Width(Text); }
    int TextHeight(std::string_view Text, const TNativeFont& Font) override { return TNullCanvas::Height(Text, Font); }
    void ShowMessageBox(std::string_view Title, std::string_view Text) override;
    void Beep() override { ++FBeeps; }

    bool TakesWindowIcons() const override { return FTakesWindowIcons; }
    void ProcessEnding() noexcept override { FEnding = true; }
    bool Ending() const noexcept { return FEnding; }

    void SetPixelsPerInch(int Value) noexcept { FPixelsPerInch = Value; }
    // As a window system whose shell finds icons by the program's identity (false).
    void SetTakesWindowIcons(bool Value) noexcept { FTakesWindowIcons = Value; }
    // Gives system colour Index the value 0xRRGGBB, as a window system with its own colours would.
    void SetSystemColor(int Index, std::uint32_t Rgb) { FSystemColors[Index] = Rgb; }
    // Queues an event for the next ProcessMessages, as a window system would deliver it.
    void Post(std::function<void()> Event);
    std::size_t PendingCount() const noexcept { return FQueue.size(); }

    // Timers run on a clock of their own that only AdvanceTime moves: each timer due by then
    // runs once (a late loop does not catch up), in the order they were started.
    std::uint32_t StartTimer(std::chrono::milliseconds Interval, std::function<void()> OnTimer) override;
    void StopTimer(std::uint32_t Id) noexcept override;
    void AdvanceTime(std::chrono::milliseconds By);
    std::size_t TimerCount() const noexcept { return FTimers.size(); }
    // A running timer's interval; zero when there is no such timer.
    std::chrono::milliseconds TimerInterval(std::uint32_t Id) const noexcept;

    // The clipboard: what was last set, answered at once; with SetClipboardAnswersLater, as
    // from another program: each request's answer is posted for ProcessMessages.
    void SetClipboardText(std::string_view Text) override { FClipboard = std::string(Text); }
    void RequestClipboardText(TClipboardTextHandler OnText) override;
    const std::optional<std::string>& ClipboardText() const noexcept { return FClipboard; }
    void SetClipboardAnswersLater(bool Value) noexcept { FClipboardLater = Value; }
    // A primary selection of the same kind, answered at once.
    bool HasPrimarySelection() const override { return true; }
    void SetPrimarySelectionText(std::string_view Text) override { FPrimary = std::string(Text); }
    void RequestPrimarySelectionText(TClipboardTextHandler OnText) override { OnText(FPrimary); }
    const std::optional<std::string>& PrimarySelectionText() const noexcept { return FPrimary; }

    // Windows alive now, in creation order.
    const std::vector<TNullWindow*>& Windows() const noexcept { return FWindows; }
    TNullWindow* LastWindow() const noexcept { return FWindows.empty() ? nullptr : FWindows.back(); }
    std::size_t WindowsCreated() const noexcept { return FWindowsCreated; }
    // A message box that was shown: its title and text.
    struct TMessageBoxRecord {
        std::string Title, Text;
    };
    const std::vector<TMessageBoxRecord>& MessageBoxes() const noexcept { return FMessageBoxes; }
    // Runs while a message box is up (after it is recorded), standing in for what a window
    // system delivers meanwhile; the box closes when it returns. None: it closes at once.
    std::function<void()> WhileMessageBoxUp;
    const std::string& ApplicationTitle() const noexcept { return FApplicationTitle; }
    bool ApplicationTaskbarButton() const noexcept { return FApplicationTaskbarButton; }
    int Beeps() const noexcept { return FBeeps; }

private:
    friend class TNullWindow;
    void Forget(TNullWindow* Window) noexcept;

    int FPixelsPerInch = 96;
    bool FTakesWindowIcons = true;
    std::map<int, std::uint32_t> FSystemColors;
    std::deque<std::function<void()>> FQueue;
    std::vector<TNullWindow*> FWindows;
    std::size_t FWindowsCreated = 0;
    std::vector<TMessageBoxRecord> FMessageBoxes;
    std::string FApplicationTitle;
    bool FApplicationTaskbarButton = false;
    int FBeeps = 0;
    bool FEnding = false;
    std::optional<std::string> FClipboard, FPrimary;
    bool FClipboardLater = false;
    // A timer started and not stopped: when it is due next on the test clock.
    struct TTimer {
        std::uint32_t Id;
        std::chrono::milliseconds Interval, Due;
        std::function<void()> OnTimer;
    };
    std::vector<TTimer> FTimers;
    std::chrono::milliseconds FNow{0};
    std::uint32_t FNextTimer = 0;
};

// The null back end in use, or nil when another back end is in use (or none yet).
TNullBackend* NullBackend() noexcept;

}  // namespace keel
