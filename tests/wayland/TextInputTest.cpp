/*
 * Checks how CutSurrounding cuts a text to a byte limit around the caret, from a table of rows
 * that each hold a text, its offsets and the cut, cursor and anchor expected back.
 */
#include <keel/wayland/TextInput.h>

#include <gtest/gtest.h>

#include <string>

namespace keel::wayland {
namespace {

TEST(TextInput, TheTextAroundTheCaretFitsTheProtocolAtCharacterBoundaries) {
    const std::string Long = std::string(10, 'a') + "é" + std::string(10, 'b');  // 22 bytes, é at 10
    struct {
        const char* Name;
        std::string Text;
        std::size_t Cursor, Anchor, Limit;
        std::string Expected;
        // Both count bytes from the start of the cut, not of Text: the second row keeps bytes 7 to
        // 14 of Long, so cursor 11 comes back as 11 - 7 = 4.
        std::uint32_t ExpectedCursor, ExpectedAnchor;
    } const Rows[] = {
        {"short text as it is", "ab€", 2, 5, 100, "ab€", 2, 5},
        {"around the cursor", Long, 11, 11, 8, "aaaé" "bbb", 4, 4},
        {"a cut never splits a character: at its start", Long, 14, 14, 7, "bbbbbb", 2, 2},
        {"nor at its end", Long, 9, 9, 4, "aaa", 2, 2},
        {"at the start", Long, 0, 0, 6, "aaaaaa", 0, 0},
        {"at the end: the limit filled before it", Long, 22, 22, 6, "bbbbbb", 6, 6},
        {"an anchor outside the cut at its nearer end", Long, 21, 0, 6, "bbbbbb", 5, 0},
        {"offsets past the text at its end", "abc", 9, 7, 100, "abc", 3, 3},
    };
    for (const auto& R : Rows) {
        TSurrounding S = CutSurrounding(R.Text, R.Cursor, R.Anchor, R.Limit);
        EXPECT_EQ(S.Text, R.Expected) << R.Name;
        EXPECT_EQ(S.Cursor, R.ExpectedCursor) << R.Name;
        EXPECT_EQ(S.Anchor, R.ExpectedAnchor) << R.Name;
        EXPECT_LE(S.Text.size(), R.Limit) << R.Name;
    }
}

}  // namespace
}  // namespace keel::wayland
