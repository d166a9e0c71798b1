// The section container as untrusted bytes, and this executable's own section found at run
// time (test.list, embedded by keel_embed_resources).
#include <gtest/gtest.h>

#include <functional>

#include "Helpers.h"
#include <keel/objects/Exceptions.h>
#include <keel/resources/Resources.h>
#include <keel/resources/VersionInfo.h>

namespace {

using namespace keel::test;

// Two entries: RCDATA A "abc" and ICON B "hello". Layout: header 0..16, entries 16..48,
// names "RCDATA" 48, "A" 55, "ICON" 57, "B" 62, data at 64 and 80, 96 bytes in all.
std::vector<std::byte> Sample() {
    // An entry is four 32-bit fields: type offset, name offset, data offset and size. They sit at
    // 16, 20, 24 and 28 for the first entry and at 32, 36, 40 and 44 for the second, the offsets
    // the damage table patches. Data starts on multiples of 16: "abc" fills 64 to 66 and is padded
    // to 80, "hello" fills 80 to 84 and is padded to 96.
    const keel::TResourceSource Sources[] = {{"RCDATA", "A", AsBytes("abc")}, {"ICON", "B", AsBytes("hello")}};
    return keel::WriteResourceSection(Sources);
}

// Takes the length from the span, so zero bytes in the data are kept and do not end the string.
std::string AsString(std::span<const std::byte> Data) {
    return std::string(reinterpret_cast<const char*>(Data.data()), Data.size());
}

// Writes and parses the sample, and ties down the layout that the damage offsets of the next tests
// count on.
TEST(ResourceSection, WrittenImageParsesBackInOrder) {
    std::vector<std::byte> Image = Sample();
    ASSERT_EQ(Image.size(), 96u);
    std::vector<keel::TResourceEntry> Entries = keel::ParseResourceSection(Image);
    ASSERT_EQ(Entries.size(), 2u);
    EXPECT_EQ(Entries[0].Type, "RCDATA");
    EXPECT_EQ(Entries[0].Name, "A");
    EXPECT_EQ(AsString(Entries[0].Data), "abc");
    EXPECT_EQ(Entries[1].Type, "ICON");
    EXPECT_EQ(Entries[1].Name, "B");
    EXPECT_EQ(AsString(Entries[1].Data), "hello");
    // The pointer difference shows that an entry's Data is a view into the parsed image and not a
    // copy. The image therefore has to outlive the entries.
    EXPECT_EQ(Entries[1].Data.data() - Image.data(), 80);
}

// One way to break the sample. Damage edits a fresh copy in place, and Message is the text
// expected after "Malformed resource section ".
struct TSectionCase {
    const char* Name;
    std::function<void(std::vector<std::byte>&)> Damage;
    const char* Message;
};

// Two cases aim at 32-bit overflow. With a count of 0xFFFFFFFF, 16 + count * 16 wraps to 0, and
// with a size of 0xFFFFFFF0, 80 + size wraps to 64, so either would seem to fit in 96 bytes if the
// sums were kept in 32 bits. The empty name points at 54, the zero byte that ends "RCDATA". The
// duplicate case points the second entry at the strings of the first, at 48 and 55.
TEST(ResourceSection, MalformedImagesNameTheOffset) {
    const TSectionCase Cases[] = {
        {"empty", [](auto& B) { B.clear(); }, "at offset 0: header needs 16 bytes, the section has 0"},
        {"header cut short", [](auto& B) { B.resize(10); }, "at offset 0: header needs 16 bytes, the section has 10"},
        {"wrong signature", [](auto& B) { B[0] = std::byte{'X'}; }, "at offset 0: wrong signature (not a resource section)"},
        {"newer version", [](auto& B) { SetU32(B, 8, 2); }, "at offset 8: unsupported format version 2 (this reader knows 1)"},
        {"count past the end", [](auto& B) { SetU32(B, 12, 1000); },
         "at offset 12: entry count 1000 runs past the end of the section (96 bytes)"},
        {"count near 2^32", [](auto& B) { SetU32(B, 12, 0xFFFFFFFF); },
         "at offset 12: entry count 4294967295 runs past the end of the section (96 bytes)"},
        {"type inside the entry table", [](auto& B) { SetU32(B, 16, 20); },
         "at offset 16: resource type offset 20 is outside the name area of the section"},
        {"name past the end", [](auto& B) { SetU32(B, 20, 500); },
         "at offset 20: resource name offset 500 is outside the name area of the section"},
        {"name runs off the end",
         [](auto& B) {
             // Moves the type string into the padding behind "hello". Filling 90 to 95 with
             // letters leaves no zero byte before the section ends, so the search for the
             // terminator has to stop at the boundary.
             SetU32(B, 16, 90);
             for (std::size_t I = 90; I < 96; ++I) B[I] = std::byte{'Z'};
         },
         "at offset 90: resource type is not terminated"},
        {"name with a space", [](auto& B) { B[55] = std::byte{' '}; },
         "at offset 55: resource name is empty or has characters other than letters, digits, '_', '.', '-'"},
        {"empty name", [](auto& B) { SetU32(B, 20, 54); },
         "at offset 54: resource name is empty or has characters other than letters, digits, '_', '.', '-'"},
        {"unaligned data", [](auto& B) { SetU32(B, 24, 65); }, "at offset 24: data offset 65 is not aligned to 16"},
        {"data in the entry table", [](auto& B) { SetU32(B, 24, 32); },
         "at offset 24: data offset 32 lies in the header or entry table"},
        {"data past the end", [](auto& B) { SetU32(B, 44, 100); },
         "at offset 44: data of 100 bytes at offset 80 runs past the end of the section (96 bytes)"},
        {"size that wraps", [](auto& B) { SetU32(B, 44, 0xFFFFFFF0); },
         "at offset 44: data of 4294967280 bytes at offset 80 runs past the end of the section (96 bytes)"},
        {"overlapping data", [](auto& B) { SetU32(B, 40, 64); },
         "at offset 64: resource data overlaps the data at offset 64"},
        {"name inside data", [](auto& B) { SetU32(B, 20, 64); },
         "at offset 64: name overlaps the resource data at offset 64"},
        {"duplicate entry", [](auto& B) { SetU32(B, 32, 48); SetU32(B, 36, 55); },
         "at offset 32: duplicate resource RCDATA A"},
    };
    for (const TSectionCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::vector<std::byte> Image = Sample();
        Case.Damage(Image);
        try {
            // The parser throws at the first fault, so reaching the next line means that the
            // damaged image was accepted.
            keel::ParseResourceSection(Image);
            ADD_FAILURE() << "accepted";
        } catch (const keel::EResourceError& E) {
            EXPECT_EQ(E.Message(), std::string("Malformed resource section ") + Case.Message);
        }
    }
}

// Tries each length from 0 to 95. Lengths 85 to 95 lose padding alone and still have to give both
// entries.
TEST(ResourceSection, EveryTruncationIsRejectedOrConsistent) {
    const std::vector<std::byte> Image = Sample();
    for (std::size_t Size = 0; Size < Image.size(); ++Size) {
        SCOPED_TRACE(Size);
        // Cut inside the last data the image is malformed; cut in its padding it still parses.
        std::span<const std::byte> Cut(Image.data(), Size);
        // The last data starts at 80 and has 5 bytes, so 85 is the shortest length that holds
        // everything the entries refer to.
        if (Size >= 85) EXPECT_EQ(keel::ParseResourceSection(Cut).size(), 2u);
        else EXPECT_THROW(keel::ParseResourceSection(Cut), keel::EResourceError);
    }
}

// Type and name together form the key, compared without regard to case: ICON A clashes with ICON a
// but not with RCDATA A. The message quotes the later of the two in its own spelling. In the
// five-entry case the fourth completes a pair before the fifth does, so icon MAIN is reported
// although X comes first in the list.
TEST(ResourceSection, WriterRejectsBadNamesAndDuplicates) {
    // Sources is the whole input of one writer call, and Message is the full text, with no offset
    // because no image exists yet.
    struct TCase {
        const char* Name;
        std::vector<keel::TResourceSource> Sources;
        const char* Message;
    };
    const TCase Cases[] = {
        {"space in name", {{"RCDATA", "a b", {}}}, "Invalid resource name 'a b': use 1 to 255 letters, digits, '_', '.', '-'"},
        {"empty type", {{"", "A", {}}}, "Invalid resource type '': use 1 to 255 letters, digits, '_', '.', '-'"},
        {"duplicate in another case", {{"ICON", "Main", {}}, {"icon", "MAIN", {}}}, "Duplicate resource icon MAIN"},
        {"the first of two duplicates, among others",
         {{"RCDATA", "X", {}}, {"ICON", "Main", {}}, {"RCDATA", "Y", {}}, {"icon", "MAIN", {}}, {"rcdata", "x", {}}},
         "Duplicate resource icon MAIN"},
        {"same letters, another type", {{"ICON", "A", {}}, {"ICON", "a", {}}, {"RCDATA", "A", {}}},
         "Duplicate resource ICON a"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        try {
            keel::WriteResourceSection(Case.Sources);
            ADD_FAILURE() << "accepted";
        } catch (const keel::EResourceError& E) {
            EXPECT_EQ(E.Message(), Case.Message);
        }
    }
}

// --- this executable's own section ---------------------------------------------------------

TEST(EmbeddedResources, ListedInTheOrderOfTheList) {
    // The entries come from the running test program itself, so a change to test.list has to be
    // followed here in count, order and spelling.
    std::span<const keel::TResourceEntry> Entries = keel::Resources();
    ASSERT_EQ(Entries.size(), 5u);
#if defined(_WIN32)
    // A Windows executable's resource tree: types by number (RCDATA, group icon, version),
    // named resources before numbered ones, names in capitals.
    const char* Expected[][2] = {{"RCDATA", "GREETING"}, {"RCDATA", "MIXED.CASE_NAME"}, {"ICON", "MAINICON"},
                                 {"VERSION", "1"}, {"VERSION", "2"}};
#else
    // In the section container the names keep the case they were written in, unlike the capitals
    // of the Windows list above.
    const char* Expected[][2] = {{"ICON", "MAINICON"}, {"VERSION", "1"}, {"VERSION", "2"}, {"RCDATA", "Greeting"},
                                 {"RCDATA", "Mixed.Case_Name"}};
#endif
    for (std::size_t I = 0; I < 5; ++I) {
        EXPECT_EQ(Entries[I].Type, Expected[I][0]);
        EXPECT_EQ(Entries[I].Name, Expected[I][1]);
    }
}

// Type and name are both matched without regard to case, and LookupResource and LoadResource have
// to return the same bytes for each spelling.
TEST(EmbeddedResources, FoundWithoutRegardToCase) {
    const struct {
        const char* Name;
        std::string_view Type, Resource;
    } Cases[] = {
        {"as written", "RCDATA", "Greeting"},
        {"lower case", "rcdata", "greeting"},
        {"upper case", "RCDATA", "GREETING"},
        {"mixed with dots", "RcData", "mIXED.cASE_nAME"},
    };
    // Read from the source file when the test runs, so this also checks that embedding left the
    // bytes as they were.
    const std::string Expected = ReadFile(KEEL_TEST_DATA_DIR "/greeting.txt");
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::optional<std::span<const std::byte>> Found = keel::LookupResource(Case.Type, Case.Resource);
        // Has to stop the test on failure, because the optional is dereferenced on the next line.
        ASSERT_TRUE(Found.has_value());
        EXPECT_EQ(AsString(*Found), Expected);
        EXPECT_EQ(AsString(keel::LoadResource(Case.Type, Case.Resource)), Expected);
    }
}

// The two calls differ on a miss: LookupResource returns an empty optional, while LoadResource
// throws EResNotFound.
TEST(EmbeddedResources, MissingResourceIsNamedInTheMessage) {
    EXPECT_FALSE(keel::LookupResource(keel::KResourceForm, "TFORM1").has_value());
    EXPECT_FALSE(keel::LookupResource(keel::KResourceIcon, "Greeting").has_value());  // right name, wrong type
    try {
        keel::LoadResource(keel::KResourceForm, "TForm1");
        ADD_FAILURE() << "found";
    } catch (const keel::EResNotFound& E) {
        // The message repeats the name in the caller's spelling and does not mention the type.
        EXPECT_EQ(E.Message(), "Resource TForm1 not found");
    }
}

TEST(EmbeddedResources, VersionBlockIsTheOneBuiltFromItsSource) {
    // On Windows windres wrote it from a VERSIONINFO statement: escapes, code page and
    // layout have to come out as the section's block does.
    const std::string Source = ReadFile(KEEL_TEST_DATA_DIR "/unusual-version.txt");
    // Builds the block again from the same text, so the embedded one can be compared byte for byte
    // and not field by field.
    std::vector<std::byte> Expected = keel::BuildVersionInfo(keel::ReadVersionSource(Source, "unusual-version.txt"));
    std::span<const std::byte> Embedded = keel::LoadResource(keel::KResourceVersion, "2");
    EXPECT_EQ(AsString(Embedded), std::string(reinterpret_cast<const char*>(Expected.data()), Expected.size()));
    // Equal bytes could still share one mistake, so a value with quotes, backslashes and
    // characters beyond ASCII is also read back and compared with its known text.
    EXPECT_EQ(keel::ParseVersionInfo(Embedded).StringValue("Comments"), "He said \"hi\" \\ C:\\back\\slash\\ ; Größe ✓ 😀");
}

// Checks the two forms in which the version is kept, the fixed fields and the strings, which have
// to agree.
TEST(EmbeddedResources, VersionIsTheProgramsVersion) {
    keel::TVersionInfo Info = keel::ParseVersionInfo(keel::LoadResource(keel::KResourceVersion, "1"));
    EXPECT_EQ(Info.Fixed.FileVersion.ToString(), "1.0.0.0");
    EXPECT_EQ(Info.Fixed.ProductVersion.ToString(), "1.0.0.0");
    EXPECT_EQ(Info.Fixed.FileType, keel::KVersionFileTypeApplication);
    EXPECT_EQ(Info.Fixed.FileFlags, 0u);
    ASSERT_EQ(Info.StringTables.size(), 1u);
    // The table key is the language and the code page in hexadecimal: 0409, then 04E4, which is
    // 1252. The translation entry below carries the same pair as numbers.
    EXPECT_EQ(Info.StringTables[0].Key, "040904E4");
    EXPECT_EQ(Info.StringValue("FileVersion"), "1.0.0.0");
    EXPECT_EQ(Info.StringValue("ProductVersion"), "1.0.0.0");
    ASSERT_EQ(Info.Translations.size(), 1u);
    EXPECT_EQ(Info.Translations[0], (keel::TVersionTranslation{0x0409, 1252}));
}

}  // namespace
