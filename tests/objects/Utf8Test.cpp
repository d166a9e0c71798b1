#include <keel/objects/Utf8.h>

#include <gtest/gtest.h>

#include <string>

namespace keel {
namespace {

// Encoding and the strict decoding formats that demand valid text use; the lenient decoding is
// tested with the text it draws (tests/linux/TextTest.cpp).
TEST(Utf8, EncodesScalarValuesAndDecodesThemBack) {
    struct Row {
        char32_t Code;
        std::string Bytes;
    };
    const Row Rows[] = {
        {U'a', "a"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // Not scalar values: written as the replacement character.
        {0xD800, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"},
    };
    for (const Row& R : Rows) {
        std::string Out;
        AppendUtf8(Out, R.Code);
        EXPECT_EQ(Out, R.Bytes) << std::hex << static_cast<unsigned>(R.Code);
        std::size_t Pos = 0;
        char32_t Back = 0;
        EXPECT_TRUE(DecodeUtf8(Out, Pos, Back));
        EXPECT_EQ(Pos, Out.size());
    }
    for (const char* Bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\x80", "\xF5\x80\x80\x80"}) {
        std::string_view Text(Bad);
        std::size_t Pos = 0;
        char32_t Code = 0;
        EXPECT_FALSE(DecodeUtf8(Text, Pos, Code)) << "refused";
        EXPECT_GT(Pos, 0u) << "and passed over, so a reader goes on";
    }
}

}  // namespace
}  // namespace keel
