#include <keel/backend/NullBackend.h>

#include <algorithm>

#include <keel/objects/Exceptions.h>
#include <keel/resources/Bytes.h>

namespace keel {

namespace {
std::uint64_t GNextHandle = 0x1000;
}

TNullWindow::TNullWindow(TNullBackend& Owner, const TNativeWindowDesc& Desc, INativeWindowEvents& Events)
    : FOwner(Owner), FDesc(Desc), FIcons(Desc.Icons.begin(), Desc.Icons.end()), FEvents(Events), FHandle(GNextHandle++) {
    FDesc.Icons = FIcons;
}

TNullWindow::~TNullWindow() { FOwner.Forget(this); }

namespace {
// Posts an event for Window that is dropped when the window is gone by then, as a window
// system drops events for destroyed windows.
template <class F>
void PostFor(TNullBackend& Backend, TNullWindow* Window, F Event) {
    std::uint64_t Handle = Window->Handle();
    Backend.Post([&Backend, Window, Handle, Event] {
        for (TNullWindow* W : Backend.Windows())
            if (W == Window && W->Handle() == Handle) {
                Event(W->Events());
                return;
            }
    });
}
}  // namespace

void TNullWindow::Show() {
    FCalls.push_back("Show");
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

std::unique_ptr<INativeWindow> TNullBackend::OpenWindow(const TNativeWindowDesc& Desc, INativeWindowEvents& Events) {
    auto Window = std::make_unique<TNullWindow>(*this, Desc, Events);
    FWindows.push_back(Window.get());
    ++FWindowsCreated;
    return Window;
}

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
        std::function<void()> Event = std::move(FQueue.front());
        FQueue.pop_front();
        Event();
    }
}

void TNullBackend::ShowMessageBox(std::string_view Title, std::string_view Text) {
    FMessageBoxes.push_back({std::string(Title), std::string(Text)});
    if (WhileMessageBoxUp) WhileMessageBoxUp();
}

}  // namespace keel
