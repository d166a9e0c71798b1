// The message box content that the X11 and Wayland back ends both lay out: wrapping, and the
// box's size and button from the designed pixels.
#include <keel/backend/MessageBoxText.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keel {
namespace {

// Covers both sources of line breaks: those already in the text and those forced by the width. The
// limit is inclusive, as "one two" measures 7 and fits in 7. A "\r\n" pair counts as one break,
// and empty text still gives one empty line, so a caller has at least one line to lay out.
TEST(MessageBoxText, WrapsAtSpacesKeepsNewlinesAndCutsLongWords) {
    struct TRow {
        const char* Name;
        std::string Text;
        // The limit in the units of Measure, here bytes. With width 3, two two-byte characters
        // would need 4, so each gets its own line; with width 1 a three-byte character is still
        // placed whole, since wrapping could not advance otherwise.
        int Width;
        std::vector<std::string> Lines;
    };
    const TRow Rows[] = {
        {"fits", "short text", 20, {"short text"}},
        {"fits exactly", "one two", 7, {"one two"}},
        {"breaks at a space", "one two three", 8, {"one two", "three"}},
        {"newlines always break", "a\nb\r\n\nc", 8, {"a", "b", "", "c"}},
        {"empty line kept", "a\n\nb", 20, {"a", "", "b"}},
        {"a long word is cut", "abcdefghijklmnopq", 8, {"abcdefgh", "ijklmnop", "q"}},
        {"a long word is cut, narrower", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"cut at character boundaries", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 8,
         {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
        {"multi-byte characters stay whole", "\xC3\xA9\xC3\xA9\xC3\xA9", 3, {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"}},
        {"at least one character a line", "\xE2\x82\xAC\xE2\x82\xAC", 1, {"\xE2\x82\xAC", "\xE2\x82\xAC"}},
        {"empty", "", 10, {""}},
    };
    // Each byte is one unit wide (a two-byte character is 2).
    auto Measure = [](std::string_view Line) { return static_cast<int>(Line.size()); };
    // Comparing whole vectors checks the number of lines and their order as well as their text.
    for (const TRow& Row : Rows) EXPECT_EQ(WrapText(Row.Text, Row.Width, Measure), Row.Lines) << Row.Name;
}

// Sizes are designed in pixels and scaled through Px, while text is measured in real pixels. In
// the wrapped row 600 px of text exceeds 420, so it splits into 300 and 290; the width is 300 + 2
// * 14 = 328, and the button starts at (328 - 80) / 2 = 124.
TEST(MessageBoxText, LaysOutTheBoxFromDesignedPixels) {
    struct TRow {
        const char* Name;
        std::string Text;
        // A LineHeight of 0 means no font height is known, and the designed 15 is used, scaled
        // like the rest: 30 at scale 2.
        int Scale, CharWidth, LineHeight;
        // ButtonTop is the top margin, the lines and one more margin: 14 + 2 * 15 + 14 = 58 for
        // the wrapped row.
        int Lines, Width, Height, ButtonLeft, ButtonTop;
    };
    const TRow Rows[] = {
        // 14 + 15 + 14 + 26 + 14 high; at least 220 wide, the button centred.
        {"short text, no font", "Done.", 1, 6, 0, 1, 220, 83, 70, 43},
        {"the font's line height", "Done.", 1, 6, 17, 1, 220, 85, 70, 45},
        {"twice the pixels", "Done.", 2, 12, 0, 1, 440, 166, 140, 86},
        // 60 characters of 10 px: wrapped at 420, as wide as its widest line and the margins.
        {"wrapped", std::string(30, 'a') + " " + std::string(29, 'b'), 1, 10, 0, 2, 328, 98, 124, 58},
    };
    for (const TRow& Row : Rows) {
        auto Px = [&](int Designed) { return Designed * Row.Scale; };
        // CharWidth is already in real pixels, so it is not passed through Px; the row at scale 2
        // doubles it itself.
        auto Measure = [&](std::string_view Line) { return static_cast<int>(Line.size()) * Row.CharWidth; };
        TMessageBoxText L = LayOutMessageBoxText(Row.Text, Px, Measure, Row.LineHeight);
        EXPECT_EQ(static_cast<int>(L.Lines.size()), Row.Lines) << Row.Name;
        EXPECT_EQ(L.Width, Row.Width) << Row.Name;
        EXPECT_EQ(L.Height, Row.Height) << Row.Name;
        EXPECT_EQ(L.ButtonLeft, Row.ButtonLeft) << Row.Name;
        EXPECT_EQ(L.ButtonTop, Row.ButtonTop) << Row.Name;
        EXPECT_EQ(L.Margin, 14 * Row.Scale) << Row.Name;
        EXPECT_EQ(L.ButtonWidth, 80 * Row.Scale) << Row.Name;
        EXPECT_EQ(L.ButtonHeight, 26 * Row.Scale) << Row.Name;
    }
    // The font size goes through the same scaling: 12 designed pixels become 24.
    EXPECT_EQ(MessageBoxFont([](int Designed) { return Designed * 2; }).PixelHeight, 24);
}

}  // namespace
}  // namespace keel
