// The platform's one hexadecimal formatter: digits, padding and prefix.
#include <gtest/gtest.h>

#include <cstdint>

#include <keel/resources/Bytes.h>

namespace {

// Checks the formatter against a table of value, minimum width and prefix, including a width of
// 20, more than the 16 digits a 64-bit value can fill.
TEST(Hex, UpperCaseDigitsPaddedToTheWidthAfterThePrefix) {
    const struct {
        std::uint64_t Value;
        int Width;
        const char* Prefix;
        const char* Expected;
    } Rows[] = {
        {0, 1, "0x", "0x0"},
        {0xFEEF04BD, 1, "0x", "0xFEEF04BD"},
        {0x0A, 2, "0x", "0x0A"},
        {0x123, 2, "0x", "0x123"},  // a width is a minimum
        {0x040904E4, 8, "", "040904E4"},
        {0xF0F0F0, 8, "$", "$00F0F0F0"},
        {0x1F, 1, "\\u{", "\\u{1F"},
        {UINT64_MAX, 1, "0x", "0xFFFFFFFFFFFFFFFF"},
        {1, 20, "", "00000000000000000001"},
    };
    for (const auto& Row : Rows) EXPECT_EQ(keel::bytes::Hex(Row.Value, Row.Width, Row.Prefix), Row.Expected);
    // With both defaults left out the result has a "0x" prefix and four digits, so the default
    // width is at most 4.
    EXPECT_EQ(keel::bytes::Hex(0xBEEF), "0xBEEF") << "the defaults";
}

}  // namespace
