// The content of the modal message box (a window of its own, transient for the active one): the
// text, wrapped, above one OK button, on the button face. The window around it is the back
// end's; this lays out (backend/MessageBoxText.h) and paints its client area, in buffer pixels
// at the window's scale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <keel/backend/Backend.h>
#include <keel/backend/MessageBoxEvents.h>
#include <keel/linux/Pixmap.h>

namespace keel {

struct TMessageBoxLayout {
    int Width = 0, Height = 0;       // client size in buffer pixels
    TPixRect Ok;                     // the OK button
    std::vector<std::string> Lines;  // the text, wrapped
    int Margin = 0;                  // left and top of the first line
    int LineHeight = 0;
    TNativeFont Font;                // of the text and the button, PixelHeight in buffer pixels
    double Scale = 1;
};

// Measures with the text renderer (TTextRenderer::Get()); without one, the layout estimates
// the text's width and the box still opens, empty of text. Font, when given, is the desktop's
// interface font (in buffer pixels) the text and the button take instead of the box's own.
TMessageBoxLayout LayOutMessageBox(std::string_view Text, double Scale, const TNativeFont* Font = nullptr);

// Paints the whole client area (Client is Layout.Width x Layout.Height, or a view of that
// size); nothing outside it. OkFocused draws the default-button frame around OK.
void PaintMessageBox(const TPixmap& Client, const TMessageBoxLayout& Layout, bool OkHot, bool OkPressed,
                     bool OkFocused);

// Whether X, Y (client pixels) is on the OK button.
bool OnOkButton(const TMessageBoxLayout& Layout, int X, int Y) noexcept;

// Describes the box for assistive technology at this layout (TMessageBoxEvents::Describe): its
// text where the lines are, OK where it is drawn.
void DescribeMessageBox(TMessageBoxEvents& Box, std::string_view Title, std::string_view Text,
                        const TMessageBoxLayout& Layout) noexcept;

}  // namespace keel
