#include <keel/backend/KeySyms.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace keel {
namespace {

// The names assistive technology is told for keys that type nothing.
TEST(KeySyms, KeysThatTypeNothingHaveTheirNames) {
    struct Row {
        std::uint32_t Keysym;
        std::string_view Name;
    };
    const Row Rows[] = {
        {0xFF0D, "Return"}, {0xFF8D, "KP_Enter"}, {0xFFB7, "KP_7"},     {0xFF1B, "Escape"},
        {0xFFBE, "F1"},     {0xFFC9, "F12"},      {0xFFE9, "Alt_L"},    {0xFE03, "ISO_Level3_Shift"},
        {0xFFFF, "Delete"}, {0xFF09, "Tab"},      {0x0061, ""},         {0x0000, ""},
        {0xFFFE, ""},       {0x1000000, ""},
    };
    for (const Row& R : Rows) EXPECT_EQ(KeysymName(R.Keysym), R.Name) << std::hex << R.Keysym;
}

}  // namespace
}  // namespace keel
