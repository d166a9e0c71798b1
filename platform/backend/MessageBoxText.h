// The content of a message box that a back end draws itself (X11, Wayland), laid out by one
// rule: the text in 12 px sans, wrapped at 420 px, above an 80 x 26 OK button, 14 px margins,
// at least 220 px wide. Those are designed pixels (96 ppi); each back end says how they scale.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <keel/backend/Backend.h>

namespace keel {

// Turns designed pixels into the window's pixels.
using TDesignedToPixels = std::function<int(int)>;
// The width of a line of text in the box's font, in the window's pixels.
using TMeasureText = std::function<int(std::string_view)>;

// Breaks Text into lines no wider than MaxWidth (as Measure reports): at spaces when it can,
// inside a word (at character boundaries, at least one character a line) when a word alone is
// too wide. Newlines (LF or CR LF) always break.
std::vector<std::string> WrapText(std::string_view Text, int MaxWidth, const TMeasureText& Measure);

// The box's font (text and button) at the window's pixels.
TNativeFont MessageBoxFont(const TDesignedToPixels& Px);

// Where everything goes, in the window's pixels; the client area is Width x Height.
struct TMessageBoxText {
    std::vector<std::string> Lines;  // the text, wrapped
    int Width = 0, Height = 0;
    int Margin = 0;                  // left of the lines, top of the first
    int LineHeight = 0;
    int ButtonLeft = 0, ButtonTop = 0, ButtonWidth = 0, ButtonHeight = 0;  // OK
};

// Lays out Text measured in MessageBoxFont(Px). LineHeight is that font's; 0 when unknown (no
// font: 15 designed pixels).
TMessageBoxText LayOutMessageBoxText(std::string_view Text, const TDesignedToPixels& Px, const TMeasureText& Measure,
                                     int LineHeight);

}  // namespace keel
