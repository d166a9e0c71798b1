// Pointer decisions of the Wayland back end (see Pointer.h).
#include <keel/wayland/Pointer.h>
#include <keel/linux/Rounding.h>

#include <cmath>
#include <cstdlib>

namespace keel::wayland {

// Scales below 1 and NaN keep the 4 pixels; 1.5 gives 6, and from 16 on the result stays at 64.
int DoubleClickDistance(double Scale) noexcept {
    if (!(Scale >= 1)) return 4;
    if (Scale > 16) Scale = 16;
    return RoundToInt(4 * Scale);
}

bool TClickTracker::Press(const void* Target, TNativeMouseButton Button, std::uint32_t Time, int X, int Y,
                          int Distance) noexcept {
    if (Button != TNativeMouseButton::Left) return false;
    // The unsigned subtraction survives the clock's wrap: from 0xFFFFFF00 to 0x40 is 0x140, or 320
    // ms. A press that fails one of these tests becomes the first of a possible new pair.
    bool Double = FTarget == Target && Target != nullptr && Time - FTime <= DoubleClickTime &&
                  std::abs(X - FX) <= Distance && std::abs(Y - FY) <= Distance;
    // A third press starts over instead of making a second double click.
    FTarget = Double ? nullptr : Target;
    FTime = Time;
    FX = X;
    FY = Y;
    return Double;
}

// Targets are compared by address alone, so a forgotten one cannot pair with a new object that
// happens to get the same address.
void TClickTracker::Forget(const void* Target) noexcept {
    if (FTarget == Target) FTarget = nullptr;
}

// Adds up what the frame's events left in the fields and resets them. A frame without scrolling
// returns 0 and leaves the remainder alone.
int TWheel::Frame() noexcept {
    double Delta = 0;
    if (FHasValue120) {
        Delta = static_cast<double>(FValue120);
        // A remainder from continuous scrolling must not leak into later frames once whole or
        // 120th steps arrive.
        FRemainder = 0;
    } else if (FHasDiscrete) {
        Delta = static_cast<double>(FDiscrete) * 120;
        FRemainder = 0;
    } else if (FHasValue) {
        // At 12 per unit, a value of 0.33 makes 3.96: 3 is reported and 0.96 carried, so the next
        // 0.33 makes 4.92 and reports 4.
        Delta = FValue * 12 + FRemainder;  // 10 per notch
    }
    FValue = 0;
    FDiscrete = FValue120 = 0;
    // Has to be worked out before the flags are cleared on the next line.
    bool Continuous = !FHasValue120 && !FHasDiscrete && FHasValue;
    FHasValue = FHasDiscrete = FHasValue120 = false;
    // Down the page is positive on Wayland, up is positive for the forms.
    if (!(std::fabs(Delta) < 1e9)) return 0;  // nonsense from the compositor
    // Truncates towards zero, so the remainder keeps the sign of the movement. The bound above
    // makes the conversion fit an int.
    int Whole = static_cast<int>(Delta);
    if (Continuous) FRemainder = Delta - Whole;
    return -Whole;
}

// Press takes a nonzero result to mean that the part is an edge, so a part added here also starts
// a resize.
std::uint32_t ResizeEdge(TFramePart Part) noexcept {
    // xdg_toplevel.resize_edge: top 1, bottom 2, left 4, right 8, corners their sums.
    switch (Part) {
        case TFramePart::ResizeTop: return 1;
        case TFramePart::ResizeBottom: return 2;
        case TFramePart::ResizeLeft: return 4;
        case TFramePart::ResizeTopLeft: return 5;
        case TFramePart::ResizeBottomLeft: return 6;
        case TFramePart::ResizeRight: return 8;
        case TFramePart::ResizeTopRight: return 9;
        case TFramePart::ResizeBottomRight: return 10;
        default: return 0;
    }
}

namespace {
bool IsButton(TFramePart Part) {
    return Part == TFramePart::MinimizeButton || Part == TFramePart::MaximizeButton || Part == TFramePart::CloseButton;
}
}  // namespace

// Returns what the compositor or window should do at once. A button only becomes FPressed here;
// its command comes from Release.
TFrameCommand TFramePointer::Press(TFramePart Part, TNativeMouseButton Button, bool Double) noexcept {
    FHot = Part;
    if (Button == TNativeMouseButton::Right)
        return Part == TFramePart::Caption ? TFrameCommand::WindowMenu : TFrameCommand::None;
    if (Button != TNativeMouseButton::Left) return TFrameCommand::None;
    if (IsButton(Part)) {
        FPressed = Part;
        return TFrameCommand::None;
    }
    if (Part == TFramePart::Caption) return Double ? TFrameCommand::ToggleMaximize : TFrameCommand::Move;
    if (ResizeEdge(Part) != 0) return TFrameCommand::Resize;
    return TFrameCommand::None;
}

// FPressed is Client when no button is held, so such a release does nothing. Otherwise the press
// ends here wherever the pointer is: pressing Close and letting go over the caption gives None.
// Moving off and back before letting go still closes, since Motion leaves FPressed alone.
TFrameCommand TFramePointer::Release(TFramePart Part, TNativeMouseButton Button) noexcept {
    FHot = Part;
    if (Button != TNativeMouseButton::Left || FPressed == TFramePart::Client) return TFrameCommand::None;
    TFramePart Pressed = FPressed;
    FPressed = TFramePart::Client;
    if (Part != Pressed) return TFrameCommand::None;  // let go elsewhere: nothing happens
    switch (Pressed) {
        case TFramePart::MinimizeButton: return TFrameCommand::Minimize;
        case TFramePart::MaximizeButton: return TFrameCommand::ToggleMaximize;
        case TFramePart::CloseButton: return TFrameCommand::Close;
        default: return TFrameCommand::None;
    }
}

namespace {
// CursorNames returns spans over these arrays, which therefore have to outlive the call; at
// namespace scope they last as long as the program.
constexpr const char* TopNames[] = {"top_side", "n-resize"};
constexpr const char* BottomNames[] = {"bottom_side", "s-resize"};
constexpr const char* LeftNames[] = {"left_side", "w-resize"};
constexpr const char* RightNames[] = {"right_side", "e-resize"};
constexpr const char* TopLeftNames[] = {"top_left_corner", "nw-resize"};
constexpr const char* TopRightNames[] = {"top_right_corner", "ne-resize"};
constexpr const char* BottomLeftNames[] = {"bottom_left_corner", "sw-resize"};
constexpr const char* BottomRightNames[] = {"bottom_right_corner", "se-resize"};
}  // namespace

std::span<const char* const> CursorNames(TFramePart Part, TNativeCursor Cursor) noexcept {
    switch (Part) {
        // The overload that takes only a cursor, not a recursion.
        case TFramePart::Client: return CursorNames(Cursor);
        case TFramePart::ResizeTop: return TopNames;
        case TFramePart::ResizeBottom: return BottomNames;
        case TFramePart::ResizeLeft: return LeftNames;
        case TFramePart::ResizeRight: return RightNames;
        case TFramePart::ResizeTopLeft: return TopLeftNames;
        case TFramePart::ResizeTopRight: return TopRightNames;
        case TFramePart::ResizeBottomLeft: return BottomLeftNames;
        case TFramePart::ResizeBottomRight: return BottomRightNames;
        // The caption, the buttons and other parts that are not edges show the arrow, whatever
        // Cursor the window asked for.
        default: return CursorNames(TNativeCursor::Arrow);
    }
}

}  // namespace keel::wayland
