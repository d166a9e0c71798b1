// The message box's dismissal rule, shared by the back ends that draw their own box: what
// closes it, what does not, and when the OK button's look changes.
#include <keel/backend/MessageBoxEvents.h>

#include <gtest/gtest.h>

#include <functional>

namespace keel {
namespace {

// OK covers x 10..19, y 10..19.
class TBox final : public TMessageBoxEvents {
public:
    // Counts every ButtonLookChanged call, so a test can also catch a repaint request made when
    // nothing changed.
    int LookChanges = 0;
    void NativePaint(INativeCanvas&, int, int, int, int) noexcept override {}

private:
    // The bounds are half-open: 18,18 hits the button, while x 30 or the point 5,5 misses it.
    bool OnOkButton(int X, int Y) const noexcept override { return X >= 10 && X < 20 && Y >= 10 && Y < 20; }
    void ButtonLookChanged() noexcept override { ++LookChanges; }
};

constexpr auto Left = TNativeMouseButton::Left;
constexpr auto Right = TNativeMouseButton::Right;

// The press and the release have separate points, so a row can start on OK and end off it, or the
// reverse.
void Click(TBox& Box, TNativeMouseButton Button, int DownX, int DownY, int UpX, int UpY) {
    Box.NativeMouseDown(Button, {}, DownX, DownY);
    Box.NativeMouseUp(Button, {}, UpX, UpY);
}

// Each row plays its events into a new box and checks only whether it ended up closed. A click
// needs both halves on OK with the left button; the double-click row shows that this event alone
// does not count as a click.
TEST(MessageBoxEvents, ClosesOnlyByOkTheKeysOrTheWindowsClose) {
    struct TRow {
        const char* Name;
        std::function<void(TBox&)> Events;
        bool Closed;
    };
    const TRow Rows[] = {
        {"click on OK", [](TBox& B) { Click(B, Left, 12, 12, 18, 18); }, true},
        {"pressed on OK, released off it", [](TBox& B) { Click(B, Left, 12, 12, 30, 12); }, false},
        {"pressed off OK, released on it", [](TBox& B) { Click(B, Left, 5, 5, 12, 12); }, false},
        {"right click on OK", [](TBox& B) { Click(B, Right, 12, 12, 12, 12); }, false},
        {"right release does not end a left press",
         [](TBox& B) {
             // The right release falls off OK while the left button is still down. If it ended the
             // press, the left release at 12,12 would find nothing to complete and the box would
             // stay open.
             B.NativeMouseDown(Left, {}, 12, 12);
             B.NativeMouseUp(Right, {}, 30, 30);
             B.NativeMouseUp(Left, {}, 12, 12);
         },
         true},
        {"Enter", [](TBox& B) { B.NativeKeyDown(13, {}); }, true},
        {"Escape", [](TBox& B) { B.NativeKeyDown(27, {}); }, true},
        {"Space", [](TBox& B) { B.NativeKeyDown(32, {}); }, true},
        {"another key, typed text", [](TBox& B) { B.NativeKeyDown('A', {}); B.NativeKeyPress("a"); }, false},
        {"the window's close", [](TBox& B) { B.NativeCloseRequested(); }, true},
        {"double click on OK", [](TBox& B) { B.NativeDoubleClick({}, 12, 12); }, false},
    };
    for (const TRow& Row : Rows) {
        TBox Box;
        Row.Events(Box);
        // The row name is printed on failure because all rows share this one check.
        EXPECT_EQ(Box.Closed(), Row.Closed) << Row.Name;
    }
}

TEST(MessageBoxEvents, OkLooksHotAndPressedAsThePointerSays) {
    TBox Box;
    Box.NativeMouseMove({}, 5, 5);
    EXPECT_FALSE(Box.Hot());
    // A move that stays off OK must not ask for a repaint.
    EXPECT_EQ(Box.LookChanges, 0);
    Box.NativeMouseMove({}, 12, 12);
    Box.NativeMouseMove({}, 13, 13);  // still over OK: no change
    EXPECT_TRUE(Box.Hot());
    EXPECT_EQ(Box.LookChanges, 1);
    Box.NativeMouseDown(Left, {}, 13, 13);
    EXPECT_TRUE(Box.Pressed());
    // The release lands off OK, so it ends the pressed look without closing the box.
    Box.NativeMouseUp(Left, {}, 30, 30);
    EXPECT_FALSE(Box.Pressed());
    EXPECT_FALSE(Box.Closed());
    // The hover gave one change; the press and the release together add two. A release that
    // reported its effects twice would give four.
    EXPECT_EQ(Box.LookChanges, 3);
}

}  // namespace
}  // namespace keel
