// The tools on real files: list-resources on the built program and on hostile files, its
// extraction piped to icotool, describe-types against its golden file, write errors, and
// rescomp's error messages for bad resource lists.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <iomanip>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>
#include <regex>
#include <stdexcept>

#include "Helpers.h"
#include "support/SkipPolicy.h"
#include <keel/components/FormText.h>
#include <keel/resources/Icon.h>
#include <keel/resources/Resources.h>

namespace {

using namespace keel::test;
namespace fs = std::filesystem;

// Runs the built command-line tools through the shell and compares their exit status and output
// with exact text, patterns or files. RunCommand's Output holds error messages as well as standard
// output, which is why failures can be checked by their text. Inputs are written into folders from
// ScratchDir: real programs, and tiny ELF and PE files that MakeElf and MakePe put together byte
// by byte. The malformed-file tests copy such an image, change one field and expect the tool to
// name its offset, so the builders' layouts and the expected messages have to change together.
const std::string KListResources = KEEL_LIST_RESOURCES_PATH;
const std::string KForm1 = KEEL_FORM1_PATH;
const std::string KDescribeTypes = KEEL_DESCRIBE_TYPES_PATH;

// The scratch folders made so far, removed when the test program ends.
struct TScratchDirs {
    std::vector<fs::path> Dirs;
    ~TScratchDirs() {
        // Takes remove_all's error-code form, because an exception leaving a destructor would end
        // the program. A folder that cannot be removed is left behind.
        std::error_code Ignored;
        for (const fs::path& Dir : Dirs) fs::remove_all(Dir, Ignored);
    }
};

// A new folder each call, so that suites running side by side (another build's, another
// checkout's) never share one.
fs::path ScratchDir(const std::string& Name) {
    // Being static, it is built on the first call and destroyed at normal program exit, so the
    // folders last through all the tests.
    static TScratchDirs Made;
    // mkdtemp replaces the six X characters in this very buffer, so the string must be writable
    // and afterwards holds the real path.
    std::string Template = (fs::path(::testing::TempDir()) / ("keel-resources-" + Name + "-XXXXXX")).string();
    // Throws instead of returning an unusable path, which a test could otherwise go on to write
    // to.
    if (::mkdtemp(Template.data()) == nullptr) throw std::runtime_error("mkdtemp " + Template + " failed");
    // Recorded only after the folder exists, so the clean-up at exit does not touch a path that
    // was not made here.
    Made.Dirs.emplace_back(Template);
    return Made.Dirs.back();
}

// Checks the listing by patterns, so that sizes and column spacing may change while the resources
// and version fields may not.
TEST(ListResources, ShowsTheProgramsResourcesAndVersion) {
    TRun R = RunCommand(ShellQuote(KListResources) + " " + ShellQuote(KForm1));
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    // The patterns after the first begin and end with a line break, so each has to match one
    // entire line. The first begins after the file name, whose path depends on the build.
    const char* Expected[] = {
        R"(: 3 resources\n)",
        R"(\n  FORM +TFORM1 +[0-9]+\n)",
        R"(\n  ICON +MAINICON +[0-9]+\n)",
        R"(\n  VERSION +1 +[0-9]+\n)",
        R"(\n  File version +1\.0\.0\.0\n)",
        R"(\n  Product version +1\.0\.0\.0\n)",
        R"(\n  Flags +0x0\n)",
        R"(\n  File type +1 \(application\)\n)",
        R"(\n  String table 040904E4\n)",
        R"(\n    FileVersion +1\.0\.0\.0\n)",
        R"(\n    ProductVersion +1\.0\.0\.0\n)",
        R"(\n  Translation +language 0x0409, code page 1252\n)",
    };
    for (const char* Pattern : Expected) EXPECT_TRUE(std::regex_search(R.Output, std::regex(Pattern))) << Pattern << "\n" << R.Output;
}

// Lets an independent program read the extracted icon. The lower-case "icon mainicon" also shows
// that --extract ignores case.
TEST(ListResources, ExtractedIconListsNineImagesInIcotool) {
    TRun R = RunCommand(ShellQuote(KListResources) + " " + ShellQuote(KForm1) + " --extract icon mainicon | icotool -l -");
    // The status of a shell pipeline is that of its last command, so this speaks for icotool. A
    // failed extraction would show in the output compared next.
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    EXPECT_EQ(R.Output,
              "--icon --index=1 --width=16 --height=16 --bit-depth=8 --palette-size=256\n"
              "--icon --index=2 --width=24 --height=24 --bit-depth=8 --palette-size=256\n"
              "--icon --index=3 --width=32 --height=32 --bit-depth=8 --palette-size=256\n"
              "--icon --index=4 --width=48 --height=48 --bit-depth=8 --palette-size=256\n"
              "--icon --index=5 --width=16 --height=16 --bit-depth=32 --palette-size=0\n"
              "--icon --index=6 --width=24 --height=24 --bit-depth=32 --palette-size=0\n"
              "--icon --index=7 --width=32 --height=32 --bit-depth=32 --palette-size=0\n"
              "--icon --index=8 --width=48 --height=48 --bit-depth=32 --palette-size=0\n"
              "--icon --index=9 --width=256 --height=256 --bit-depth=32 --palette-size=0\n");
}

TEST(ListResources, ExtractGivesTheBytesTheProgramEmbeds) {
    // This executable embeds test.list: its own lookup and the tool must agree byte for byte.
    const fs::path Dir = ScratchDir("extract");
    const std::string Out = (Dir / "greeting").string();
    // The link is resolved here because /proc/self/exe in the child process would name the child's
    // own program. The output goes to a file, which is then compared byte for byte.
    TRun R = RunCommand(ShellQuote(KListResources) + " " + ShellQuote(fs::read_symlink("/proc/self/exe").string()) +
            " --extract RCDATA GREETING > " + ShellQuote(Out));
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    std::span<const std::byte> Embedded = keel::LoadResource(keel::KResourceRcData, "Greeting");
    EXPECT_EQ(ReadFile(Out), std::string(reinterpret_cast<const char*>(Embedded.data()), Embedded.size()));
}

// The program carries its form in compiled shape. Compiling the form source again here has to give
// exactly the bytes the tool extracts from Form1.
TEST(ListResources, ProgramsFormIsItsCompiledDescription) {
    const fs::path Dir = ScratchDir("form");
    const std::string Out = (Dir / "tform1").string();
    TRun R = RunCommand(ShellQuote(KListResources) + " " + ShellQuote(KForm1) + " --extract FORM TForm1 > " + ShellQuote(Out));
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    const std::string Source = ReadFile(KEEL_TEST_DATA_DIR "/../../resources/Unit1.form");
    // Compiles with the library call that the rescomp test further down also uses as its
    // reference.
    std::vector<std::byte> Compiled = keel::CompileTextForm(Source, "Unit1.form");
    EXPECT_EQ(ReadFile(Out), std::string(reinterpret_cast<const char*>(Compiled.data()), Compiled.size()));
}

// A minimal ELF64 file: header, section name table, the keel_resources section holding
// Section, and three section headers (null, names, keel_resources).
struct TElf {
    // The whole file image, to be written to disk or patched by a test.
    std::vector<std::byte> Bytes;
    std::size_t Headers = 0;  // offset of the section header table
    // Gives the file offset of a section header, each of which takes 64 bytes: Header(2) is
    // Headers + 128. A test adds a field's offset to it, such as 24 for the section's place in the
    // file.
    std::size_t Header(int Index) const { return Headers + 64 * static_cast<std::size_t>(Index); }
};

// Stores the low half first, as little-endian order requires, and overwrites 8 bytes that must
// already exist. For 1 << 40 the low word is 0 and the high word is 256.
void Put64(std::vector<std::byte>& B, std::size_t At, std::uint64_t V) {
    SetU32(B, At, static_cast<std::uint32_t>(V));
    SetU32(B, At + 4, static_cast<std::uint32_t>(V >> 32));
}

// Lays the file out from front to back: a 64-byte header, the names, the section and the header
// table. The offsets in the ELF header are filled in at the end, once the sizes are known.
TElf MakeElf(const std::vector<std::byte>& Section) {
    // The length is given because the text contains zero bytes, and without it the string would
    // stop at the first. The names begin at 1 (".shstrtab") and 11 ("keel_resources"), the values
    // used in the section headers below, and the total is 1 + 10 + 15 = 26.
    const std::string Names("\0.shstrtab\0keel_resources\0", 26);
    TElf Elf;
    std::vector<std::byte>& B = Elf.Bytes;
    B.resize(64);
    // After the magic bytes come class 2 (64-bit), data encoding 1 (little-endian) and version 1.
    // The class is byte 4 and the encoding byte 5, which two of the malformed cases change.
    const char Ident[] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
    for (std::size_t I = 0; I < sizeof Ident; ++I) B[I] = static_cast<std::byte>(Ident[I]);
    // File type 2 (executable), machine 62 (x86-64), version 1 and an ELF header size of 64.
    SetU16(B, 16, 2), SetU16(B, 18, 62), SetU32(B, 20, 1), SetU16(B, 52, 64);
    const std::vector<std::byte> NameBytes = AsBytes(Names);
    B.insert(B.end(), NameBytes.begin(), NameBytes.end());
    // Rounds 64 + 26 = 90 up to 96. The case with an oversized section quotes that 96, so a change
    // to the names or to this alignment has to be carried into its message.
    B.resize((B.size() + 15) / 16 * 16);
    const std::size_t SectionAt = B.size();
    B.insert(B.end(), Section.begin(), Section.end());
    B.resize((B.size() + 7) / 8 * 8);
    Elf.Headers = B.size();
    // The new bytes are zero, which already makes header 0 the null section the format asks for.
    B.resize(B.size() + 3 * 64);
    // The offset of the header table (0x28), the size of one header (0x3A), their number (0x3C)
    // and the index of the name table (0x3E). In decimal these are 40, 58, 60 and 62, as the error
    // messages give them.
    Put64(B, 0x28, Elf.Headers), SetU16(B, 0x3A, 64), SetU16(B, 0x3C, 3), SetU16(B, 0x3E, 1);
    // The name table: name at 1, type 3 (string table), 26 bytes at offset 64.
    SetU32(B, Elf.Header(1), 1), SetU32(B, Elf.Header(1) + 4, 3), Put64(B, Elf.Header(1) + 24, 64), Put64(B, Elf.Header(1) + 32, 26);
    // The resource section: name at 11, type 1 (contents in the file), then its place and size.
    SetU32(B, Elf.Header(2), 11), SetU32(B, Elf.Header(2) + 4, 1), Put64(B, Elf.Header(2) + 24, SectionAt),
        Put64(B, Elf.Header(2) + 32, Section.size());
    return Elf;
}

// Turns image bytes into the string WriteFile takes. The explicit length keeps the many zero
// bytes.
std::string AsString(const std::vector<std::byte>& B) { return std::string(reinterpret_cast<const char*>(B.data()), B.size()); }

// A section with a single small resource, used as the good contents and as the base for the
// damaged one.
std::vector<std::byte> GreetingSection() {
    const keel::TResourceSource Sources[] = {{"RCDATA", "Greeting", AsBytes("hello")}};
    return keel::WriteResourceSection(Sources);
}

// Compares the complete listing, spacing and the singular "1 resource" included, so a change to
// the column layout has to be made here too.
TEST(ListResources, ReadsTheSectionOfAMinimalElfFile) {
    const fs::path Dir = ScratchDir("minimal");
    const std::string File = (Dir / "minimal").string();
    WriteFile(File, AsString(MakeElf(GreetingSection()).Bytes));
    TRun Listing = RunCommand(ShellQuote(KListResources) + " " + ShellQuote(File));
    EXPECT_EQ(Listing.ExitCode, 0);
    EXPECT_EQ(Listing.Output, File + ": 1 resource\n  TYPE      NAME                SIZE\n  RCDATA    Greeting            5\n");
    // Puts the option before the file and ends the options with "--", the reverse of the order
    // used in the other tests.
    TRun Extract = RunCommand(ShellQuote(KListResources) + " --extract rcdata GREETING -- " + ShellQuote(File));
    EXPECT_EQ(Extract.ExitCode, 0);
    EXPECT_EQ(Extract.Output, "hello");
}

// Each case breaks one field; the message must name that field's offset and what is wrong.
TEST(ListResources, MalformedElfFilesAreBlamedOnTheFieldAtFault) {
    // Good is copied for each case and not changed itself, so the offsets and sizes quoted in the
    // messages can be computed from it once.
    const TElf Good = MakeElf(GreetingSection());
    const std::size_t Size = Good.Bytes.size();
    std::vector<std::byte> Damaged = GreetingSection();
    // Byte 12 of a section is its entry count. 1000 entries of 16 bytes cannot fit, while the ELF
    // file around the section stays well formed.
    SetU32(Damaged, 12, 1000);  // entry count
    const TElf WithDamagedSection = MakeElf(Damaged);
    // The file offset of the resource section's own header. The cases that use it capture it by
    // reference.
    const std::size_t Keel = Good.Header(2);
    // Offsets in the messages count from the start of the file, except in the last case, where 12
    // counts from the start of the resource section. Type 8 marks a section that takes no room in
    // the file. Name offset 1 gives both sections the name ".shstrtab", so none is called
    // keel_resources. The large values are 1 << 30 = 1073741824 for the offset and 1 << 40 =
    // 1099511627776 for the size, the latter beyond 32 bits.
    const struct {
        const char* Name;
        std::function<void(std::vector<std::byte>&)> Break;
        std::string Message;  // what follows "list-resources: FILE: "
    } Cases[] = {
        {"header cut short", [](auto& B) { B.resize(40); }, "malformed ELF file at offset 0: header needs 64 bytes, the file has 40\n"},
        {"32-bit class", [](auto& B) { B[4] = std::byte{1}; }, "malformed ELF file at offset 4: not a 64-bit ELF file\n"},
        {"big-endian", [](auto& B) { B[5] = std::byte{2}; }, "malformed ELF file at offset 5: not a little-endian ELF file\n"},
        {"no section headers", [](auto& B) { Put64(B, 0x28, 0); }, "the file has no section headers\n"},
        {"section headers past the end", [](auto& B) { Put64(B, 0x28, 1000000); },
         "malformed ELF file at offset 40: section headers at 1000000 lie past the end of the file (" + std::to_string(Size) + " bytes)\n"},
        {"section header size too large", [](auto& B) { SetU16(B, 0x3A, 0xFFFF); },
         "malformed ELF file at offset 58: section header size 65535 runs past the end of the file (headers at " +
             std::to_string(Good.Headers) + ", " + std::to_string(Size) + " bytes)\n"},
        {"section header size too small", [](auto& B) { SetU16(B, 0x3A, 32); }, "malformed ELF file at offset 58: section header size 32 is below 64\n"},
        {"too many section headers", [](auto& B) { SetU16(B, 0x3C, 60000); },
         "malformed ELF file at offset 60: 60000 section headers of 64 bytes at " + std::to_string(Good.Headers) +
             " run past the end of the file (" + std::to_string(Size) + " bytes)\n"},
        {"name table index out of range", [](auto& B) { SetU16(B, 0x3E, 7); },
         "malformed ELF file at offset 62: section name table index 7 is out of range (3 sections)\n"},
        {"section name offset out of range", [&](auto& B) { SetU32(B, Keel, 500); },
         "malformed ELF file at offset " + std::to_string(Keel) + ": section name offset 500 is out of range (the name table has 26 bytes)\n"},
        {"section without contents", [&](auto& B) { SetU32(B, Keel + 4, 8); },
         "malformed ELF file at offset " + std::to_string(Keel + 4) + ": the keel_resources section has no contents in the file\n"},
        {"section offset past the end", [&](auto& B) { Put64(B, Keel + 24, 1u << 30); },
         "malformed ELF file at offset " + std::to_string(Keel + 24) + ": the keel_resources section at 1073741824 lies past the end of the file (" +
             std::to_string(Size) + " bytes)\n"},
        {"section size past the end", [&](auto& B) { Put64(B, Keel + 32, std::uint64_t{1} << 40); },
         "malformed ELF file at offset " + std::to_string(Keel + 32) + ": the keel_resources section (1099511627776 bytes at 96) runs past the end of the file (" +
             std::to_string(Size) + " bytes)\n"},
        {"no keel_resources section", [&](auto& B) { SetU32(B, Keel, 1); }, "the file has no keel_resources section\n"},
        {"damaged section inside", [&](auto& B) { B = WithDamagedSection.Bytes; },
         "damaged resource section at offset 12: entry count 1000 runs past the end of the section"},
    };
    const fs::path Dir = ScratchDir("malformed");
    const std::string File = (Dir / "broken").string();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // A fresh copy for each case. The same file on disk is then overwritten with it.
        std::vector<std::byte> B = Good.Bytes;
        Case.Break(B);
        WriteFile(File, AsString(B));
        TRun R = RunCommand(ShellQuote(KListResources) + " " + ShellQuote(File));
        EXPECT_EQ(R.ExitCode, 1);
        const std::string Expected = "list-resources: " + File + ": " + Case.Message;
        // Compares the start of the output, since the last case gives only the beginning of its
        // message. If the output is shorter than expected, substr returns what there is and the
        // comparison fails.
        EXPECT_EQ(R.Output.substr(0, Expected.size()), Expected) << R.Output;
    }
}

