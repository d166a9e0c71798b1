#include <keel/backend/KeySyms.h>

#include <algorithm>
#include <iterator>

namespace keel {

namespace {

struct TKeyRow {
    std::uint32_t Keysym;
    std::uint16_t Key;
};

// The symbols outside the letter, digit, keypad-digit and function-key runs, by value.
constexpr TKeyRow KeyTable[] = {
    {0x0020, 32},   // space
    {0x0027, 0xDE}, // apostrophe
    {0x002C, 0xBC}, // comma
    {0x002D, 0xBD}, // minus
    {0x002E, 0xBE}, // period
    {0x002F, 0xBF}, // slash
    {0x003B, 0xBA}, // semicolon
    {0x003C, 0xE2}, // less (the key between left Shift and Z)
    {0x003D, 0xBB}, // equal
    {0x005B, 0xDB}, // bracketleft
    {0x005C, 0xDC}, // backslash
    {0x005D, 0xDD}, // bracketright
    {0x0060, 0xC0}, // grave
    {0xFE03, 18},   // ISO_Level3_Shift (AltGr)
    {0xFE20, 9},    // ISO_Left_Tab (Shift+Tab)
    {0xFF08, 8},    // BackSpace
    {0xFF09, 9},    // Tab
    {0xFF0B, 12},   // Clear
    {0xFF0D, 13},   // Return
    {0xFF13, 19},   // Pause
    {0xFF14, 145},  // Scroll_Lock
    {0xFF1B, 27},   // Escape
    {0xFF50, 36},   // Home
    {0xFF51, 37},   // Left
    {0xFF52, 38},   // Up
    {0xFF53, 39},   // Right
    {0xFF54, 40},   // Down
    {0xFF55, 33},   // Prior (Page Up)
    {0xFF56, 34},   // Next (Page Down)
    {0xFF57, 35},   // End
    {0xFF60, 41},   // Select
    {0xFF61, 44},   // Print
    {0xFF62, 43},   // Execute
    {0xFF63, 45},   // Insert
    {0xFF67, 93},   // Menu
    {0xFF6A, 47},   // Help
    {0xFF7F, 144},  // Num_Lock
    {0xFF80, 32},   // KP_Space
    {0xFF8D, 13},   // KP_Enter
    {0xFF95, 36},   // KP_Home
    {0xFF96, 37},   // KP_Left
    {0xFF97, 38},   // KP_Up
    {0xFF98, 39},   // KP_Right
    {0xFF99, 40},   // KP_Down
    {0xFF9A, 33},   // KP_Prior
    {0xFF9B, 34},   // KP_Next
    {0xFF9C, 35},   // KP_End
    {0xFF9D, 12},   // KP_Begin (keypad 5 without Num Lock)
    {0xFF9E, 45},   // KP_Insert
    {0xFF9F, 46},   // KP_Delete
    {0xFFAA, 106},  // KP_Multiply
    {0xFFAB, 107},  // KP_Add
    {0xFFAC, 108},  // KP_Separator
    {0xFFAD, 109},  // KP_Subtract
    {0xFFAE, 110},  // KP_Decimal
    {0xFFAF, 111},  // KP_Divide
    {0xFFE1, 16},   // Shift_L
    {0xFFE2, 16},   // Shift_R
    {0xFFE3, 17},   // Control_L
    {0xFFE4, 17},   // Control_R
    {0xFFE5, 20},   // Caps_Lock
    {0xFFE7, 18},   // Meta_L
    {0xFFE8, 18},   // Meta_R
    {0xFFE9, 18},   // Alt_L
    {0xFFEA, 18},   // Alt_R
    {0xFFEB, 91},   // Super_L
    {0xFFEC, 92},   // Super_R
    {0xFFFF, 46},   // Delete
};

}  // namespace

std::uint16_t VirtualKeyFromKeysym(std::uint32_t Keysym) noexcept {
    if (Keysym >= 0x61 && Keysym <= 0x7A) return static_cast<std::uint16_t>(Keysym - 0x20);  // a..z
    if (Keysym >= 0x41 && Keysym <= 0x5A) return static_cast<std::uint16_t>(Keysym);         // A..Z
    if (Keysym >= 0x30 && Keysym <= 0x39) return static_cast<std::uint16_t>(Keysym);         // 0..9
    if (Keysym >= 0xFFB0 && Keysym <= 0xFFB9) return static_cast<std::uint16_t>(0x60 + (Keysym - 0xFFB0));  // KP_0..
    if (Keysym >= 0xFFBE && Keysym <= 0xFFD5) return static_cast<std::uint16_t>(112 + (Keysym - 0xFFBE));   // F1..F24
    for (const TKeyRow& Row : KeyTable)
        if (Row.Keysym == Keysym) return Row.Key;
    return 0;
}

bool IsKeypadKeysym(std::uint32_t Keysym) noexcept { return Keysym >= 0xFF80 && Keysym <= 0xFFBD; }

std::string_view KeysymName(std::uint32_t Keysym) noexcept {
    struct TName {
        std::uint32_t Keysym;
        std::string_view Name;
    };
    // Sorted by symbol, for the search below.
    static constexpr TName Names[] = {
        {0xFE03, "ISO_Level3_Shift"}, {0xFF08, "BackSpace"}, {0xFF09, "Tab"}, {0xFF0D, "Return"},
        {0xFF13, "Pause"}, {0xFF14, "Scroll_Lock"}, {0xFF15, "Sys_Req"}, {0xFF1B, "Escape"},
        {0xFF50, "Home"}, {0xFF51, "Left"}, {0xFF52, "Up"}, {0xFF53, "Right"}, {0xFF54, "Down"},
        {0xFF55, "Prior"}, {0xFF56, "Next"}, {0xFF57, "End"}, {0xFF61, "Print"}, {0xFF63, "Insert"},
        {0xFF67, "Menu"}, {0xFF7F, "Num_Lock"}, {0xFF8D, "KP_Enter"}, {0xFF95, "KP_Home"},
        {0xFF96, "KP_Left"}, {0xFF97, "KP_Up"}, {0xFF98, "KP_Right"}, {0xFF99, "KP_Down"},
        {0xFF9A, "KP_Prior"}, {0xFF9B, "KP_Next"}, {0xFF9C, "KP_End"}, {0xFF9D, "KP_Begin"},
        {0xFF9E, "KP_Insert"}, {0xFF9F, "KP_Delete"}, {0xFFAA, "KP_Multiply"}, {0xFFAB, "KP_Add"},
        {0xFFAC, "KP_Separator"}, {0xFFAD, "KP_Subtract"}, {0xFFAE, "KP_Decimal"}, {0xFFAF, "KP_Divide"},
        {0xFFB0, "KP_0"}, {0xFFB1, "KP_1"}, {0xFFB2, "KP_2"}, {0xFFB3, "KP_3"}, {0xFFB4, "KP_4"},
        {0xFFB5, "KP_5"}, {0xFFB6, "KP_6"}, {0xFFB7, "KP_7"}, {0xFFB8, "KP_8"}, {0xFFB9, "KP_9"},
        {0xFFBE, "F1"}, {0xFFBF, "F2"}, {0xFFC0, "F3"}, {0xFFC1, "F4"}, {0xFFC2, "F5"}, {0xFFC3, "F6"},
        {0xFFC4, "F7"}, {0xFFC5, "F8"}, {0xFFC6, "F9"}, {0xFFC7, "F10"}, {0xFFC8, "F11"}, {0xFFC9, "F12"},
        {0xFFE1, "Shift_L"}, {0xFFE2, "Shift_R"}, {0xFFE3, "Control_L"}, {0xFFE4, "Control_R"},
        {0xFFE5, "Caps_Lock"}, {0xFFE7, "Meta_L"}, {0xFFE8, "Meta_R"}, {0xFFE9, "Alt_L"}, {0xFFEA, "Alt_R"},
        {0xFFEB, "Super_L"}, {0xFFEC, "Super_R"}, {0xFFFF, "Delete"},
    };
    const TName* End = std::end(Names);
    const TName* It = std::lower_bound(std::begin(Names), End, Keysym,
                                       [](const TName& N, std::uint32_t S) { return N.Keysym < S; });
    return It != End && It->Keysym == Keysym ? It->Name : std::string_view();
}

}  // namespace keel
