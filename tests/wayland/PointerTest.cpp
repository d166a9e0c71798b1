// Pointer decisions of the Wayland back end: double clicks as the X11 back end makes them,
// wheel deltas from each kind of axis event, presses on the drawn frame, cursor names.
#include <keel/wayland/Pointer.h>

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace keel::wayland {
namespace {

using enum TNativeMouseButton;

TEST(WaylandPointer, DoubleClickIsTheSecondLeftPressNearAndSoonOnTheSameTarget) {
    int A = 0, B = 0;
    struct TPress {
        const void* Target;
        TNativeMouseButton Button;
        std::uint32_t Time;
        int X, Y;
        bool Double;
    };
    // Both limits are inclusive: 500 ms apart counts, 501 does not. Distance is judged per axis:
    // (10,10) to (14,6) is 4 off on each and passes, though the straight line is about 5.7. Taken
    // as an unsigned 32-bit difference, 0xFFFFFF00 to 0x40 is 0x140, or 320 ms, while 5000 to 4900
    // becomes a huge number and is too slow.
    struct TRow {
        const char* Name;
        std::vector<TPress> Presses;
    } Rows[] = {
        {"two quick presses", {{&A, Left, 1000, 10, 10, false}, {&A, Left, 1500, 14, 6, true}}},
        {"too slow", {{&A, Left, 1000, 10, 10, false}, {&A, Left, 1501, 10, 10, false}}},
        {"too far", {{&A, Left, 1000, 10, 10, false}, {&A, Left, 1100, 15, 10, false}}},
        {"another window", {{&A, Left, 1000, 10, 10, false}, {&B, Left, 1100, 10, 10, false}}},
        {"third press starts over",
         {{&A, Left, 1000, 10, 10, false}, {&A, Left, 1100, 10, 10, true}, {&A, Left, 1200, 10, 10, false},
          {&A, Left, 1300, 10, 10, true}}},
        {"right button neither makes nor breaks one",
         {{&A, Left, 1000, 10, 10, false}, {&A, Right, 1050, 10, 10, false}, {&A, Left, 1100, 10, 10, true}}},
        {"the compositor's clock wraps", {{&A, Left, 0xFFFFFF00u, 10, 10, false}, {&A, Left, 0x40, 10, 10, true}}},
        {"a clock going back is no double click",
         {{&A, Left, 5000, 10, 10, false}, {&A, Left, 4900, 10, 10, false}}},
    };
    for (const TRow& Row : Rows) {
        TClickTracker Tracker;
        for (std::size_t I = 0; I < Row.Presses.size(); ++I) {
            const TPress& P = Row.Presses[I];
            EXPECT_EQ(Tracker.Press(P.Target, P.Button, P.Time, P.X, P.Y, 4), P.Double) << Row.Name << ", press " << I;
        }
    }
    TClickTracker Tracker;
    Tracker.Press(&A, Left, 1000, 10, 10, 4);
    // Without this, a press 100 ms later on the same spot would be a double click. Targets are
    // told apart by address, so a new window at a freed address could otherwise pair with the old
    // one's press.
    Tracker.Forget(&A);  // the window went away between the presses
    EXPECT_FALSE(Tracker.Press(&A, Left, 1100, 10, 10, 4));
}

// The distance is 4 times the scale, with 0 treated as 1 and the result capped at 64. The cap has
// to come before the conversion to int, which is undefined for a value like 1e300.
TEST(WaylandPointer, DoubleClickDistanceGrowsWithTheScale) {
    EXPECT_EQ(DoubleClickDistance(1), 4);
    EXPECT_EQ(DoubleClickDistance(2), 8);
    EXPECT_EQ(DoubleClickDistance(1.5), 6);
    EXPECT_EQ(DoubleClickDistance(0), 4);
    EXPECT_EQ(DoubleClickDistance(1e300), 64);
}

TEST(WaylandPointer, WheelIs120PerNotchUpPositiveFromTheFinestAxisEvent) {
    // One wheel is used throughout, so the order of the steps matters: Frame gives the delta for
    // the axis events since the last Frame and clears them, keeping just the fraction of
    // continuous scrolling.
    TWheel Wheel;
    // Version 8: value120 (a high-resolution wheel's half notch stays a half).
    Wheel.Value(10);
    Wheel.Discrete(1);
    Wheel.Value120(60);
    // The value120 event wins over the discrete step beside it, which would have given -120.
    // Wayland counts scrolling down as positive, hence the change of sign.
    EXPECT_EQ(Wheel.Frame(), -60);
    // Versions 5 to 7: discrete steps, the value beside them ignored.
    Wheel.Value(-15);
    Wheel.Discrete(-1);
    EXPECT_EQ(Wheel.Frame(), 120);
    Wheel.Discrete(2);
    EXPECT_EQ(Wheel.Frame(), -240);
    // Continuous only (a touchpad): 10 per notch, the fraction carried to the next frame.
    Wheel.Value(-10);
    EXPECT_EQ(Wheel.Frame(), 120);
    // At 10 per notch of 120, 0.05 is 0.6 of a unit: the first frame gives 0 and carries 0.6, the
    // second reaches 1.2 and gives -1.
    Wheel.Value(0.05);
    EXPECT_EQ(Wheel.Frame(), 0);
    Wheel.Value(0.05);
    EXPECT_EQ(Wheel.Frame(), -1);
    Wheel.Value(0.05);
    Wheel.Stop();  // the gesture ended: no carry
    EXPECT_EQ(Wheel.Frame(), 0);
    // A frame with no vertical scrolling.
    EXPECT_EQ(Wheel.Frame(), 0);
    // A value too large for an int is dropped, not clamped to the largest delta.
    Wheel.Value(1e300);
    EXPECT_EQ(Wheel.Frame(), 0);
}

TEST(WaylandPointer, FramePressesMoveResizeAndButtonsActOnReleaseOverThemselves) {
    // Moving, resizing, the window menu and the caption's double click act on the press. The
    // frame's buttons act on the release, and only over the part that was pressed, so sliding off
    // a button cancels it.
    struct TRow {
        const char* Name;
        TFramePart PressOn;
        TNativeMouseButton Button;
        bool Double;
        TFrameCommand OnPress;
        TFramePart ReleaseOn;
        TFrameCommand OnRelease;
    } Rows[] = {
        {"caption drags", TFramePart::Caption, Left, false, TFrameCommand::Move, TFramePart::Caption, TFrameCommand::None},
        {"caption double click", TFramePart::Caption, Left, true, TFrameCommand::ToggleMaximize, TFramePart::Caption,
         TFrameCommand::None},
        {"right edge", TFramePart::ResizeRight, Left, false, TFrameCommand::Resize, TFramePart::ResizeRight,
         TFrameCommand::None},
        {"close", TFramePart::CloseButton, Left, false, TFrameCommand::None, TFramePart::CloseButton,
         TFrameCommand::Close},
        {"close, let go elsewhere", TFramePart::CloseButton, Left, false, TFrameCommand::None, TFramePart::Caption,
         TFrameCommand::None},
        {"minimise", TFramePart::MinimizeButton, Left, false, TFrameCommand::None, TFramePart::MinimizeButton,
         TFrameCommand::Minimize},
        {"maximise", TFramePart::MaximizeButton, Left, false, TFrameCommand::None, TFramePart::MaximizeButton,
         TFrameCommand::ToggleMaximize},
        {"pressed on maximise, let go on close", TFramePart::MaximizeButton, Left, false, TFrameCommand::None,
         TFramePart::CloseButton, TFrameCommand::None},
        {"right button on the caption", TFramePart::Caption, Right, false, TFrameCommand::WindowMenu,
         TFramePart::Caption, TFrameCommand::None},
        {"right button on close does nothing", TFramePart::CloseButton, Right, false, TFrameCommand::None,
         TFramePart::CloseButton, TFrameCommand::None},
        {"middle button on the caption", TFramePart::Caption, Middle, false, TFrameCommand::None, TFramePart::Caption,
         TFrameCommand::None},
    };
    for (const TRow& Row : Rows) {
        TFramePointer Frame;
        EXPECT_EQ(Frame.Press(Row.PressOn, Row.Button, Row.Double), Row.OnPress) << Row.Name;
        EXPECT_EQ(Frame.Release(Row.ReleaseOn, Row.Button), Row.OnRelease) << Row.Name;
        // Client also stands for nothing pressed. A release has to clear the pressed part even
        // when it lands elsewhere and gives no command.
        EXPECT_EQ(Frame.Pressed(), TFramePart::Client) << Row.Name;
    }
    // The button shows pressed while held, hot follows the pointer, leaving clears hot only.
    TFramePointer Frame;
    Frame.Press(TFramePart::CloseButton, Left, false);
    EXPECT_EQ(Frame.Pressed(), TFramePart::CloseButton);
    Frame.Motion(TFramePart::Caption);
    EXPECT_EQ(Frame.Hot(), TFramePart::Caption);
    Frame.Leave();
    EXPECT_EQ(Frame.Hot(), TFramePart::Client);
    EXPECT_EQ(Frame.Pressed(), TFramePart::CloseButton);
    // Closes although no Motion came after Leave: the pressed part outlived the leaving, and the
    // release is compared with that and not with the hot part.
    EXPECT_EQ(Frame.Release(TFramePart::CloseButton, Left), TFrameCommand::Close);
}

TEST(WaylandPointer, EdgesMapToTheProtocolsResizeEdges) {
    // The edges are bits: top 1, bottom 2, left 4, right 8. A corner is the sum of its two, so top
    // left is 5 and bottom right 10. Parts that do not resize give 0.
    struct TRow {
        TFramePart Part;
        std::uint32_t Edge;
        std::string_view Cursor;
    } Rows[] = {
        {TFramePart::ResizeTop, 1, "top_side"},
        {TFramePart::ResizeBottom, 2, "bottom_side"},
        {TFramePart::ResizeLeft, 4, "left_side"},
        {TFramePart::ResizeTopLeft, 5, "top_left_corner"},
        {TFramePart::ResizeBottomLeft, 6, "bottom_left_corner"},
        {TFramePart::ResizeRight, 8, "right_side"},
        {TFramePart::ResizeTopRight, 9, "top_right_corner"},
        {TFramePart::ResizeBottomRight, 10, "bottom_right_corner"},
        {TFramePart::Caption, 0, "left_ptr"},
        {TFramePart::CloseButton, 0, "left_ptr"},
    };
    for (const TRow& Row : Rows) {
        EXPECT_EQ(ResizeEdge(Row.Part), Row.Edge) << Row.Cursor;
        // IBeam plays the client area's cursor here; a part of the frame has to show its own
        // cursor whatever the client asked for.
        EXPECT_EQ(CursorNames(Row.Part, TNativeCursor::IBeam).front(), Row.Cursor);
    }
}

TEST(WaylandPointer, CursorShapesHaveTheX11NamesFirst) {
    struct TRow {
        TNativeCursor Cursor;
        std::string_view Name;
    } Rows[] = {
        {TNativeCursor::Default, "left_ptr"}, {TNativeCursor::Arrow, "left_ptr"},  {TNativeCursor::IBeam, "xterm"},
        {TNativeCursor::Wait, "watch"},       {TNativeCursor::Cross, "crosshair"}, {TNativeCursor::HandPoint, "hand2"},
        {TNativeCursor::SizeAll, "fleur"},    {TNativeCursor::No, "not-allowed"},
    };
    for (const TRow& Row : Rows) {
        EXPECT_EQ(CursorNames(Row.Cursor).front(), Row.Name);
        EXPECT_EQ(CursorNames(TFramePart::Client, Row.Cursor).front(), Row.Name);  // the client area's own
    }
}

TEST(WaylandPointer, CursorSizeFromXcursorSizeTimesTheScaleRoundedUp) {
    struct TRow {
        const char* Env;
        double Scale;
        int Size, BufferScale;
    } Rows[] = {
        {nullptr, 1, 24, 1}, {"32", 1, 32, 1},  {"32", 2, 64, 2},    {"", 1.5, 48, 2},
        {"abc", 1, 24, 1},   {"4", 1, 24, 1},   {"99999", 3, 72, 3}, {"24x", 1, 24, 1},
    };
    // The scale is rounded up to a whole buffer scale and multiplied by the base size: 1.5 becomes
    // 2, and 24 * 2 is 48. A size out of range falls back to 24 and is not clamped, so 99999 at
    // scale 3 gives 72.
    for (const TRow& Row : Rows) {
        TCursorSize S = CursorSize(Row.Env, Row.Scale);
        EXPECT_EQ(S.Size, Row.Size) << (Row.Env ? Row.Env : "unset") << " at " << Row.Scale;
        EXPECT_EQ(S.Scale, Row.BufferScale) << (Row.Env ? Row.Env : "unset") << " at " << Row.Scale;
    }
}

}  // namespace
}  // namespace keel::wayland