// A minimal PE32+ file: DOS header, PE headers, one section .rsrc at address 0x1000 (file
// offset 512) holding a resource directory RCDATA 1, language 1033, "hello".
std::vector<std::byte> MakePe() {
    // 512 bytes of headers and 256 of section contents. Everything not set below stays zero.
    std::vector<std::byte> B(768);
    B[0] = std::byte{'M'}, B[1] = std::byte{'Z'};
    // The DOS header field at 0x3C gives the place of the PE header, here directly behind the
    // 64-byte DOS header.
    SetU32(B, 0x3C, 64);
    B[64] = std::byte{'P'}, B[65] = std::byte{'E'};
    // Machine 0x8664 (x86-64), one section, and an optional header of 240 bytes. That header
    // starts at 88, so the section table starts at 88 + 240 = 328.
    SetU16(B, 68, 0x8664), SetU16(B, 70, 1), SetU16(B, 84, 240);
    // The data directories start at 200 with 8 bytes each. Resources are the third, so their
    // address is at 216 and their size at 220. The size is 93: the 5 data bytes start at 88.
    SetU16(B, 88, 0x20B), SetU32(B, 196, 16), SetU32(B, 216, 0x1000), SetU32(B, 220, 93);  // magic, directories, resources
    const char Name[] = ".rsrc";
    for (std::size_t I = 0; I < 5; ++I) B[328 + I] = static_cast<std::byte>(Name[I]);
    // The section's size and address in memory, then its size and offset in the file. Address
    // 0x1000 corresponds to file offset 512, so a reader turns an address into an offset by
    // subtracting 0x1000 and adding 512.
    SetU32(B, 336, 93), SetU32(B, 340, 0x1000), SetU32(B, 344, 256), SetU32(B, 348, 512);
    const std::size_t R = 512;
    // A directory is a 16-byte header, with the count of numbered entries at +14, and then 8 bytes
    // for each entry. The top bit of an entry's second field marks another directory, and the rest
    // is its offset from the start of the resources, here 16 + 8 = 24.
    SetU16(B, R + 14, 1), SetU32(B, R + 16, 10), SetU32(B, R + 20, 0x80000000u | 24);       // types: RCDATA
    SetU16(B, R + 38, 1), SetU32(B, R + 40, 1), SetU32(B, R + 44, 0x80000000u | 48);        // names: 1
    // The third level is the last. Its entry has the top bit clear, so 72 is the offset of a data
    // entry and not of a directory.
    SetU16(B, R + 62, 1), SetU32(B, R + 64, 1033), SetU32(B, R + 68, 72);                   // languages: 1033
    // A data entry holds a memory address and not an offset in the resources: 0x1000 + 88 =
    // 0x1058. The entry takes 16 bytes, so the data follows it at 72 + 16 = 88.
    SetU32(B, R + 72, 0x1000 + 88), SetU32(B, R + 76, 5);                                  // data entry
    for (std::size_t I = 0; I < 5; ++I) B[R + 88 + I] = static_cast<std::byte>("hello"[I]);
    return B;
}

