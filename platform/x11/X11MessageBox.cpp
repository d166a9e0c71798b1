// The modal message box: a dialog window whose content (layout, OK and its hit test, painting)
// is the Linux core's (linux/MessageBoxLayout.h), running a nested event loop until the user
// dismisses it. This file only makes its window.
#include <keel/x11/X11Internal.h>

#include <algorithm>

#include <keel/backend/MessageBoxEvents.h>
#include <keel/linux/MessageBoxLayout.h>

namespace keel::x11 {

namespace {

class TMessageBox final : public TMessageBoxEvents {
public:
    TMessageBox(TX11Backend& Backend, std::string_view Title, std::string_view Text) : FBackend(Backend) {
        // The desktop's interface font (XSETTINGS Gtk/FontName) where it names one.
        std::optional<TNativeFont> Font;
        if (const std::optional<std::string>& Name = Backend.Desktop().FontName)
            Font = DesktopFont(*Name, Backend.PixelsPerInch());
        FLayout = LayOutMessageBox(Text, Backend.PixelsPerInch() / 96.0, Font ? &*Font : nullptr);
        TNativeWindowDesc Desc;
        Desc.Caption = std::string(Title);
        // No names: the box gets the program's WM_CLASS, so desktops group it with its windows.
        Desc.ClientWidth = FLayout.Width;
        Desc.ClientHeight = FLayout.Height;
        Desc.Border = TNativeBorder::Dialog;
        Desc.MinimizeBox = Desc.MaximizeBox = false;
        Desc.TaskbarButton = false;
        Desc.UsePosition = true;  // centred; a window manager may still place it over its parent
        Desc.Left = std::max(0, (Backend.ScreenWidth() - FLayout.Width) / 2);
        Desc.Top = std::max(0, (Backend.ScreenHeight() - FLayout.Height) / 2);
        xcb_window_t Parent = Backend.ActiveWindow() ? Backend.ActiveWindow() : Backend.Leader();
        FWindow = Backend.MakeWindow(Desc, *this, true, Parent);
        DescribeMessageBox(*this, Title, Text, FLayout);
    }

    void Run() {
        xcb_window_t Previous = FBackend.ModalWindow();
        FBackend.SetModalWindow(FWindow->XWindow());
        FWindow->Show();
        while (!Closed()) FBackend.ProcessMessages(true);
        FBackend.SetModalWindow(Previous);
        // A window manager that keeps the focus from forms that skip the taskbar does not give
        // it back to one either: while the box still has it, it hands it on itself (now: no
        // one else has it to lose).
        xcb_window_t Box = FWindow->XWindow();
        if (FBackend.ActiveWindow() == Box) FBackend.FocusApplication(XCB_CURRENT_TIME, Box);
        FWindow.reset();
    }

    void NativePaint(INativeCanvas& Canvas, int, int, int, int) noexcept override {
        // The box's window is always ours: its canvas is a view of the window's image.
        if (auto* Ours = dynamic_cast<TPixmapCanvas*>(&Canvas)) PaintMessageBox(Ours->Pixmap(), FLayout, Hot(), Pressed(), true);
    }

private:
    bool OnOkButton(int X, int Y) const noexcept override { return keel::OnOkButton(FLayout, X, Y); }
    void ButtonLookChanged() noexcept override { FWindow->Invalidate(); }

    TX11Backend& FBackend;
    std::unique_ptr<TX11Window> FWindow;
    TMessageBoxLayout FLayout;
};

}  // namespace

void TX11Backend::ShowMessageBox(std::string_view Title, std::string_view Text) {
    TMessageBox Box(*this, Title, Text);
    Box.Run();
}

}  // namespace keel::x11
