// The X11 back end's pure helpers: no display needed.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <keel/x11/X11Internal.h>

namespace keel::x11 {
namespace {

TEST(X11Helpers, XftDpiComesFromTheResourceString) {
    struct TRow {
        const char* Name;
        std::string_view Resources;
        int Dpi;
    } Rows[] = {
        {"absent", "Xft.antialias:\t1\n", 96},
        {"empty", "", 96},
        {"plain", "Xft.dpi:\t144\n", 144},
        {"among others, no final newline", "Xft.hinting:\t1\nXft.dpi: 120", 120},
        {"fractional rounds", "Xft.dpi:\t96.6\n", 97},
        {"spaces before the colon", "Xft.dpi  :  192\n", 192},
        {"not a number", "Xft.dpi:\tlarge\n", 96},
        {"trailing junk", "Xft.dpi:\t144dpi\n", 96},
        {"absurdly small", "Xft.dpi:\t1\n", 96},
        {"absurdly large", "Xft.dpi:\t100000\n", 96},
        {"a longer key is another resource", "Xft.dpiScale:\t2\n", 96},
        {"carriage return tolerated", "Xft.dpi:\t144\r\n", 144},
    };
    for (const TRow& Row : Rows) EXPECT_EQ(ParseXftDpi(Row.Resources), Row.Dpi) << Row.Name;
}

TEST(X11Helpers, KeySymsMapToVirtualKeys) {
    struct TRow {
        const char* Name;
        unsigned long Sym;
        std::uint16_t Key;
    } Rows[] = {
        {"lower-case letter", XK_a, 'A'},        {"upper-case letter", XK_Q, 'Q'},
        {"last letter", XK_z, 'Z'},              {"digit", XK_7, '7'},
        {"Return", XK_Return, 13},               {"keypad Enter", XK_KP_Enter, 13},
        {"Escape", XK_Escape, 27},               {"BackSpace", XK_BackSpace, 8},
        {"Tab", XK_Tab, 9},                      {"Shift+Tab", XK_ISO_Left_Tab, 9},
        {"Left", XK_Left, 37},                   {"Up", XK_Up, 38},
        {"Right", XK_Right, 39},                 {"Down", XK_Down, 40},
        {"F1", XK_F1, 112},                      {"F12", XK_F12, 123},
        {"left Shift", XK_Shift_L, 16},          {"right Control", XK_Control_R, 17},
        {"left Alt", XK_Alt_L, 18},              {"space", XK_space, 32},
        {"Delete", XK_Delete, 46},               {"Home", XK_Home, 36},
        {"keypad 5", XK_KP_5, 0x65},             {"keypad plus", XK_KP_Add, 107},
        {"semicolon", XK_semicolon, 0xBA},       {"minus", XK_minus, 0xBD},
        {"AltGr", XK_ISO_Level3_Shift, 18},      {"right Meta", XK_Meta_R, 18},
        {"keypad 5 without Num Lock", XK_KP_Begin, 12}, {"keypad Delete", XK_KP_Delete, 46},
        {"Page Down", XK_Next, 34},              {"F24", XK_F24, 135},
        {"left Super", XK_Super_L, 91},          {"Menu", XK_Menu, 93},
        {"Num Lock", XK_Num_Lock, 144},          {"Scroll Lock", XK_Scroll_Lock, 145},
        {"key left of Z", XK_less, 0xE2},        {"apostrophe", XK_apostrophe, 0xDE},
        {"Latin-1 letter", XK_adiaeresis, 0},    {"beyond 32 bits", 0x100000061UL, 0},
        {"unknown symbol", XK_Hangul, 0},        {"no symbol", NoSymbol, 0},
    };
    for (const TRow& Row : Rows) EXPECT_EQ(VirtualKeyFromKeySym(Row.Sym), Row.Key) << Row.Name;
}

TEST(X11Helpers, KeySymsTypeUtf8Text) {
    struct TRow {
        const char* Name;
        unsigned long Sym;
        std::string_view Text;
    } Rows[] = {
        {"ASCII letter", XK_a, "a"},
        {"Latin-1 letter", XK_eacute, "\xC3\xA9"},
        {"Unicode key symbol", 0x01000416UL, "\xD0\x96"},
        {"outside the BMP", 0x0101F600UL, "\xF0\x9F\x98\x80"},
        {"surrogate is not a character", 0x0100D800UL, ""},
        {"keypad digit", XK_KP_3, "3"},
        {"euro sign", XK_EuroSign, "\xE2\x82\xAC"},
        {"function key types nothing", XK_F5, ""},
        {"arrow types nothing", XK_Left, ""},
    };
    for (const TRow& Row : Rows) EXPECT_EQ(KeySymToUtf8(Row.Sym), Row.Text) << Row.Name;
}

TEST(X11Helpers, StartupRemoveMessageQuotesWhenNeeded) {
    struct TRow {
        const char* Name;
        std::string_view Id;
        std::string_view Message;
    } Rows[] = {
        {"plain id", "launcher-1234_TIME5678", "remove: ID=launcher-1234_TIME5678"},
        {"blank", "a b", "remove: ID=\"a b\""},
        {"quote and backslash", "a\"b\\c", "remove: ID=\"a\\\"b\\\\c\""},
        {"empty", "", "remove: ID=\"\""},
    };
    for (const TRow& Row : Rows) EXPECT_EQ(StartupRemoveMessage(Row.Id), Row.Message) << Row.Name;
}

TEST(X11Helpers, IconDataIsSizeThenPixelsPerImage) {
    TArgbImage Small{2, 1, {0xFF102030u, 0x80FFFFFFu}};
    TArgbImage Broken{3, 3, {0xFF000000u}};  // pixel count does not match its size
    TArgbImage Tiny{1, 1, {0xFFABCDEFu}};
    TArgbImage Icons[] = {Small, Broken, Tiny};
    std::vector<long> Expected = {2, 1, 0xFF102030L, 0x80FFFFFFL, 1, 1, 0xFFABCDEFL};
    EXPECT_EQ(NetWmIconData(Icons), Expected);
    EXPECT_EQ(NetWmIconItemCount(Icons), Expected.size()) << "the count skips what the data skips";
    EXPECT_TRUE(NetWmIconData({}).empty());
    EXPECT_EQ(NetWmIconItemCount({}), 0u);
}

TEST(X11Helpers, PropertyFitsOneRequestWithItsHeader) {
    struct TRow {
        std::size_t Items, MaxUnits;
        bool Fits;
    } Rows[] = {
        {0, 7, true},         {1, 7, false},  // 6 units of header and the big-request length
        {65529, 65536, true}, {65530, 65536, false},
        {70000, 4194303, true}, {4194303, 4194303, false}, {~std::size_t{0}, 4194303, false},
    };
    for (const TRow& Row : Rows)
        EXPECT_EQ(FitsOneRequest(Row.Items, Row.MaxUnits), Row.Fits) << Row.Items << " items, " << Row.MaxUnits;
}

TEST(X11Helpers, IconDataInPiecesJoinsToTheWholeAndKeepsToTheLimit) {
    TArgbImage Small{2, 1, {0xFF102030u, 0x80FFFFFFu}};
    TArgbImage Broken{3, 3, {0xFF000000u}};
    TArgbImage Square{3, 3, {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 0xFFFFFFFFu}};
    TArgbImage Icons[] = {Small, Broken, Square};
    std::vector<long> Whole = NetWmIconData(Icons);
    ASSERT_EQ(Whole.size(), 4u + 11u);
    struct TRow {
        const char* Name;
        std::size_t Limit;
        std::vector<std::size_t> Pieces;
    } Rows[] = {
        {"a limit of zero still moves one item at a time", 0, std::vector<std::size_t>(15, 1)},
        {"pieces split headers and pixels alike", 4, {4, 4, 4, 3}},
        {"pieces cross image boundaries", 5, {5, 5, 5}},
        {"limit of exactly the whole", 15, {15}},
        {"limit beyond the whole", 1000, {15}},
    };
    for (const TRow& Row : Rows) {
        std::vector<long> Joined;
        std::vector<std::size_t> Pieces;
        ForEachNetWmIconChunk(Icons, Row.Limit, [&](std::span<const long> Piece) {
            Pieces.push_back(Piece.size());
            Joined.insert(Joined.end(), Piece.begin(), Piece.end());
        });
        EXPECT_EQ(Joined, Whole) << Row.Name;
        EXPECT_EQ(Pieces, Row.Pieces) << Row.Name;
    }
    int Calls = 0;
    ForEachNetWmIconChunk({}, 8, [&](std::span<const long>) { ++Calls; });
    EXPECT_EQ(Calls, 0) << "no images: nothing to send";
}

TEST(X11Helpers, MotifHintsFollowBorderAndIcons) {
    // Bits: functions resize 2, move 4, minimise 8, maximise 16, close 32; decorations
    // border 2, resize handles 4, title 8, menu 16, minimise 32, maximise 64.
    struct TRow {
        const char* Name;
        TNativeBorder Border;
        bool SystemMenu, Minimize, Maximize;
        long Functions, Decorations;
    } Rows[] = {
        {"sizeable with every box", TNativeBorder::Sizeable, true, true, true, 2 | 4 | 8 | 16 | 32,
         2 | 4 | 8 | 16 | 32 | 64},
        {"single: no resizing, no maximising", TNativeBorder::Single, true, true, true, 4 | 8 | 32, 2 | 8 | 16 | 32},
        {"dialog: close only", TNativeBorder::Dialog, true, true, true, 4 | 32, 2 | 8 | 16},
        {"no border: no decorations", BorderNone, true, true, true, 4 | 8 | 32, 0},
        {"no system menu: no boxes at all", TNativeBorder::Sizeable, false, true, true, 2 | 4, 2 | 4 | 8},
        {"sizeable without maximise box", TNativeBorder::Sizeable, true, true, false, 2 | 4 | 8 | 32,
         2 | 4 | 8 | 16 | 32},
        {"tool window", TNativeBorder::ToolWindow, true, true, true, 4 | 32, 2 | 8 | 16},
    };
    for (const TRow& Row : Rows) {
        TMotifHints Hints = MotifHintsFor(Row.Border, Row.SystemMenu, Row.Minimize, Row.Maximize);
        EXPECT_EQ(Hints.Flags, 3) << Row.Name;
        EXPECT_EQ(Hints.Functions, Row.Functions) << Row.Name;
        EXPECT_EQ(Hints.Decorations, Row.Decorations) << Row.Name;
    }
}

}  // namespace
}  // namespace keel::x11
