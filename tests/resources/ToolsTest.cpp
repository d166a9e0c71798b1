// The tools on real files: list-resources on the built program and on bad files, its
// extraction piped to icotool, and rescomp's error messages for bad resource lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "Helpers.h"
#include "components/FormReader.h"
#include "resources/Resources.h"

namespace {

using namespace keel::test;
namespace fs = std::filesystem;

const std::string KListResources = KEEL_LIST_RESOURCES_PATH;
const std::string KForm1 = KEEL_FORM1_PATH;

std::string Quote(const std::string& Path) { return "'" + Path + "'"; }

fs::path ScratchDir(const std::string& Name) {
    fs::path Dir = fs::path(::testing::TempDir()) / ("keel-resources-" + Name);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    return Dir;
}

TEST(ListResources, ShowsTheProgramsResourcesAndVersion) {
    TRun R = RunCommand(Quote(KListResources) + " " + Quote(KForm1));
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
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

TEST(ListResources, ExtractedIconListsNineImagesInIcotool) {
    TRun R = RunCommand(Quote(KListResources) + " " + Quote(KForm1) + " --extract icon mainicon | icotool -l -");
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
    TRun R = RunCommand(Quote(KListResources) + " " + Quote(fs::read_symlink("/proc/self/exe").string()) +
            " --extract RCDATA GREETING > " + Quote(Out));
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    std::span<const std::byte> Embedded = keel::LoadResource(keel::RT_RCDATA, "Greeting");
    EXPECT_EQ(ReadFile(Out), std::string(reinterpret_cast<const char*>(Embedded.data()), Embedded.size()));
}

TEST(ListResources, ProgramsFormIsItsCompiledDescription) {
    const fs::path Dir = ScratchDir("form");
    const std::string Out = (Dir / "tform1").string();
    TRun R = RunCommand(Quote(KListResources) + " " + Quote(KForm1) + " --extract FORM TForm1 > " + Quote(Out));
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    const std::string Source = ReadFile(KEEL_TEST_DATA_DIR "/../../resources/Unit1.form");
    std::vector<std::byte> Compiled = keel::CompileTextForm(Source, "Unit1.form");
    EXPECT_EQ(ReadFile(Out), std::string(reinterpret_cast<const char*>(Compiled.data()), Compiled.size()));
}

TEST(ListResources, BadFilesAndArgumentsFailWithAMessage) {
    const fs::path Dir = ScratchDir("bad");
    const std::string Text = (Dir / "text").string();
    WriteFile(Text, "just some text, long enough to hold an ELF header if it were one..........\n");
    std::string Elf(64, '\0');
    Elf[0] = 0x7f, Elf[1] = 'E', Elf[2] = 'L', Elf[3] = 'F', Elf[4] = 2, Elf[5] = 1;
    Elf[0x28] = static_cast<char>(0xE8), Elf[0x29] = 0x03;  // section headers at 1000
    Elf[0x3A] = 64, Elf[0x3C] = 1;
    const std::string Truncated = (Dir / "truncated").string();
    WriteFile(Truncated, Elf);
    Elf[4] = 1;
    const std::string Elf32 = (Dir / "elf32").string();
    WriteFile(Elf32, Elf);
    const std::string Section = (Dir / "section").string();
    WriteFile(Section, "KEELRES");  // too short for a section image and for an ELF file

    const struct {
        const char* Name;
        std::string Arguments;
        int Status;
        std::string Output;
    } Cases[] = {
        {"missing file", Quote((Dir / "nope").string()), 1,
         "list-resources: " + (Dir / "nope").string() + ": cannot open " + (Dir / "nope").string() + "\n"},
        {"not ELF", Quote(Text), 1, "list-resources: " + Text + ": malformed ELF file at offset 0: not an ELF file\n"},
        {"32-bit ELF", Quote(Elf32), 1, "list-resources: " + Elf32 + ": malformed ELF file at offset 4: not a 64-bit ELF file\n"},
        {"section headers past the end", Quote(Truncated), 1,
         "list-resources: " + Truncated + ": malformed ELF file at offset 40: section headers at 1000 lie past the end of the file\n"},
        {"too short for anything", Quote(Section), 1,
         "list-resources: " + Section + ": malformed ELF file at offset 0: header needs 64 bytes, the file has 7\n"},
        {"no resources", Quote(KListResources), 1,
         "list-resources: " + KListResources + ": the file has no keel_resources section\n"},
        {"resource not there", Quote(KForm1) + " --extract ICON NOPE", 1,
         "list-resources: " + KForm1 + ": Resource ICON NOPE not found\n"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TRun R = RunCommand(Quote(KListResources) + " " + Case.Arguments);
        EXPECT_EQ(R.ExitCode, Case.Status);
        EXPECT_EQ(R.Output, Case.Output);
    }
    TRun Usage = RunCommand(Quote(KListResources) + " one two");
    EXPECT_EQ(Usage.ExitCode, 2);
    EXPECT_EQ(Usage.Output.rfind("usage: list-resources EXECUTABLE\n", 0), 0u) << Usage.Output;
}

TEST(Rescomp, BadListsFailTheBuildWithFileAndLine) {
    const fs::path Dir = ScratchDir("rescomp");
    const std::string D = Dir.string();
    WriteFile(D + "/data.bin", "data");
    WriteFile(D + "/bad.ico", "not an icon at all");
    WriteFile(D + "/bad.txt", "FileVersion = 1.x\n");
    WriteFile(D + "/bad.form", "object Form1: TForm1\n  Caption = 'unterminated\n");
    const std::string List = D + "/r.list";
    const struct {
        const char* Name;
        const char* Lines;
        std::string Message;  // a regular expression for the whole output
    } Cases[] = {
        {"missing source", "A RCDATA nope.bin\n", List + R"(\(1\): cannot read )" + D + "/nope.bin\n"},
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
        WriteFile(List, Case.Lines);
        TRun R = RunCommand(Quote(KEEL_RESCOMP_PATH) + " " + Quote(List) + " --output " + Quote(D + "/out.bin") +
                     " --assembly " + Quote(D + "/out.S"));
        EXPECT_EQ(R.ExitCode, 1);
        EXPECT_TRUE(std::regex_match(R.Output, std::regex(Case.Message))) << R.Output;
    }
}

TEST(Rescomp, WritesTheImageAndTheAssemblyThatEmbedsIt) {
    const fs::path Dir = ScratchDir("rescomp-ok");
    const std::string D = Dir.string();
    WriteFile(D + "/data.bin", "data");
    WriteFile(D + "/r.list", "Data rcdata data.bin\n");
    TRun R = RunCommand(Quote(KEEL_RESCOMP_PATH) + " " + Quote(D + "/r.list") + " --output " + Quote(D + "/out.bin") +
                 " --assembly " + Quote(D + "/out.S"));
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    std::vector<std::byte> Image = AsBytes(ReadFile(D + "/out.bin"));
    std::vector<keel::TResourceEntry> Entries = keel::ParseResourceSection(Image);
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_EQ(Entries[0].Type, "RCDATA");  // types are stored in capitals
    EXPECT_EQ(Entries[0].Name, "Data");
    const std::string Assembly = ReadFile(D + "/out.S");
    EXPECT_NE(Assembly.find(".section keel_resources,\"a\"\n"), std::string::npos) << Assembly;
    EXPECT_NE(Assembly.find(".incbin \"" + D + "/out.bin\"\n"), std::string::npos) << Assembly;
}

}  // namespace
