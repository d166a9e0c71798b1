// The modal message box: a second toplevel parented to the active window, not resizable,
// running a nested event loop until the user dismisses it (OK, Enter, Escape, Space, or the
// compositor's close). Meanwhile the other windows still paint and get close requests; input
// reaches only the box (TWaylandDisplay::AcceptsInput).
#include <keel/wayland/WaylandInternal.h>  // first: see there

#include <keel/backend/MessageBoxEvents.h>
#include <keel/linux/MessageBoxLayout.h>
#include <keel/linux/Text.h>

namespace keel::wayland {

namespace {

class TMessageBox final : public TMessageBoxEvents {
public:
    TMessageBox(TWaylandDisplay& Display, std::string_view Title, std::string_view Text)
        : FDisplay(Display), FTitle(Title), FText(Text) {
        // The scale the box's window starts at; laid out again if it comes to another.
        FLayout = LayOut(Display.InitialScale());
        TNativeWindowDesc Desc;
        Desc.Caption = std::string(Title);
        Desc.ClientWidth = FLayout.Width;
        Desc.ClientHeight = FLayout.Height;
        Desc.Border = TNativeBorder::Dialog;
        Desc.MinimizeBox = Desc.MaximizeBox = false;
        TWaylandWindow* Parent = Display.ActiveWindow();
        if (!Parent && !Display.Windows().empty()) Parent = Display.Windows().front();
        FWindow = std::make_unique<TWaylandWindow>(Display, Desc, *this, Parent);
        DescribeForAccessibility();
    }

    void Run() {
        TWaylandWindow* Previous = FDisplay.ModalWindow();
        FDisplay.SetModalWindow(FWindow.get());
        // The desktop's interface font may come (or change) while the box is up: laid out again.
        std::function<void()> Follower = FDisplay.SetFontFollower([this] { Relayout(); });
        FWindow->Show();
        while (!Closed()) FDisplay.ProcessMessages(true);
        FDisplay.SetFontFollower(std::move(Follower));
        FDisplay.SetModalWindow(Previous);
        FWindow.reset();
    }

    // The box has the size of its content: a size the compositor imposes (sway's `resize set`
    // ignores the toplevel's maximum) is answered with the box's own, which a floating window
    // may commit; a new scale lays the content out again at that scale.
    void NativeResized(int Width, int Height) noexcept override {
        if (Width != FLayout.Width || Height != FLayout.Height) FWindow->SetBounds(0, 0, FLayout.Width, FLayout.Height, false);
    }
    void NativeDpiChanged(int) noexcept override {
        if (FWindow->Scale() == FLayout.Scale) return;
        Relayout();
    }
    void Relayout() noexcept {
        try {
            FLayout = LayOut(FWindow->Scale());
        } catch (...) {
            return;  // out of memory: the box keeps the layout it has
        }
        FWindow->SetBounds(0, 0, FLayout.Width, FLayout.Height, false);
        DescribeForAccessibility();
    }
    void NativePaint(INativeCanvas& Canvas, int, int, int, int) noexcept override {
        // The box's windows are always ours: their canvas is a view of the buffer.
        if (auto* Ours = dynamic_cast<TPixmapCanvas*>(&Canvas))
            PaintMessageBox(Ours->Pixmap(), FLayout, Hot(), Pressed(), true);
    }

private:
    // The layout at Scale, in the desktop's interface font where it names one.
    TMessageBoxLayout LayOut(double Scale) const {
        std::optional<TNativeFont> Font;
        if (const std::optional<std::string>& Name = FDisplay.DesktopSettings().FontName)
            Font = DesktopFont(*Name, static_cast<int>(96 * Scale + 0.5));
        return LayOutMessageBox(FText, Scale, Font ? &*Font : nullptr);
    }

    // What assistive technology reads: the text and where it and OK are, at the current layout.
    void DescribeForAccessibility() noexcept { DescribeMessageBox(*this, FTitle, FText, FLayout); }

    bool OnOkButton(int X, int Y) const noexcept override { return keel::OnOkButton(FLayout, X, Y); }
    void ButtonLookChanged() noexcept override { FWindow->Invalidate(); }

    TWaylandDisplay& FDisplay;
    std::string FTitle, FText;
    std::unique_ptr<TWaylandWindow> FWindow;
    TMessageBoxLayout FLayout;
};

}  // namespace

void TWaylandDisplay::ShowMessageBox(std::string_view Title, std::string_view Text) {
    TMessageBox Box(*this, Title, Text);
    Box.Run();
}

}  // namespace keel::wayland
