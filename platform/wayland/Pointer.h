// What the Wayland back end decides about pointer input, apart from the protocol: double
// clicks, wheel steps, presses on the drawn frame, and which cursor shows where. Input.cpp
// feeds these from wl_pointer events; they need no compositor.
#pragma once

#include <cstdint>
#include <span>

#include <keel/backend/Backend.h>
#include <keel/linux/CursorTheme.h>
#include <keel/wayland/Decorations.h>

namespace keel::wayland {

// --- Double clicks ----------------------------------------------------------------------------

// As the X11 back end: a second left press on the same target within 500 ms and 4 pixels
// (either way) of the first is a double click; a third press starts over. Other buttons
// neither make one nor break one up.
constexpr std::uint32_t DoubleClickTime = 500;  // ms
// The distance in buffer pixels at a scale: the X11 back end's 4 pixels are at scale 1.
int DoubleClickDistance(double Scale) noexcept;

class TClickTracker {
public:
    // A press at Time (ms, the compositor's clock, wrapping) at X, Y on Target (a window, or a
    // part of one: a press on the frame and one on the client area are never a pair).
    bool Press(const void* Target, TNativeMouseButton Button, std::uint32_t Time, int X, int Y,
               int Distance) noexcept;
    void Forget(const void* Target) noexcept;  // it went away

private:
    const void* FTarget = nullptr;
    std::uint32_t FTime = 0;
    int FX = 0, FY = 0;
};

// --- The wheel --------------------------------------------------------------------------------

// One wl_pointer frame's vertical scrolling, and the delta it makes: 120 per notch, positive
// away from the user (up), as the X11 and Win32 back ends report it. The finest the compositor
// gives counts: value120 (version 8), else axis_discrete (5 to 7), else the continuous value
// (10 per notch, the remainder carried to the next frame, for touchpads).
class TWheel {
public:
    void Value(double Value) noexcept { FValue += Value; FHasValue = true; }
    void Discrete(std::int32_t Steps) noexcept { FDiscrete += Steps; FHasDiscrete = true; }
    void Value120(std::int32_t Value) noexcept { FValue120 += Value; FHasValue120 = true; }
    void Stop() noexcept { FRemainder = 0; }  // axis_stop: a touchpad gesture ended
    // The frame ended: the delta to report (0: none) and a fresh frame.
    int Frame() noexcept;

private:
    double FValue = 0, FRemainder = 0;
    std::int64_t FDiscrete = 0, FValue120 = 0;
    bool FHasValue = false, FHasDiscrete = false, FHasValue120 = false;
};

// --- The drawn frame --------------------------------------------------------------------------

// xdg_toplevel.resize's edge for a part of the frame (0: none, not an edge).
std::uint32_t ResizeEdge(TFramePart Part) noexcept;

enum class TFrameCommand : std::uint8_t { None, Move, Resize, Minimize, ToggleMaximize, Close, WindowMenu };

// Left presses on the frame: the caption moves the window (a double click maximises or
// restores), edges resize, a button acts when released over itself; the right button on
// the caption opens the compositor's window menu. Hot and Pressed are what the frame shows.
class TFramePointer {
public:
    TFramePart Hot() const noexcept { return FHot; }
    TFramePart Pressed() const noexcept { return FPressed; }
    void Motion(TFramePart Part) noexcept { FHot = Part; }
    void Leave() noexcept { FHot = TFramePart::Client; }
    TFrameCommand Press(TFramePart Part, TNativeMouseButton Button, bool Double) noexcept;
    TFrameCommand Release(TFramePart Part, TNativeMouseButton Button) noexcept;

private:
    TFramePart FHot = TFramePart::Client;
    TFramePart FPressed = TFramePart::Client;
};

// --- Cursors ----------------------------------------------------------------------------------

// Over a part of a window: the frame's own (resize arrows on the edges, the arrow elsewhere),
// Cursor over the client area.
std::span<const char* const> CursorNames(TFramePart Part, TNativeCursor Cursor) noexcept;

}  // namespace keel::wayland
