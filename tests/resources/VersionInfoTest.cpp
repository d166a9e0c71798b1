// The version-information block: build -> parse round trips, its byte layout, damaged
// blocks, and the readable source.
#include <gtest/gtest.h>

#include <functional>

#include "Helpers.h"
#include <keel/objects/Exceptions.h>
#include <keel/resources/VersionInfo.h>

namespace {

using namespace keel::test;

// Builds the smallest block content that still has every kind of part: fixed fields, one string
// table and one translation. The tests below change a copy of it, read fixed byte offsets from it
// or damage it, so adding a string or translation here would shift the block's size and can break
// the offsets they count back from its end.
keel::TVersionInfo ProgramLike() {
    keel::TVersionInfo Info;
    Info.Fixed.FileVersion = {1, 0, 0, 0};
    Info.Fixed.ProductVersion = {1, 0, 0, 0};
    // The table's key is the translation written as hex digits: language 0409, then code page
    // 04E4, which is 1252. The entry pushed next must name the same pair.
    Info.StringTables.push_back({"040904E4", {{"FileVersion", "1.0.0.0"}, {"ProductVersion", "1.0.0.0"}}});
    Info.Translations.push_back({0x0409, 1252});
    return Info;
}

TEST(VersionInfo, BuildThenParseGivesTheSameFields) {
    keel::TVersionInfo Bare;  // fixed part only
    keel::TVersionInfo Rich = ProgramLike();
    // 65535 is the largest value a 16-bit part can hold, and 300 does not fit one byte, so a part
    // that is narrowed or swapped comes back different.
    Rich.Fixed.FileVersion = {65535, 2, 300, 4};
    Rich.Fixed.FileFlags = 0x2B;
    Rich.Fixed.FileSubtype = 7;
    // Every byte differs, so exchanging the two 32-bit halves of the date, or losing one, breaks
    // the comparison.
    Rich.Fixed.FileDate = 0x0123456789ABCDEF;
    // An empty value must come back as an entry of its own, not vanish from the table.
    Rich.StringTables[0].Strings.push_back({"Empty", ""});
    Rich.StringTables[0].Strings.push_back({"Unicode", "Grüße, 日本, \xF0\x9F\x98\x80"});  // two-unit character last
    // Lengths chosen for padding: header and key take 6 + 4 = 10 bytes for "A" and need 2 more to
    // reach a 32-bit boundary, but 6 + 6 = 12 for "BB" and need none. With their terminators the
    // values take 8 and 10 bytes, so the end of an entry is tried both ways too.
    Rich.StringTables.push_back({"040704B0", {{"A", "odd"}, {"BB", "even"}}});
    Rich.Translations.push_back({0x0407, 1200});
    const struct {
        const char* Name;
        keel::TVersionInfo Info;
    } Cases[] = {{"fixed part only", Bare}, {"program-like", ProgramLike()}, {"several tables, odd lengths", Rich}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::vector<std::byte> Block = keel::BuildVersionInfo(Case.Info);
        EXPECT_EQ(Block.size() % 4, 0u);
        EXPECT_EQ(keel::ParseVersionInfo(Block), Case.Info);
    }
}

TEST(VersionInfo, BlockHasTheStandardLayout) {
    std::vector<std::byte> Block = keel::BuildVersionInfo(ProgramLike());
    // Two little-endian 16-bit fields read as one word: the total length is in the low half, the
    // fixed part's 52 bytes in the high half.
    EXPECT_EQ(ReadU32(Block, 0), Block.size() | (52u << 16));  // wLength, wValueLength
    // The mask is needed because the upper half already holds the key's first character.
    EXPECT_EQ(ReadU32(Block, 4) & 0xFFFF, 0u);                  // wType: binary
    std::string Key;
    // The key is UTF-16, 15 characters from offset 6; the low byte of each is enough for ASCII.
    for (std::size_t I = 6; I < 6 + 2 * 15; I += 2) Key.push_back(static_cast<char>(Block[I]));
    EXPECT_EQ(Key, "VS_VERSION_INFO");
    EXPECT_EQ(ReadU32(Block, 40), 0xFEEF04BDu);  // the fixed part, 32-bit aligned after the key
    EXPECT_EQ(ReadU32(Block, 44), 0x00010000u);
    EXPECT_EQ(ReadU32(Block, 48), 0x00010000u);  // file version 1.0 | 0.0
    // Offset 76 is 36 bytes into the fixed part. ProgramLike sets no type, so this also pins the
    // default.
    EXPECT_EQ(ReadU32(Block, 76), 1u);           // file type: application
    // The translation is the block's last word: language 0x0409, code page 1252.
    EXPECT_EQ(ReadU32(Block, Block.size() - 4), 0x04E40409u);
}

TEST(VersionInfo, DamagedBlocksNameTheOffset) {
    const std::size_t Size = keel::BuildVersionInfo(ProgramLike()).size();
    // 6 bytes of header, 24 of "Translation" with its terminator, 2 of padding and 4 of value make
    // 36. The value therefore starts at Var + 32, and its length field is at Var + 2.
    const std::size_t Var = Size - 36;  // the Translation block: header, key, padding, one word
    const struct {
        const char* Name;
        std::function<void(std::vector<std::byte>&)> Damage;
        std::string Message;
    } Cases[] = {
        {"empty", [](auto& B) { B.clear(); }, "at offset 0: block header needs 6 bytes, 0 left"},
        {"root key", [](auto& B) { B[6] = std::byte{'X'}; }, "at offset 6: root key is 'XS_VERSION_INFO', not VS_VERSION_INFO"},
        {"fixed part length", [](auto& B) { SetU16(B, 2, 10); }, "at offset 2: fixed information length is 10, not 52"},
        {"fixed part signature", [](auto& B) { SetU32(B, 40, 0); },
         "at offset 40: fixed information signature is 0x0, not 0xFEEF04BD"},
        {"length past the end", [Size](auto& B) { SetU16(B, 0, static_cast<unsigned>(Size + 100)); },
         "at offset 0: block length " + std::to_string(Size + 100) + " runs past the end of its parent at offset " +
             std::to_string(Size)},
        {"length too small", [](auto& B) { SetU16(B, 0, 4); }, "at offset 0: block length 4 is too small"},
        {"child longer than its parent", [](auto& B) { SetU16(B, 92, 0xFFF0); },
         "at offset 92: block length 65520 runs past the end of its parent at offset " + std::to_string(Size)},
        {"key without terminator",
         [](auto& B) {
             // The 15 characters fill offsets 6 to 35 and the terminator starts at 36, so this
             // length cuts off just the terminator.
             SetU16(B, 0, 36);  // the block ends inside its key
         },
         "at offset 6: block key is not terminated within the block"},
        {"translation not whole words", [Var](auto& B) { SetU16(B, Var + 2, 3); },
         "at offset " + std::to_string(Var + 2) + ": translation length 3 is not a multiple of 4"},
        {"translation past its block", [Var](auto& B) { SetU16(B, Var + 2, 8); },
         "at offset " + std::to_string(Var + 2) + ": translation of 8 bytes at offset " + std::to_string(Var + 32) +
             " runs past the end of its block"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // A new block for each case, so that one case's damage cannot reach the next.
        std::vector<std::byte> Block = keel::BuildVersionInfo(ProgramLike());
        Case.Damage(Block);
        try {
            keel::ParseVersionInfo(Block);
            ADD_FAILURE() << "accepted";
        } catch (const keel::EResourceError& E) {
            EXPECT_EQ(E.Message(), "Malformed version information " + Case.Message);
        }
    }
}

// The length stored at offset 0 still gives the full size, so no shorter prefix can agree with it;
// below 6 bytes not even the header is there. The loop stops before the full size, which is valid.
TEST(VersionInfo, EveryTruncationIsRejected) {
    const std::vector<std::byte> Block = keel::BuildVersionInfo(ProgramLike());
    for (std::size_t Size = 0; Size < Block.size(); ++Size) {
        SCOPED_TRACE(Size);
        EXPECT_THROW(keel::ParseVersionInfo(std::span<const std::byte>(Block.data(), Size)), keel::EResourceError);
    }
}

// The text mixes line endings, a comment, a blank line and stray spaces around a value. Spaces at
// the ends are dropped, the one inside "Form1 Suite" stays.
TEST(VersionSource, ReadsFixedFieldsStringsAndTranslation) {
    keel::TVersionInfo Info = keel::ReadVersionSource(
        "# comment\n\nFileVersion = 2.1\r\nLanguage = 0x0407\nCodePage = 1200\nFileFlags = 0x1\n"
        "  ProductName =  Form1 Suite  \nFileType = 2\n",
        "v.txt");
    EXPECT_EQ(Info.Fixed.FileVersion, (keel::TVersionNumber{2, 1, 0, 0}));
    EXPECT_EQ(Info.Fixed.ProductVersion, (keel::TVersionNumber{2, 1, 0, 0}));  // defaults to the file version
    EXPECT_EQ(Info.Fixed.FileFlags, 1u);
    EXPECT_EQ(Info.Fixed.FileType, 2u);
    // Fatal on failure, because the checks below index the first table.
    ASSERT_EQ(Info.StringTables.size(), 1u);
    // The key is derived from the two numbers in the source: 0x0407, and 1200, which is 04B0 in
    // hex.
    EXPECT_EQ(Info.StringTables[0].Key, "040704B0");
    // The string keeps the text as written, "2.1", while the fixed field is filled up to 2.1.0.0.
    // The keys that set numeric fields add no string, nor does the defaulted product version.
    EXPECT_EQ(Info.StringTables[0].Strings,
              (std::vector<std::pair<std::string, std::string>>{{"FileVersion", "2.1"}, {"ProductName", "Form1 Suite"}}));
    EXPECT_EQ(Info.Translations, (std::vector<keel::TVersionTranslation>{{0x0407, 1200}}));
}

// A fault tied to a line is reported as "v.txt(line)", one found for the source as a whole as
// "v.txt:" alone. The too-large ProductVersion row has no FileVersion either, yet expects the
// line's error: a bad line is reported ahead of a missing key.
TEST(VersionSource, BadLinesNameTheLine) {
    const struct {
        const char* Name;
        const char* Text;
        const char* Message;
    } Cases[] = {
        {"no equals sign", "FileVersion = 1\nCompanyName\n", "v.txt(2): expected 'Key = Value'"},
        {"not a version", "FileVersion = 1.x\n", "v.txt(1): FileVersion: '1.x' is not a version number (up to four numbers 0..65535 with dots)"},
        {"five parts", "FileVersion = 1.2.3.4.5\n", "v.txt(1): FileVersion: '1.2.3.4.5' is not a version number (up to four numbers 0..65535 with dots)"},
        {"part too large", "ProductVersion = 1.65536\n", "v.txt(1): ProductVersion: '1.65536' is not a version number (up to four numbers 0..65535 with dots)"},
        {"duplicate key", "FileVersion = 1\nFileVersion = 2\n", "v.txt(2): duplicate key FileVersion"},
        {"language too large", "FileVersion = 1\nLanguage = 0x10000\n",
         "v.txt(2): Language must be a number (decimal or 0x hex) up to 65535, not '0x10000'"},
        {"key with a space", "FileVersion = 1\nFile Version = 1\n", "v.txt(2): 'File Version' is not a key (letters, digits, '_')"},
        {"no file version", "ProductVersion = 1\n", "v.txt: FileVersion is missing"},
        {"value not UTF-8", "FileVersion = 1\nCompanyName = \xC3(\n",
         "v.txt: Version information: the value of CompanyName is not valid UTF-8"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        try {
            keel::ReadVersionSource(Case.Text, "v.txt");
            ADD_FAILURE() << "accepted";
        } catch (const keel::EResourceError& E) {
            EXPECT_EQ(E.Message(), Case.Message);
        }
    }
}

}  // namespace
