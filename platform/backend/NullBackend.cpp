/*
 * Stands in for a window system with plain records in memory. A window method logs its call,
 * updates the window's own description and, where a change calls for an event, posts one to the
 * owner's queue. ProcessMessages later hands those events to the window's INativeWindowEvents,
 * while painting and message boxes run at once inside the call. Windows register in OpenWindow and
 * remove themselves when destroyed, so the back end has to outlive its windows. Timers run only
 * inside AdvanceTime, on a clock separate from the event queue.
 */
#include <keel/backend/NullBackend.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <keel/objects/Exceptions.h>
#include <keel/resources/Bytes.h>

namespace keel {

namespace {
// Shared by all null back ends in the process and only counted up, so a new window at a freed
// window's address still gets a different handle. PostFor relies on this.
std::uint64_t GNextHandle = 0x1000;
}

TNullWindow::TNullWindow(TNullBackend& Owner, const TNativeWindowDesc& Desc, INativeWindowEvents& Events)
    : FOwner(Owner), FDesc(Desc), FIcons(Desc.Icons.begin(), Desc.Icons.end()), FEvents(Events), FHandle(GNextHandle++) {
    // The copied description still views the caller's icons, so it is pointed at the window's own
    // copies.
    FDesc.Icons = FIcons;
}

// Takes the raw pointer out of the owner's list before it dangles; events still queued for this
// window then find no match.
TNullWindow::~TNullWindow() { FOwner.Forget(this); }

namespace {
// Posts an event for Window that is dropped when the window is gone by then, as a window
// system drops events for destroyed windows.
template <class F>
void PostFor(TNullBackend& Backend, TNullWindow* Window, F Event) {
    // Read now, because Window may already be destroyed when the event runs. The stored pointer is
    // compared with the live windows and never followed unless it matches one.
    std::uint64_t Handle = Window->Handle();
    Backend.Post([&Backend, Window, Handle, Event] {
        for (TNullWindow* W : Backend.Windows())
            if (W == Window && W->Handle() == Handle) {
                // The handler may destroy or open windows and so change the list being walked; the
                // loop has to end here without touching its iterator again.
                Event(W->Events());
                return;
            }
    });
}
}  // namespace

void TNullWindow::Show() {
    FCalls.push_back("Show");
    // The call is logged before this test, so a second Show appears in Calls but posts no second
    // event.
    if (FVisible) return;
    FVisible = true;
    PostFor(FOwner, this, [](INativeWindowEvents& E) { E.NativeShown(); });
}

void TNullWindow::Hide() {
    FCalls.push_back("Hide");
    if (!FVisible) return;
    FVisible = false;
    PostFor(FOwner, this, [](INativeWindowEvents& E) { E.NativeHidden(); });
}

void TNullWindow::SetCaption(std::string_view Caption) {
    FCalls.push_back("SetCaption " + std::string(Caption));
    FDesc.Caption = Caption;
}

void TNullWindow::SetBounds(int Left, int Top, int ClientWidth, int ClientHeight, bool UsePosition) {
    FCalls.push_back("SetBounds " + std::to_string(Left) + " " + std::to_string(Top) + " " +
                     std::to_string(ClientWidth) + " " + std::to_string(ClientHeight) +
                     (UsePosition ? " placed" : " unplaced"));
    // Has to be worked out before the old size is overwritten below. Going from 243 x 109 to 243 x
    // 120 posts one event; a move alone posts none.
    bool Resized = ClientWidth != FDesc.ClientWidth || ClientHeight != FDesc.ClientHeight;
    FDesc.Left = Left;
    FDesc.Top = Top;
    FDesc.UsePosition = UsePosition;
    FDesc.ClientWidth = ClientWidth;
    FDesc.ClientHeight = ClientHeight;
    if (Resized)
        PostFor(FOwner, this, [ClientWidth, ClientHeight](INativeWindowEvents& E) {
            E.NativeResized(ClientWidth, ClientHeight);
        });
}

void TNullWindow::SetBackground(std::uint32_t Color) {
    FCalls.push_back("SetBackground " + bytes::Hex(Color, 6, ""));
    FDesc.Background = Color;
}

void TNullWindow::SetBorder(TNativeBorder Border, bool SystemMenu, bool MinimizeBox, bool MaximizeBox) {
    FCalls.push_back("SetBorder " + std::to_string(static_cast<int>(Border)) + " " + std::to_string(SystemMenu) +
                     std::to_string(MinimizeBox) + std::to_string(MaximizeBox));
    FDesc.Border = Border;
    FDesc.SystemMenu = SystemMenu;
    FDesc.MinimizeBox = MinimizeBox;
    FDesc.MaximizeBox = MaximizeBox;
}

void TNullWindow::SetState(TNativeState State) {
    FCalls.push_back("SetState " + std::to_string(static_cast<int>(State)));
    // Setting the current state again is logged but announces nothing.
    if (State == FDesc.State) return;
    FDesc.State = State;
    PostFor(FOwner, this, [State](INativeWindowEvents& E) { E.NativeStateChanged(State); });
}

void TNullWindow::SetEnabled(bool Enabled) {
    FCalls.push_back(std::string("SetEnabled ") + (Enabled ? "1" : "0"));
    FDesc.Enabled = Enabled;
}

void TNullWindow::SetCursor(TNativeCursor Cursor) {
    FCalls.push_back("SetCursor " + std::to_string(static_cast<int>(Cursor)));
    FDesc.Cursor = Cursor;
}

void TNullWindow::SetIcons(std::span<const TArgbImage> Icons) {
    FCalls.push_back("SetIcons " + std::to_string(Icons.size()));
    FIcons.assign(Icons.begin(), Icons.end());
    // Assigning may have moved or resized the storage, so the old view is stale and is taken
    // again.
    FDesc.Icons = FIcons;
}

void TNullWindow::SetTaskbarButton(bool TaskbarButton) {
    FCalls.push_back(std::string("SetTaskbarButton ") + (TaskbarButton ? "1" : "0"));
    FDesc.TaskbarButton = TaskbarButton;
}

void TNullWindow::Invalidate() { FCalls.push_back("Invalidate"); }

void TNullWindow::BringToFront() { FCalls.push_back("BringToFront"); }

// --- TNullBackend -------------------------------------------------------------------------------

TNullBackend::~TNullBackend() = default;

// The caller owns the window; FWindows only observes it until its destructor calls Forget.
std::unique_ptr<INativeWindow> TNullBackend::OpenWindow(const TNativeWindowDesc& Desc, INativeWindowEvents& Events) {
    auto Window = std::make_unique<TNullWindow>(*this, Desc, Events);
    FWindows.push_back(Window.get());
    ++FWindowsCreated;
    return Window;
}

// Keeps the order of the remaining windows, so LastWindow falls back to the newest one still
// alive. An unknown pointer changes nothing.
void TNullBackend::Forget(TNullWindow* Window) noexcept {
    FWindows.erase(std::remove(FWindows.begin(), FWindows.end(), Window), FWindows.end());
}

std::optional<std::uint32_t> TNullBackend::SystemColor(int Index) const {
    auto It = FSystemColors.find(Index);
    if (It == FSystemColors.end()) return std::nullopt;
    return It->second;
}

void TNullBackend::Post(std::function<void()> Event) { FQueue.push_back(std::move(Event)); }

void TNullBackend::ProcessMessages(bool Wait) {
    if (Wait && FQueue.empty())
        throw EWindowSystemError("The null back end has no events to wait for");
    while (!FQueue.empty()) {
        // Taken off the queue before it runs, so a handler may post more or call ProcessMessages
        // itself without the same event running twice. If it throws, the events behind it stay
        // queued.
        std::function<void()> Event = std::move(FQueue.front());
        FQueue.pop_front();
        Event();
    }
}

void TNullBackend::RequestClipboardText(TClipboardTextHandler OnText) {
    if (!FClipboardLater) {
        // The handler runs before this method returns, and gets an empty optional when no text was
        // ever set.
        OnText(FClipboard);
        return;
    }
    // The text as it is when the answer is delivered, as another program would send it then.
    Post([this, OnText = std::move(OnText)] { OnText(FClipboard); });
}

std::uint32_t TNullBackend::StartTimer(std::chrono::milliseconds Interval, std::function<void()> OnTimer) {
    // At least one millisecond, which also keeps a real interval distinct from the zero
    // TimerInterval gives for an unknown id.
    Interval = std::max(Interval, std::chrono::milliseconds(1));
    FTimers.push_back({++FNextTimer, Interval, FNow + Interval, std::move(OnTimer)});
    return FNextTimer;
}

void TNullBackend::StopTimer(std::uint32_t Id) noexcept {
    FTimers.erase(std::remove_if(FTimers.begin(), FTimers.end(), [Id](const TTimer& T) { return T.Id == Id; }),
                  FTimers.end());
}

std::chrono::milliseconds TNullBackend::TimerInterval(std::uint32_t Id) const noexcept {
    for (const TTimer& T : FTimers)
        if (T.Id == Id) return T.Interval;
    return std::chrono::milliseconds(0);
}

void TNullBackend::AdvanceTime(std::chrono::milliseconds By) {
    FNow += By;
    // A handler may start and stop timers: the due ones are taken by id, each looked up again.
    std::vector<std::uint32_t> Due;
    // Timers started by a handler during this pass are not in the list and wait for a later call.
    for (const TTimer& T : FTimers)
        if (T.Due <= FNow) Due.push_back(T.Id);
    for (std::uint32_t Id : Due) {
        auto It = std::find_if(FTimers.begin(), FTimers.end(), [Id](const TTimer& T) { return T.Id == Id; });
        // An earlier handler in this pass stopped this timer.
        if (It == FTimers.end()) continue;
        // Counted from the new time, not from the missed due time: a 10 ms timer started at 0 and
        // advanced by 35 runs once and is next due at 45.
        It->Due = FNow + It->Interval;
        std::function<void()> Run = It->OnTimer;  // the timer may be stopped while it runs
        Run();
    }
}

// --- TNullCanvas -----------------------------------------------------------------------------------

void TNullCanvas::FillRect(int Left, int Top, int Right, int Bottom, std::uint32_t Color) {
    // The top entry is already cut to all those below it, so clipping against it alone is enough.
    const TRect& C = FClips.back();
    Left = std::max(Left, C.Left);
    Top = std::max(Top, C.Top);
    Right = std::min(Right, C.Right);
    Bottom = std::min(Bottom, C.Bottom);
    // On a 100 x 50 canvas, (-5, 10, 20, 60) becomes (0, 10, 20, 50). Inverted rectangles and
    // those outside the clip end here.
    if (Right <= Left || Bottom <= Top) return;
    char Hex[8];
    // The mask limits the value to six digits, which fit the buffer with their terminator.
    std::snprintf(Hex, sizeof Hex, "%06X", static_cast<unsigned>(Color & 0xFFFFFF));
    Calls.push_back("FillRect " + std::to_string(Left) + " " + std::to_string(Top) + " " + std::to_string(Right) + " " +
                    std::to_string(Bottom) + " " + Hex);
}

void TNullCanvas::DrawString(int X, int Y, std::string_view Text, const TNativeFont& Font) {
    const TRect& C = FClips.back();
    int Right = X + TextWidth(Text, Font), Bottom = Y + TextHeight(Text, Font);
    // Overlap is only tested; the text is recorded whole at its original corner. Empty text has no
    // width and so is never recorded.
    if (std::max(X, C.Left) >= std::min(Right, C.Right) || std::max(Y, C.Top) >= std::min(Bottom, C.Bottom)) return;
    Calls.push_back("Text " + std::to_string(X) + " " + std::to_string(Y) + " " + std::string(Text));
    // Runs parallel to the "Text" entries only, not to Calls as a whole, since fills add nothing
    // here.
    TextColors.push_back(Font.Color);
}

int TNullCanvas::Width(std::string_view Text) noexcept {
    int CodePoints = 0;
    for (char Ch : Text)
        if ((static_cast<unsigned char>(Ch) & 0xC0) != 0x80) ++CodePoints;
    return CodePoints * CharWidth;
}

// The height may be negative: both 13 and -13 give 15.
int TNullCanvas::Height(std::string_view, const TNativeFont& Font) noexcept { return std::abs(Font.PixelHeight) + 2; }

void TNullCanvas::PushClip(int Left, int Top, int Right, int Bottom) {
    const TRect& C = FClips.back();
    // Clips that do not meet give an inverted rectangle, which makes the drawing methods record
    // nothing until it is popped.
    FClips.push_back({std::max(Left, C.Left), std::max(Top, C.Top), std::min(Right, C.Right), std::min(Bottom, C.Bottom)});
}

void TNullCanvas::PopClip() {
    // The bottom entry is the whole canvas and stays, so FClips.back() is valid even after an
    // extra pop.
    if (FClips.size() > 1) FClips.pop_back();
}

// Calls the paint handler directly, past the event queue, and hands back the recording by value.
TNullCanvas TNullWindow::Paint() {
    TNullCanvas Canvas(FDesc.ClientWidth, FDesc.ClientHeight);
    FEvents.NativePaint(Canvas, 0, 0, FDesc.ClientWidth, FDesc.ClientHeight);
    return Canvas;
}

void TNullBackend::ShowMessageBox(std::string_view Title, std::string_view Text) {
    FMessageBoxes.push_back({std::string(Title), std::string(Text)});
    if (WhileMessageBoxUp) WhileMessageBoxUp();
}

}  // namespace keel