// The Windows listing has a LANGUAGE column that the ELF one lacks.
TEST(ListResources, ReadsTheResourceDirectoryOfAMinimalPeFile) {
    const fs::path Dir = ScratchDir("pe");
    const std::string File = (Dir / "minimal.exe").string();
    WriteFile(File, AsString(MakePe()));
    TRun Listing = RunCommand(ShellQuote(KListResources) + " " + ShellQuote(File));
    EXPECT_EQ(Listing.ExitCode, 0);
    EXPECT_EQ(Listing.Output, File + ": 1 resource\n  TYPE      NAME                LANGUAGE  SIZE\n  RCDATA    1                   1033      5\n");
    // A standard type can be asked for by its name or by its number, 10 for RCDATA.
    for (const char* Type : {"RCDATA", "10"}) {
        TRun Extract = RunCommand(ShellQuote(KListResources) + " " + ShellQuote(File) + " --extract " + Type + " 1");
        EXPECT_EQ(Extract.ExitCode, 0);
        EXPECT_EQ(Extract.Output, "hello");
    }
}

// A PE32+ file whose RCDATA 1 has Languages languages (1, 2, ...) that all point at one
// data entry of DataSize bytes, and whose RCDATA 2 (language 1) has as many bytes starting
// 1000 bytes into them (byte I of the data is I % 251): small on disk, huge if each
// language's bytes were taken apart.
std::vector<std::byte> MakeSharedDataPe(std::size_t Languages, std::size_t DataSize) {
    // Offsets within the resources: the languages of name 1 begin at 72 with 8 bytes each, then
    // come the directory for name 2 (16 + 8 bytes), two data entries of 16 bytes and the data.
    // With 400 languages, Second is 3272, First 3296 and Data 3328.
    const std::size_t R = 512, Second = 72 + 8 * Languages, First = Second + 24, Data = First + 32;
    // Both resources have DataSize bytes and the second starts 1000 later, so the data area needs
    // 1000 more than one of them. Raw rounds the end up to a multiple of 512.
    const std::size_t End = Data + 1000 + DataSize, Raw = (End + 511) / 512 * 512;
    const auto U32 = [](std::size_t Value) { return static_cast<std::uint32_t>(Value); };
    const std::vector<std::byte> Headers = MakePe();
    std::vector<std::byte> B(R + Raw);
    // Takes over the first 512 bytes, the headers. The resource directory is written anew, because
    // its tables have other sizes here.
    std::copy_n(Headers.begin(), R, B.begin());
    // The sizes in the copied headers belong to the small file, and with them left in place the
    // larger directory and data would lie outside the section.
    SetU32(B, 220, U32(End)), SetU32(B, 336, U32(Raw)), SetU32(B, 344, U32(Raw));  // directory and section sizes
    SetU16(B, R + 14, 1), SetU32(B, R + 16, 10), SetU32(B, R + 20, 0x80000000u | 24);  // types: RCDATA
    // Two entries fill 40 to 55, so the next directory begins at 56 and not at 48 as in MakePe.
    SetU16(B, R + 38, 2), SetU32(B, R + 40, 1), SetU32(B, R + 44, 0x80000000u | 56);   // names: 1, 2
    SetU32(B, R + 48, 2), SetU32(B, R + 52, 0x80000000u | U32(Second));
    // The count field has 16 bits, so Languages must not exceed 65535.
    SetU16(B, R + 70, static_cast<std::uint16_t>(Languages));
    // Numbers the languages from 1, in rising order, and gives each the same data entry. This
    // sharing is what the test is about.
    for (std::size_t I = 0; I < Languages; ++I) SetU32(B, R + 72 + 8 * I, U32(I + 1)), SetU32(B, R + 76 + 8 * I, U32(First));
    // The single language of name 2 points at the second data entry, 16 bytes behind the first.
    SetU16(B, R + Second + 14, 1), SetU32(B, R + Second + 16, 1), SetU32(B, R + Second + 20, U32(First + 16));
    SetU32(B, R + First, U32(0x1000 + Data)), SetU32(B, R + First + 4, U32(DataSize));
    SetU32(B, R + First + 16, U32(0x1000 + Data + 1000)), SetU32(B, R + First + 20, U32(DataSize));
    // 251 does not divide 1000 (the remainder is 247), so the bytes at the start of the second
    // resource differ from those of the first. An extraction from the wrong start therefore shows.
    for (std::size_t I = 0; I < DataSize + 1000; ++I) B[R + Data + I] = static_cast<std::byte>(I % 251);
    return B;
}

