// The modal message box: a second toplevel parented to the active window, not resizable,
// running a nested event loop until the user dismisses it (OK, Enter, Escape, Space, or the
// compositor's close). Meanwhile the other windows still paint and get close requests; input
// reaches only the box (TWaylandDisplay::AcceptsInput).
#include "wayland/WaylandInternal.h"  // first: see there

#include "wayland/MessageBoxLayout.h"

namespace keel::wayland {

namespace {

class TMessageBox final : public INativeWindowEvents {
public:
    TMessageBox(TWaylandDisplay& Display, std::string_view Title, std::string_view Text)
        : FDisplay(Display), FText(Text) {
        // The scale the box's window starts at; laid out again if it comes to another.
        FLayout = LayOutMessageBox(Text, Display.InitialScale());
        TNativeWindowDesc Desc;
        Desc.Caption = std::string(Title);
        Desc.ClientWidth = FLayout.Width;
        Desc.ClientHeight = FLayout.Height;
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
    // The box has the size of its content: a size the compositor imposes (sway's `resize set`
    // ignores the toplevel's maximum) is answered with the box's own, which a floating window
    // may commit; a new scale lays the content out again at that scale.
    void NativeResized(int Width, int Height) noexcept override {
        if (Width != FLayout.Width || Height != FLayout.Height) FWindow->SetBounds(0, 0, FLayout.Width, FLayout.Height, false);
    }
    void NativeDpiChanged(int) noexcept override {
        if (FWindow->Scale() == FLayout.Scale) return;
        try {
            FLayout = LayOutMessageBox(FText, FWindow->Scale());
        } catch (...) {
            return;  // out of memory: the box keeps the layout it has
        }
        FWindow->SetBounds(0, 0, FLayout.Width, FLayout.Height, false);
    }
    void NativeStateChanged(TNativeState) noexcept override {}
    void NativeCloseRequested() noexcept override { FClosed = true; }
    void NativeMouseMove(TNativeShift, int X, int Y) noexcept override {
        bool Hot = OnOkButton(FLayout, X, Y);
        if (Hot != FHot) FWindow->Invalidate();
        FHot = Hot;
    }
    void NativeMouseWheel(TNativeShift, int, int, int) noexcept override {}
    void NativeDoubleClick(TNativeShift, int, int) noexcept override {}
    void NativeKeyUp(std::uint16_t, TNativeShift) noexcept override {}
    void NativeKeyPress(std::string_view) noexcept override {}
    void NativeKeyDown(std::uint16_t Key, TNativeShift) noexcept override {
        if (Key == 13 || Key == 27 || Key == 32) FClosed = true;  // Enter, Escape, Space
    }
    void NativeMouseDown(TNativeMouseButton Button, TNativeShift, int X, int Y) noexcept override {
        FPressed = Button == TNativeMouseButton::Left && OnOkButton(FLayout, X, Y);
        if (FPressed) FWindow->Invalidate();
    }
    void NativeMouseUp(TNativeMouseButton Button, TNativeShift, int X, int Y) noexcept override {
        if (Button == TNativeMouseButton::Left && FPressed && OnOkButton(FLayout, X, Y)) FClosed = true;
        if (FPressed) FWindow->Invalidate();
        FPressed = false;
    }
    void NativePaint(INativeCanvas& Canvas, int, int, int, int) noexcept override {
        // The box's windows are always ours: their canvas is a view of the buffer.
        if (auto* Ours = dynamic_cast<TWaylandCanvas*>(&Canvas))
            PaintMessageBox(Ours->Pixmap(), FLayout, FHot, FPressed, true);
    }

private:
    TWaylandDisplay& FDisplay;
    std::string FText;
    std::unique_ptr<TWaylandWindow> FWindow;
    TMessageBoxLayout FLayout;
    bool FHot = false;
    bool FPressed = false;
    bool FClosed = false;
};

}  // namespace

void TWaylandDisplay::ShowMessageBox(std::string_view Title, std::string_view Text) {
    TMessageBox Box(*this, Title, Text);
    Box.Run();
}

}  // namespace keel::wayland
