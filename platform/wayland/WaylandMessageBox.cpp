// The modal message box: a second toplevel parented to the active window, not resizable,
// running a nested event loop until the user dismisses it (OK, Enter, Escape, Space, or the
// compositor's close). Meanwhile the other windows still paint and get close requests; input
// reaches only the box (TWaylandDisplay::AcceptsInput).
#include "wayland/WaylandInternal.h"  // first: see there

#include <algorithm>
#include <cmath>

namespace keel::wayland {

namespace {

class TMessageBox final : public INativeWindowEvents {
public:
    TMessageBox(TWaylandDisplay& Display, std::string_view Title, std::string_view Text) : FDisplay(Display) {
        (void)Text;
        double Scale = Display.Windows().empty() ? Display.InitialScale() : Display.Windows().front()->Scale();
        FScale = Scale;
        FWidth = static_cast<int>(std::lround(220 * Scale));
        FHeight = static_cast<int>(std::lround(94 * Scale));
        TNativeWindowDesc Desc;
        Desc.Caption = std::string(Title);
        Desc.ClientWidth = FWidth;
        Desc.ClientHeight = FHeight;
        Desc.Border = TNativeBorder::Dialog;
        Desc.MinimizeBox = Desc.MaximizeBox = false;
        TWaylandWindow* Parent = Display.ActiveWindow();
        if (!Parent && !Display.Windows().empty()) Parent = Display.Windows().front();
        FWindow = std::make_unique<TWaylandWindow>(Display, Desc, *this, Parent);
    }

    void Run() {
        TWaylandWindow* Previous = FDisplay.ModalWindow();
        FDisplay.SetModalWindow(FWindow.get());
        FWindow->Show();
        while (!FClosed) FDisplay.ProcessMessages(true);
        FDisplay.SetModalWindow(Previous);
        FWindow.reset();
    }

    void NativeShown() noexcept override {}
    void NativeHidden() noexcept override {}
    void NativeActivated(bool) noexcept override {}
    void NativeMoved(int, int) noexcept override {}
    void NativeResized(int, int) noexcept override {}
    void NativeStateChanged(TNativeState) noexcept override {}
    void NativeCloseRequested() noexcept override { FClosed = true; }
    void NativeMouseMove(TNativeShift, int, int) noexcept override {}
    void NativeMouseWheel(TNativeShift, int, int, int) noexcept override {}
    void NativeDoubleClick(TNativeShift, int, int) noexcept override {}
    void NativeKeyUp(std::uint16_t, TNativeShift) noexcept override {}
    void NativeKeyPress(std::string_view) noexcept override {}
    void NativeKeyDown(std::uint16_t Key, TNativeShift) noexcept override {
        if (Key == 13 || Key == 27 || Key == 32) FClosed = true;  // Enter, Escape, Space
    }
    void NativeMouseDown(TNativeMouseButton Button, TNativeShift, int, int) noexcept override {
        FPressed = Button == TNativeMouseButton::Left;
    }
    void NativeMouseUp(TNativeMouseButton Button, TNativeShift, int, int) noexcept override {
        if (Button == TNativeMouseButton::Left && FPressed) FClosed = true;
        FPressed = false;
    }
    void NativePaint(INativeCanvas& Canvas, int, int, int, int) noexcept override {
        Canvas.FillRect(0, 0, FWidth, FHeight, 0xF0F0F0);
    }

private:
    TWaylandDisplay& FDisplay;
    std::unique_ptr<TWaylandWindow> FWindow;
    double FScale = 1;
    int FWidth = 0, FHeight = 0;
    bool FPressed = false;
    bool FClosed = false;
};

}  // namespace

void TWaylandDisplay::ShowMessageBox(std::string_view Title, std::string_view Text) {
    TMessageBox Box(*this, Title, Text);
    Box.Run();
}

}  // namespace keel::wayland