// Languages sharing one data entry cost the tool the file's bytes, not the entries' sum: a
// 515 KiB file of 5000 languages (2.5 GB by the entries) is listed whole in 64 MiB of
// address space (left unlimited under the sanitizers, whose shadow memory needs more), and
// data overlapping another's is extracted from its own start.
TEST(ListResources, SharedPeDataIsReadOnce) {
    constexpr std::size_t KDataSize = 512 * 1024;
#if defined(__SANITIZE_ADDRESS__)
    const std::string Limit;
#else
    // The shell counts this limit in KiB, so 65536 is 64 MiB. It is set in the shell that then
    // starts the tool, which inherits it.
    const std::string Limit = "ulimit -v 65536; ";
#endif
    const fs::path Dir = ScratchDir("pe-shared");
    // Runs a moderate and a large number of languages over the same amount of data, so cost that
    // grows with their product shows in the second.
    for (const std::size_t Languages : {400, 5000}) {
        SCOPED_TRACE(Languages);
        const std::string File = (Dir / ("shared" + std::to_string(Languages) + ".exe")).string();
        const std::vector<std::byte> Pe = MakeSharedDataPe(Languages, KDataSize);
        WriteFile(File, AsString(Pe));
        TRun Listing = RunCommand(Limit + ShellQuote(KListResources) + " " + ShellQuote(File));
        ASSERT_EQ(Listing.ExitCode, 0) << Listing.Output.substr(0, 500);
        // Builds one expected line. The language is padded to 10 columns, "1" with nine spaces and
        // "5000" with six, and 524288 is KDataSize.
        const auto Row = [](const char* Name, std::size_t Language) {
            const std::string Text = std::to_string(Language);
            return std::string("  RCDATA    ") + Name + "                   " + Text + std::string(10 - Text.size(), ' ') + "524288\n";
        };
        // One more than Languages, for the single resource named 2.
        std::string Expected = File + ": " + std::to_string(Languages + 1) + " resources\n  TYPE      NAME                LANGUAGE  SIZE\n";
        for (std::size_t I = 1; I <= Languages; ++I) Expected += Row("1", I);
        Expected += Row("2", 1);
        // Compares inside EXPECT_TRUE and prints 500 characters at most, because EXPECT_EQ would
        // print thousands of lines on a mismatch.
        EXPECT_TRUE(Listing.Output == Expected) << Listing.Output.substr(0, 500);
        // 512 is the start of the section, and the rest is the builder's Data: 72 + 8 * Languages
        // + 24 + 32.
        const std::string Data = AsString(Pe).substr(512 + 128 + 8 * Languages);  // where MakeSharedDataPe puts it
        // Name 2 starts 1000 bytes into the shared data, so its extraction has to begin there and
        // not where the bytes of name 1 begin.
        for (const auto& [Name, Start] : {std::pair{"1", 0}, std::pair{"2", 1000}}) {
            TRun Extract = RunCommand(Limit + ShellQuote(KListResources) + " " + ShellQuote(File) + " --extract RCDATA " + Name);
            EXPECT_EQ(Extract.ExitCode, 0);
            EXPECT_TRUE(Extract.Output == Data.substr(static_cast<std::size_t>(Start), KDataSize)) << Name;
        }
    }
}

