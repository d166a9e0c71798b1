// The frame the back end draws itself around a client area when the compositor does not
// (no zxdg_decoration_manager_v1, or it asks for client-side decorations): a border with
// resize edges and a title bar with the caption and the minimise, maximise and close
// buttons. Frame and client area share one surface; everything here is in buffer pixels,
// at the window's scale.
#pragma once

#include <cstdint>
#include <string_view>

#include <keel/backend/Backend.h>
#include <keel/linux/Pixmap.h>

namespace keel::wayland {

// What a point of a decorated window is.
enum class TFramePart : std::uint8_t {
    Client, Caption, MinimizeButton, MaximizeButton, CloseButton,
    ResizeTop, ResizeBottom, ResizeLeft, ResizeRight,
    ResizeTopLeft, ResizeTopRight, ResizeBottomLeft, ResizeBottomRight,
};

struct TFrameStyle {
    std::string_view Caption;
    TNativeBorder Border = TNativeBorder::Sizeable;
    bool SystemMenu = true, MinimizeBox = true, MaximizeBox = true;
    bool Active = false;
    bool Maximized = false;  // no resize edges, no border
    TFramePart Hot = TFramePart::Client;      // under the pointer
    TFramePart Pressed = TFramePart::Client;  // a button held down
    double Scale = 1;                         // buffer pixels per logical pixel
    // The desktop's interface font ("Cantarell 11"); empty: the frame's own.
    std::string_view FontName;
};

// The frame's thickness on each side, in buffer pixels (zero for TNativeBorder::None).
struct TFrameInsets {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
TFrameInsets FrameInsets(const TFrameStyle& Style) noexcept;

// Paints the frame of a Width x Height window (frame and client area) into Whole; leaves the
// client area alone.
void PaintFrame(const TPixmap& Whole, const TFrameStyle& Style);

// The font of the caption, and where its text goes in a Width x Height window (what is drawn
// again when the caption is).
TNativeFont CaptionFont(const TFrameStyle& Style);
TPixRect CaptionRect(int Width, int Height, const TFrameStyle& Style) noexcept;

// What of a Width x Height window may look different when Part becomes or stops being hot
// or pressed: the button's rectangle; empty for every other part (only buttons show either).
TPixRect PartRect(int Width, int Height, TFramePart Part, const TFrameStyle& Style) noexcept;

// The smallest window (frame and client area, buffer pixels) whose frame still shows its
// buttons whole and some of the caption: what the window asks the compositor for at least.
struct TFrameMinimum {
    int Width = 0, Height = 0;
};
TFrameMinimum FrameMinimum(const TFrameStyle& Style) noexcept;

// The part of a Width x Height window at X, Y (buffer pixels).
TFramePart HitTest(int Width, int Height, int X, int Y, const TFrameStyle& Style) noexcept;

}  // namespace keel::wayland
