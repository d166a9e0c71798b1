// The modal message box: a dialog window with the text and an OK button, drawn with the same
// canvas as forms, running a nested event loop until the user dismisses it.
#include <keel/x11/X11Internal.h>  // first: see there
#include <keel/x11/X11Xft.h>

#include <algorithm>

#include <keel/backend/MessageBoxEvents.h>
#include <keel/backend/MessageBoxText.h>

namespace keel::x11 {

namespace {

class TMessageBox final : public TMessageBoxEvents {
public:
    TMessageBox(TX11Backend& Backend, std::string_view Title, std::string_view Text) : FBackend(Backend) {
        int Dpi = Backend.PixelsPerInch();
        auto Scale = [Dpi](int Designed) { return (Designed * Dpi + 48) / 96; };  // to nearest, halves up
        FFont = MessageBoxFont(Scale);
        XftFont* Font = Backend.FontFor(FFont);
        Display* D = Backend.GetDisplay();
        auto Measure = [D, Font](std::string_view Line) { return MeasureText(D, Font, Line); };
        FLayout = LayOutMessageBoxText(Text, Scale, Measure, Font ? Font->ascent + Font->descent : 0);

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
        Window Parent = Backend.ActiveWindow() ? Backend.ActiveWindow() : Backend.Leader();
        FWindow = Backend.MakeWindow(Desc, *this, true, Parent);
        const TMessageBoxText& M = FLayout;
        FWindow->Accessible().SetAlert(
            Text, {M.Margin, M.Margin, M.Width - 2 * M.Margin, static_cast<int>(M.Lines.size()) * M.LineHeight},
            {M.ButtonLeft, M.ButtonTop, M.ButtonWidth, M.ButtonHeight}, [this] { Dismiss(); });
    }

    void Run() {
        Window Previous = FBackend.ModalWindow();
        FBackend.SetModalWindow(FWindow->XWindow());
        FWindow->Show();
        while (!Closed()) FBackend.ProcessMessages(true);
        FBackend.SetModalWindow(Previous);
        FWindow.reset();
    }

    void NativePaint(INativeCanvas& Canvas, int, int, int, int) noexcept override {
        const TMessageBoxText& M = FLayout;
        Canvas.FillRect(0, 0, M.Width, M.Height, 0xF0F0F0);
        int Y = M.Margin;
        for (const std::string& Line : M.Lines) {
            Canvas.DrawString(M.Margin, Y, Line, FFont);
            Y += M.LineHeight;
        }
        int L = M.ButtonLeft, T = M.ButtonTop, R = L + M.ButtonWidth, B = T + M.ButtonHeight;
        Canvas.FillRect(L, T, R, B, 0x0078D7);          // focus frame: OK is the default button
        Canvas.FillRect(L + 1, T + 1, R - 1, B - 1, 0xE1E1E1);
        int TextW = Canvas.TextWidth("OK", FFont);
        int TextH = Canvas.TextHeight("OK", FFont);
        Canvas.DrawString(L + (M.ButtonWidth - TextW) / 2, T + (M.ButtonHeight - TextH) / 2, "OK", FFont);
    }

private:
    bool OnOkButton(int X, int Y) const noexcept override {
        const TMessageBoxText& M = FLayout;
        return X >= M.ButtonLeft && X < M.ButtonLeft + M.ButtonWidth && Y >= M.ButtonTop &&
               Y < M.ButtonTop + M.ButtonHeight;
    }

    TX11Backend& FBackend;
    std::unique_ptr<TX11Window> FWindow;
    TNativeFont FFont;  // of the text and the button
    TMessageBoxText FLayout;
};

}  // namespace

void TX11Backend::ShowMessageBox(std::string_view Title, std::string_view Text) {
    TMessageBox Box(*this, Title, Text);
    Box.Run();
}

}  // namespace keel::x11