// The section table and the directories are patched at the offsets MakePe uses, and the messages
// give offsets in the file: the entry count is reported at 512 + 12 = 524, the first name at 512 +
// 16 = 528, the data entry's size at 512 + 76 = 588. In the loop case the root is read as the
// languages' directory. Its entry at 512 + 20 = 532 points to a directory where data must be, and
// that ends the walk.
TEST(ListResources, MalformedPeFilesAreBlamedOnTheFieldAtFault) {
    const std::size_t R = 512;
    const struct {
        const char* Name;
        std::function<void(std::vector<std::byte>&)> Break;
        std::string Message;  // the start of what follows "list-resources: FILE: "
    } Cases[] = {
        {"DOS header cut short", [](auto& B) { B.resize(40); }, "malformed PE file at offset 0: DOS header needs 64 bytes, the file has 40\n"},
        {"PE header past the end", [](auto& B) { SetU32(B, 0x3C, 100000); },
         "malformed PE file at offset 60: PE header at 100000 lies past the end of the file (768 bytes)\n"},
        {"no PE signature", [](auto& B) { B[64] = std::byte{'X'}; }, "malformed PE file at offset 64: no PE signature"},
        {"unknown optional header", [](auto& B) { SetU16(B, 88, 0x107); }, "malformed PE file at offset 88: optional header magic 0x107"},
        {"too many sections", [](auto& B) { SetU16(B, 70, 60000); }, "malformed PE file at offset 70: 60000 section headers at 328 run past"},
        {"section bytes past the end", [](auto& B) { SetU32(B, 348, 100000); }, "malformed PE file at offset 348: section bytes at 100000 lie past"},
        {"section size past the end", [](auto& B) { SetU32(B, 344, 100000); }, "malformed PE file at offset 344: section of 100000 bytes at 512 runs past"},
        {"no resource directory", [](auto& B) { SetU32(B, 220, 0); }, "the file has no resource directory\n"},
        {"directory in no section", [](auto& B) { SetU32(B, 216, 0x9000); },
         "malformed PE file at offset 216: address 0x9000 lies in no section's bytes in the file\n"},
        {"too many entries", [&](auto& B) { SetU16(B, R + 14, 60000); },
         "malformed PE file at offset 524: resource directory entries at directory offset 16 runs past the resource section"},
        {"name out of range", [&](auto& B) { SetU32(B, R + 16, 0x80000000u | 5000); },
         "malformed PE file at offset 528: name at directory offset 5000 runs past the resource section"},
        // The languages' directory is the root again: the walk must stop, not go round.
        {"directory loop", [&](auto& B) { SetU32(B, R + 44, 0x80000000u); },
         "malformed PE file at offset 532: a data entry was expected, the entry points at a directory\n"},
        {"data past its section", [&](auto& B) { SetU32(B, R + 76, 1000); },
         "malformed PE file at offset 588: resource data of 1000 bytes at 0x1058 runs past its section's bytes in the file\n"},
    };
    const fs::path Dir = ScratchDir("pe-malformed");
    const std::string File = (Dir / "broken.exe").string();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Builds a new image for each case, so no damage carries over.
        std::vector<std::byte> B = MakePe();
        Case.Break(B);
        WriteFile(File, AsString(B));
        TRun R = RunCommand(ShellQuote(KListResources) + " " + ShellQuote(File));
        EXPECT_EQ(R.ExitCode, 1);
        const std::string Expected = "list-resources: " + File + ": " + Case.Message;
        // Several expected messages are only beginnings, so the comparison covers just their
        // length.
        EXPECT_EQ(R.Output.substr(0, Expected.size()), Expected) << R.Output;
    }
}

// A real PE from the cross toolchain's resource compiler and linker: the listing must name
// the same resources as wrestool (icoutils) does.
TEST(ListResources, PeListingAgreesWithWrestool) {
    // Asks the shell for each program first and skips the test if one is missing, so a machine
    // without the cross toolchain does not report a failure.
    for (const char* Tool : {"x86_64-w64-mingw32-windres", "x86_64-w64-mingw32-gcc", "wrestool"})
        if (RunCommand(std::string("command -v ") + Tool).ExitCode != 0) GTEST_SKIP() << Tool << " is not installed (mingw-w64, icoutils)";
    const fs::path Dir = ScratchDir("pe-real");
    const std::string D = Dir.string();
    WriteFile(D + "/greeting.txt", "hello");
    // A program needs some entry point to link. This function serves as one and is not run.
    WriteFile(D + "/entry.c", "int entry(void) { return 0; }\n");
    // Covers a version block, a named resource in two languages, a numbered resource of a type of
    // its own, and an icon, so that names and numbers occur both as types and as names.
    WriteFile(D + "/tiny.rc",
              "1 VERSIONINFO\nFILEVERSION 1,2,3,4\nPRODUCTVERSION 1,2,3,4\nFILETYPE 1\nBEGIN\n"
              "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904E4\"\n    BEGIN\n"
              "      VALUE \"FileVersion\", \"1.2.3.4\"\n    END\n  END\n"
              "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1252\n  END\nEND\n"
              "GREETING RCDATA \"greeting.txt\"\n"
              "LANGUAGE 0x07, 0x01\nGREETING RCDATA \"greeting.txt\"\n7 MYTYPE \"greeting.txt\"\n"
              "MAINICON ICON \"app.ico\"\n");
    // One solid 16x16 image written with the library's own writer. windres has to accept it as an
    // icon file.
    const keel::TIconImageSource Icon[] = {{keel::TArgbImage{16, 16, std::vector<std::uint32_t>(256, 0xFF3366CCu)}, 32, {}}};
    WriteFile(D + "/app.ico", AsString(keel::WriteIcon(Icon)));
    // Changes into the folder first, because the script names its files without a path. -nostdlib
    // with -e entry links the program without the C runtime, so the resources are nearly all it
    // holds.
    TRun Build = RunCommand("cd " + ShellQuote(D) + " && x86_64-w64-mingw32-windres tiny.rc -O coff -o res.o && " +
                         "x86_64-w64-mingw32-gcc -nostdlib -e entry -s -o tiny.exe entry.c res.o");
    ASSERT_EQ(Build.ExitCode, 0) << Build.Output;
    const std::string Exe = D + "/tiny.exe";

    TRun Theirs = RunCommand("wrestool -l " + ShellQuote(Exe));
    ASSERT_EQ(Theirs.ExitCode, 0) << Theirs.Output;
    // wrestool prints standard types as numbers, list-resources as names. A type not in this
    // table, such as MYTYPE, is kept as it is printed.
    const std::map<std::string, std::string> TypeNames = {{"3", "ICON"}, {"10", "RCDATA"}, {"14", "GROUP_ICON"}, {"16", "VERSION"}, {"24", "MANIFEST"}};
    // Quotes around a type or name are optional, and the back references require a closing quote
    // just where one was opened. Groups 2, 4, 5 and 6 are the type, name, language and size.
    const std::regex Resource(R"(--type=('?)([^' ]+)\1 --name=('?)([^' ]+)\3 --language=([0-9]+) \[.*size=([0-9]+)\])");
    // Type, name, language and size of each resource.
    using TRow = std::vector<std::string>;
    std::vector<TRow> Expected;
    // The iterator refers to the output and the pattern without copying them, so both have to stay
    // alive through the loop. A default-constructed iterator marks the end.
    for (std::sregex_iterator M(Theirs.Output.begin(), Theirs.Output.end(), Resource), End; M != End; ++M) {
        const std::string Type = (*M)[2];
        Expected.push_back({TypeNames.count(Type) ? TypeNames.at(Type) : Type, (*M)[4], (*M)[5], (*M)[6]});
    }
    // Guards the comparison below: if the pattern stopped matching wrestool's format, the expected
    // list would be empty and the comparison would say little.
    ASSERT_GE(Expected.size(), 4u) << Theirs.Output;

    TRun Ours = RunCommand(ShellQuote(KListResources) + " " + ShellQuote(Exe));
    ASSERT_EQ(Ours.ExitCode, 0) << Ours.Output;
    std::vector<TRow> Rows;
    std::istringstream Lines(Ours.Output);
    std::string Line;
    std::getline(Lines, Line), std::getline(Lines, Line);  // the count and the column titles
    // A blank line ends the table. The version details follow it and must not be read as
    // resources.
    while (std::getline(Lines, Line) && !Line.empty()) {
        std::istringstream Fields(Line);
        TRow& Row = Rows.emplace_back();
        // Splits at white space, which gives the columns in the order type, name, language and
        // size, the same as in Expected.
        for (std::string Field; Fields >> Field;) Row.push_back(Field);
    }
    // The two programs need not list in the same order, so both lists are sorted before they are
    // compared.
    std::sort(Rows.begin(), Rows.end());
    std::sort(Expected.begin(), Expected.end());
    EXPECT_TRUE(Rows == Expected) << Ours.Output << Theirs.Output;
    EXPECT_TRUE(std::regex_search(Ours.Output, std::regex(R"(\n  File version +1\.2\.3\.4\n)"))) << Ours.Output;

    // The type is given in lower case, though the script says MYTYPE, and the name is the number
    // 7.
    TRun Extract = RunCommand(ShellQuote(KListResources) + " " + ShellQuote(Exe) + " --extract mytype 7");
    EXPECT_EQ(Extract.ExitCode, 0);
    EXPECT_EQ(Extract.Output, "hello");
}

// Files that are not regular, or hold nothing of use, are refused with the reason; a FIFO
// without a writer must not hold the tool (timeout only guards against a hang).
TEST(ListResources, RefusesWhatIsNotAnExecutableWithTheReason) {
    const fs::path Dir = ScratchDir("bad");
    const std::string Text = (Dir / "text").string();
    // The text is longer than the 64 bytes of an ELF header, so it is refused for its contents and
    // not for its length.
    WriteFile(Text, "just some text, long enough to hold an ELF header if it were one..........\n");
    const std::string Empty = (Dir / "empty").string();
    WriteFile(Empty, "");
    const std::string Short = (Dir / "short").string();
    WriteFile(Short, "ab");
    const std::string Image = (Dir / "image").string();
    // Seven bytes are enough for the tool to take the file for a section image, so the complaint
    // is the missing rest of the header and not an unknown format.
    WriteFile(Image, "KEELRES");  // the start of a section image, cut short
    const std::string Fifo = (Dir / "fifo").string();
    // Nothing opens this pipe for writing, so a plain blocking open for reading would wait for
    // ever.
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    const std::string Missing = (Dir / "nope").string();
    const std::string Folder = Dir.string();

    // The output is compared whole. /dev/zero would supply bytes without end, so it has to be
    // refused by its kind before it is read. The tool itself serves as the executable that has no
    // resource section.
    const struct {
        const char* Name;
        std::string Arguments;
        std::string Output;
    } Cases[] = {
        {"missing file", ShellQuote(Missing), "list-resources: cannot open " + Missing + ": No such file or directory\n"},
        {"directory", ShellQuote(Folder), "list-resources: " + Folder + ": is a directory\n"},
        {"FIFO", ShellQuote(Fifo), "list-resources: " + Fifo + ": is a FIFO (named pipe), not a regular file\n"},
        {"endless device", "/dev/zero", "list-resources: /dev/zero: is a character device, not a regular file\n"},
        {"empty device", "/dev/null", "list-resources: /dev/null: is a character device, not a regular file\n"},
        {"empty file", ShellQuote(Empty), "list-resources: " + Empty + ": the file is empty\n"},
        {"two bytes", ShellQuote(Short), "list-resources: " + Short + ": the file has 2 bytes, too few for an executable\n"},
        {"text", ShellQuote(Text), "list-resources: " + Text + ": not an executable (ELF or PE) nor a resource section image\n"},
        {"section image cut short", ShellQuote(Image),
         "list-resources: " + Image + ": damaged resource section at offset 0: header needs 16 bytes, the section has 7\n"},
        {"executable without resources", ShellQuote(KListResources), "list-resources: " + KListResources + ": the file has no keel_resources section\n"},
        {"resource not there", ShellQuote(KForm1) + " --extract ICON NOPE", "list-resources: " + KForm1 + ": resource ICON NOPE not found\n"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TRun R = RunCommand("timeout 60 " + ShellQuote(KListResources) + " " + Case.Arguments);
        // A run stopped by timeout ends with another status, 124, so a hang fails here.
        EXPECT_EQ(R.ExitCode, 1);
        EXPECT_EQ(R.Output, Case.Output);
    }
}

// Status 2 stands for a wrong command line and 1 for a file that cannot be used, so a calling
// script can tell the two apart.
TEST(ListResources, WrongArgumentsPrintTheUsageAndExit2) {
    const struct {
        const char* Arguments;
        const char* Problem;
    } Cases[] = {
        {"--frobnicate", "unknown option '--frobnicate'"},
        {"one two", "unexpected argument 'two'"},
        {"file --extract ICON", "--extract needs a TYPE and a NAME"},
        {"", "no EXECUTABLE given"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Arguments);
        // The arguments are not quoted, so the shell splits them into words. The last case passes
        // none.
        TRun R = RunCommand(ShellQuote(KListResources) + " " + Case.Arguments);
        EXPECT_EQ(R.ExitCode, 2);
        const std::string Expected = "list-resources: " + std::string(Case.Problem) + "\nusage: list-resources EXECUTABLE\n";
        EXPECT_EQ(R.Output.substr(0, Expected.size()), Expected) << R.Output;
    }
}

// Output that cannot be written is an error: a message and status 1, for the listing, for
// an extraction larger than stdio's buffer, and for describe-types.
TEST(Tools, OutputThatCannotBeWrittenFailsWithAMessage) {
    // Writes to /dev/full fail with "No space left on device", which makes the error repeatable
    // without filling a disk.
    if (!fs::exists("/dev/full")) KEEL_SKIP("no /dev/full on this system");
    const struct {
        const char* Name;
        std::string Command;
        std::string Tool;
    } Cases[] = {
        {"listing", ShellQuote(KListResources) + " " + ShellQuote(KForm1), "list-resources"},
        {"extraction", ShellQuote(KListResources) + " " + ShellQuote(KForm1) + " --extract ICON MAINICON", "list-resources"},
        {"type description", ShellQuote(KDescribeTypes) + " --json", "describe-types"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Only the tool's standard output goes to the device. Its error stream still reaches
        // RunCommand, so the message can be compared. A short listing may stay in the buffer until
        // the end, so the tool has to check its last flush as well as its writes.
        TRun R = RunCommand("(" + Case.Command + " > /dev/full)");
        EXPECT_EQ(R.ExitCode, 1);
        EXPECT_EQ(R.Output, Case.Tool + ": cannot write standard output: No space left on device\n");
    }
}

// The whole JSON description against the committed golden file, which was checked against
// the declarations in src/Unit1.h and src/Unit1.cpp. After a deliberate change to those
// classes, regenerate it with
//   build/default/tools/describe-types/describe-types --json > tests/resources/describe-types.json
// and check the difference by eye.
TEST(DescribeTypes, JsonMatchesTheGoldenFile) {
    TRun R = RunCommand(ShellQuote(KDescribeTypes) + " --json");
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    // Compares the text and not the parsed JSON, so key order, spacing and line breaks count too.
    EXPECT_EQ(R.Output, ReadFile(KEEL_TEST_DATA_DIR "/describe-types.json"));
}

// Classes can be named alone or with their unit, without regard to case. With two names the first
// one given is printed first, although TClassA1 comes earlier in the program's own list. An
// unknown class gives status 1 and an unknown option 2.
TEST(DescribeTypes, DescribesTheClassesNamed) {
    const struct {
        const char* Arguments;
        int Status;
        std::string Output;  // the start of it
    } Cases[] = {
        {"TClassA1",
         0,
         "class Unit1.TClassA1 (parent TClassA)\n"
         "  method    public static procedure DoPublic(Self: TClassA1)\n"
         "  virtual slots: 5\n"
         "  published properties with ancestors: 0\n\n"},
        {"--json unit1.tclassa3",
         0,
         "{\"classes\": [\n"
         "  {\"name\": \"TClassA3\", \"unit\": \"Unit1\", \"qualifiedName\": \"Unit1.TClassA3\", \"parent\": \"TClassA\",\n"
         "   \"fields\": [],\n   \"methods\": [],\n   \"properties\": [],\n   \"publishedMethods\": [],\n"
         "   \"virtualSlots\": 6, \"attributes\": [], \"publishedPropertiesWithAncestors\": 0}\n]}\n"},
        {"TClassA2 TClassA1", 0, "class Unit1.TClassA2 (parent TClassA)\n"},
        {"TNoSuchClass", 1,
         "describe-types: no class named 'TNoSuchClass' is described in this program (Unit1 has TClassA, TClassA1, "
         "TClassA2, TClassA3, TForm1)\n"},
        {"--frobnicate", 2, "describe-types: unknown option '--frobnicate'\nUsage: describe-types [--json] [CLASS...]\n"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Arguments);
        TRun R = RunCommand(ShellQuote(KDescribeTypes) + " " + Case.Arguments);
        EXPECT_EQ(R.ExitCode, Case.Status);
        // Cuts the output to the length of the expected text, so the two-class case checks just
        // the first line.
        EXPECT_EQ(R.Output.substr(0, Case.Output.size()), Case.Output) << R.Output;
    }
}

// A fault in the list is reported with the list's name and line, a fault inside a source with the
// name of that source. Build tools can then point at the file to edit.
TEST(Rescomp, BadListsFailTheBuildWithFileAndLine) {
    const fs::path Dir = ScratchDir("rescomp");
    const std::string D = Dir.string();
    WriteFile(D + "/data.bin", "data");
    // The first two bytes, "no", are read as the reserved field, which must be 0. This is why the
    // icon case expects a complaint about that field.
    WriteFile(D + "/bad.ico", "not an icon at all");
    WriteFile(D + "/bad.txt", "FileVersion = 1.x\n");
    WriteFile(D + "/bad.form", "object Form1: TForm1\n  Caption = 'unterminated\n");
    const std::string List = D + "/r.list";
    const struct {
        const char* Name;
        const char* Lines;
        std::string Message;  // a regular expression for the whole output
    } Cases[] = {
        {"missing source", "A RCDATA nope.bin\n", List + R"(\(1\): cannot open )" + D + "/nope.bin: No such file or directory\n"},
        {"source is a folder", "A RCDATA .\n", List + R"(\(1\): )" + D + "/\\.: is a directory\n"},
        {"two fields", "# comment\n\nA RCDATA\n", List + R"(\(3\): expected 'NAME TYPE SOURCE'\n)"},
        {"bad name", "A/B RCDATA data.bin\n", List + R"(\(1\): names and types are 1 to 255 letters, digits, '_', '\.', '-'\n)"},
        {"unknown type", "A WAVE data.bin\n", List + R"(\(1\): unknown resource type WAVE \(FORM, ICON, VERSION or RCDATA\)\n)"},
        {"duplicate in another case", "A RCDATA data.bin\na rcdata data.bin\n", List + R"(\(2\): duplicate resource rcdata a\n)"},
        {"malformed icon", "I ICON bad.ico\n", D + R"(/bad\.ico: Malformed icon at offset 0: reserved field is [0-9]+, not 0\n)"},
        {"bad version source", "1 VERSION bad.txt\n",
         D + R"(/bad\.txt\(1\): FileVersion: '1\.x' is not a version number \(up to four numbers 0\.\.65535 with dots\)\n)"},
        {"form that does not compile", "F FORM bad.form\n", D + R"(/bad\.form\([0-9]+:[0-9]+\): .+\n)"},
        {"generated file without its folder", "I ICON generated:x.ico\n", List + R"(\(1\): generated:x\.ico needs --generated-dir\n)"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Writes the list anew for each case, under one name that all the patterns share.
        WriteFile(List, Case.Lines);
        TRun R = RunCommand(ShellQuote(KEEL_RESCOMP_PATH) + " " + ShellQuote(List) + " --output " + ShellQuote(D + "/out.bin") +
                     " --assembly " + ShellQuote(D + "/out.S"));
        EXPECT_EQ(R.ExitCode, 1);
        // regex_match has to cover the whole output, so a second message or a stray line fails the
        // case.
        EXPECT_TRUE(std::regex_match(R.Output, std::regex(Case.Message))) << R.Output;
    }
}

// Runs a good list and checks both outputs: the binary image by parsing it, the assembly by the
// two lines that matter for embedding.
TEST(Rescomp, WritesTheImageAndTheAssemblyThatEmbedsIt) {
    const fs::path Dir = ScratchDir("rescomp-ok");
    const std::string D = Dir.string();
    WriteFile(D + "/data.bin", "data");
    WriteFile(D + "/r.list", "Data rcdata data.bin\n");
    TRun R = RunCommand(ShellQuote(KEEL_RESCOMP_PATH) + " " + ShellQuote(D + "/r.list") + " --output " + ShellQuote(D + "/out.bin") +
                 " --assembly " + ShellQuote(D + "/out.S"));
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    // Kept in a named variable because the parsed entries refer to its bytes.
    std::vector<std::byte> Image = AsBytes(ReadFile(D + "/out.bin"));
    std::vector<keel::TResourceEntry> Entries = keel::ParseResourceSection(Image);
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_EQ(Entries[0].Type, "RCDATA");  // types are stored in capitals
    // The name keeps its spelling, although the type next to it was changed from "rcdata" to
    // capitals.
    EXPECT_EQ(Entries[0].Name, "Data");
    const std::string Assembly = ReadFile(D + "/out.S");
    // The "a" flag marks the section as part of the program's memory image, without which it would
    // not be loaded with the program.
    EXPECT_NE(Assembly.find(".section keel_resources,\"a\"\n"), std::string::npos) << Assembly;
    // The image is named by its full path, so the assembler finds it from whatever folder it is
    // run in.
    EXPECT_NE(Assembly.find(".incbin \"" + D + "/out.bin\"\n"), std::string::npos) << Assembly;
}

// With --rc the tool writes a script for the Windows resource compiler in place of the section
// image. A form is then written out as a compiled file next to the script and referred to as raw
// data.
TEST(Rescomp, WritesAResourceScriptForWindows) {
    const fs::path Dir = ScratchDir("rescomp-rc");
    const std::string D = Dir.string();
    const std::string Form = KEEL_TEST_DATA_DIR "/../../resources/Unit1.form";
    WriteFile(D + "/data.bin", "data");
    // Each value exercises one conversion: "1.2" is filled up to 1, 2, 0, 0, "prog" receives the
    // suffix from the command line, and the comment needs its quotes doubled and its accented
    // letter escaped.
    WriteFile(D + "/v.txt", "FileVersion = 1.2\nOriginalFilename = prog\nComments = say \"\u00e9\"\n");
    WriteFile(D + "/app.manifest", "<assembly/>");
    WriteFile(D + "/r.list", "Data.x rcdata data.bin\nTForm1 FORM " + Form + "\n1 VERSION v.txt\n");
    TRun R = RunCommand(ShellQuote(KEEL_RESCOMP_PATH) + " " + ShellQuote(D + "/r.list") + " --rc " + ShellQuote(D + "/r.rc") +
                     " --manifest " + ShellQuote(D + "/app.manifest") + " --executable-suffix .exe");
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    const std::string Script = ReadFile(D + "/r.rc");
    // LANGUAGE 0x9, 0x1 is language 0x0409 in its two parts, 0x1 * 1024 + 0x9. Names are written
    // in capitals, and type 24 is the one Windows uses for manifests.
    const std::string Expected[] = {
        "LANGUAGE 0x9, 0x1\n\"DATA.X\" RCDATA \"" + D + "/data.bin\"\n",
        "LANGUAGE 0x9, 0x1\n\"TFORM1\" RCDATA \"" + D + "/resource1.bin\"\n",
        "LANGUAGE 0x9, 0x1\n1 VERSIONINFO\nFILEVERSION 1, 2, 0, 0\n",
        "      VALUE \"OriginalFilename\", L\"prog.exe\"\n",
        "      VALUE \"Comments\", L\"say \"\"\\x00e9\"\"\"\n",
        "    VALUE \"Translation\", 0x409, 1252\n",
        "LANGUAGE 0x9, 0x1\n1 24 \"" + D + "/app.manifest\"\n",
    };
    // Each piece may stand anywhere in the script, so the order of the pieces is not tested.
    for (const std::string& Line : Expected) EXPECT_NE(Script.find(Line), std::string::npos) << Line << "\n" << Script;
    // The form next to the script is the compiled description.
    EXPECT_EQ(ReadFile(D + "/resource1.bin"), [&] {
        std::vector<std::byte> B = keel::CompileTextForm(ReadFile(Form), Form);
        return std::string(reinterpret_cast<const char*>(B.data()), B.size());
    }());

    // A form and raw data of one name would both be RCDATA in the executable.
    WriteFile(D + "/clash.list", "T FORM " + Form + "\nt RCDATA data.bin\n");
    // Without --rc the two entries have different types and could stand side by side. In the
    // script both become RCDATA, and the names T and t are equal once case is ignored.
    R = RunCommand(ShellQuote(KEEL_RESCOMP_PATH) + " " + ShellQuote(D + "/clash.list") + " --rc " + ShellQuote(D + "/c.rc"));
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_EQ(R.Output, D + "/clash.list(2): RCDATA t and FORM T are both RCDATA in a Windows executable\n");
}

}  // namespace
