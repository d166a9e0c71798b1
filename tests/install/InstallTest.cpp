// The tree `cmake --install` leaves in a prefix, checked as a desktop reads it: every file
// in place, the desktop entry and the AppStream metadata valid and pointing at installed
// files, the theme icons equal to the icon embedded in the program, the metadata's version
// equal to the embedded version information, man pages that format and cover the options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <keel/backend/Backend.h>  // before Support.h, whose X11 headers define None
#include "Support.h"
#include <keel/objects/Exceptions.h>
#include <keel/resources/Icon.h>
#include <keel/resources/VersionInfo.h>

namespace {

using namespace keel;
using namespace keel::test;
namespace fs = std::filesystem;

const fs::path KPrefix = KEEL_INSTALL_PREFIX;
const std::string KAppId = "dev.keel.Form1";
const fs::path KDesktopFile = KPrefix / "share/applications" / (KAppId + ".desktop");
const fs::path KMetainfoFile = KPrefix / "share/metainfo" / (KAppId + ".metainfo.xml");

fs::path IconPath(int Size) {
    const std::string Dir = std::to_string(Size) + "x" + std::to_string(Size);
    return KPrefix / "share/icons/hicolor" / Dir / "apps" / (KAppId + ".png");
}

// The bytes of one resource of the installed program, through the installed tool.
std::vector<std::byte> InstalledResource(const std::string& Type, const std::string& Name) {
    TRun Extract = RunProgram({(KPrefix / "bin/list-resources").string(), (KPrefix / "bin/form1").string(), "--extract", Type, Name},
                       false);
    if (Extract.ExitCode != 0) throw Exception("list-resources --extract " + Type + " " + Name + " failed");
    return AsBytes(Extract.Output);
}

// Keys of the [Desktop Entry] group; a repeated key is recorded as an error.
std::map<std::string, std::string> ReadDesktopEntry(std::vector<std::string>& Errors) {
    std::map<std::string, std::string> Keys;
    std::istringstream In(ReadFile(KDesktopFile));
    std::string Line, Group;
    while (std::getline(In, Line)) {
        if (Line.empty() || Line[0] == '#') continue;
        if (Line.front() == '[') {
            Group = Line;
            continue;
        }
        const std::size_t Eq = Line.find('=');
        if (Group != "[Desktop Entry]" || Eq == std::string::npos) continue;
        if (!Keys.emplace(Line.substr(0, Eq), Line.substr(Eq + 1)).second) Errors.push_back("repeated key " + Line);
    }
    return Keys;
}

// The text of every <Tag ...>text</Tag> in Xml, and the attributes of each opening tag.
struct TElement {
    std::string Attributes;
    std::string Text;
};
std::vector<TElement> Elements(const std::string& Xml, const std::string& Tag) {
    std::vector<TElement> Found;
    const std::regex Pattern("<" + Tag + "(\\s[^>]*?)?(/>|>([^<]*)</" + Tag + ">)");
    for (auto It = std::sregex_iterator(Xml.begin(), Xml.end(), Pattern); It != std::sregex_iterator(); ++It)
        Found.push_back({(*It)[1].str(), (*It)[3].str()});
    return Found;
}

std::string Attribute(const std::string& Attributes, const std::string& Name) {
    std::smatch M;
    if (std::regex_search(Attributes, M, std::regex("\\b" + Name + "=\"([^\"]*)\""))) return M[1].str();
    return {};
}

TEST(InstalledTree, HoldsEveryFileInItsPlace) {
    struct TRow {
        const char* Name;
        fs::path Path;
        bool Executable;
    } Rows[] = {
        {"the program", KPrefix / "bin/form1", true},
        {"the type listing tool", KPrefix / "bin/describe-types", true},
        {"the resource listing tool", KPrefix / "bin/list-resources", true},
        {"the desktop entry", KDesktopFile, false},
        {"the AppStream metadata", KMetainfoFile, false},
        {"the icon at 16 px", IconPath(16), false},
        {"the icon at 24 px", IconPath(24), false},
        {"the icon at 32 px", IconPath(32), false},
        {"the icon at 48 px", IconPath(48), false},
        {"the icon at 256 px", IconPath(256), false},
        {"the program's man page", KPrefix / "share/man/man1/form1.1", false},
        {"describe-types' man page", KPrefix / "share/man/man1/describe-types.1", false},
        {"list-resources' man page", KPrefix / "share/man/man1/list-resources.1", false},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        ASSERT_TRUE(fs::is_regular_file(Row.Path)) << Row.Path << " is missing";
        EXPECT_GT(fs::file_size(Row.Path), 0u) << Row.Path;
        EXPECT_EQ(::access(Row.Path.c_str(), X_OK) == 0, Row.Executable) << Row.Path << " executable bit";
    }
}

TEST(DesktopEntry, HasTheKeysALauncherNeeds) {
    std::vector<std::string> Errors;
    std::map<std::string, std::string> Keys = ReadDesktopEntry(Errors);
    EXPECT_EQ(Errors, std::vector<std::string>{});
    struct TRow {
        const char* Key;
        const char* Value;
    } Rows[] = {
        {"Type", "Application"},    {"Name", "Form1"},          {"Exec", "form1"},
        {"Icon", "dev.keel.Form1"}, {"StartupNotify", "true"}, {"StartupWMClass", "Form1"},
        {"Terminal", "false"},      {"Categories", "Development;"},
    };
    for (const TRow& Row : Rows) EXPECT_EQ(Keys[Row.Key], Row.Value) << "key " << Row.Key;
    EXPECT_NE(Keys["Comment"], "") << "the desktop entry has no Comment";
    // What the entry names must be installed with it.
    EXPECT_TRUE(fs::is_regular_file(KPrefix / "bin" / Keys["Exec"])) << "Exec names a program not installed";
    EXPECT_TRUE(fs::is_regular_file(IconPath(48).parent_path() / (Keys["Icon"] + ".png"))) << "Icon names no installed icon";
}

TEST(DesktopEntry, PassesDesktopFileValidate) {
    if (FindProgram("desktop-file-validate").empty())
        KEEL_SKIP("desktop-file-validate is not installed: Debian package desktop-file-utils");
    TRun Validate = RunProgram({"desktop-file-validate", KDesktopFile.string()});
    EXPECT_EQ(Validate.ExitCode, 0);
    // Hints and warnings are printed with a zero status too; a clean entry prints nothing.
    EXPECT_EQ(Validate.Output, "");
}

// Launchers match the windows that appear to the entry through WM_CLASS's class part, and
// desktops show that part to users, so StartupWMClass must be what the running program sets:
// the application's name, on the main window and on the leader that carries the group.
TEST(DesktopEntry, StartupWMClassIsTheClassOfTheRunningProgramsWindows) {
    TTestDisplay Display;
    if (!Display.Started()) KEEL_SKIP(Display.SkipReason());
    std::vector<std::string> Errors;
    const std::string Expected = ReadDesktopEntry(Errors)["StartupWMClass"];
    TChildProcess Program;
    // The program keeps its three sample objects for its whole life, as it is meant to;
    // the end-to-end tests own that behaviour, so the leak report is off here.
    ASSERT_TRUE(Program.Start({(KPrefix / "bin/form1").string()}, {Display.EnvironmentSetting(), "ASAN_OPTIONS=detect_leaks=0"}));
    const Window W = Display.WaitForWindow("Form1");
    ASSERT_NE(W, 0u) << "no window named Form1 appeared; the program said: " << Program.Output();
    const std::vector<long> Leader = Display.GetProperty(W, "WM_CLIENT_LEADER").Items;
    ASSERT_EQ(Leader.size(), 1u) << "the window names no leader";
    for (Window Each : {W, static_cast<Window>(Leader[0])}) {
        const std::string Class = Display.GetProperty(Each, "WM_CLASS").Text();
        // WM_CLASS holds "instance\0class\0".
        const std::size_t Nul = Class.find('\0');
        ASSERT_NE(Nul, std::string::npos) << "WM_CLASS is '" << Class << "'";
        EXPECT_EQ(Class.substr(0, Nul), "form1") << "instance part of window " << Each;
        EXPECT_EQ(Class.substr(Nul + 1, Class.find('\0', Nul + 1) - Nul - 1), Expected) << "class part of window " << Each;
    }
    Display.SendDeleteWindow(W);
    EXPECT_TRUE(Program.Wait()) << "form1 did not end after the close request";
    EXPECT_EQ(Program.Outcome(), "exit 0") << Program.Output();
}

// Wayland shells find a window's desktop entry (its name and icon) by the window's app_id:
// the entry's file name, less ".desktop", must be the id the program gives its windows.
TEST(DesktopEntry, FileNameIsTheAppIdOfTheProgramsWindows) {
    const std::string AppId = ApplicationDesktopId("form1");
    EXPECT_EQ(AppId, KAppId);
    EXPECT_TRUE(fs::is_regular_file(KPrefix / "share/applications" / (AppId + ".desktop")))
        << "no desktop entry named after the app_id " << AppId;
}

TEST(Metainfo, DescribesTheInstalledApplication) {
    const std::string Xml = ReadFile(KMetainfoFile);
    auto Texts = [&](const std::string& Tag) {
        std::vector<std::string> T;
        for (const TElement& E : Elements(Xml, Tag)) T.push_back(E.Text);
        return T;
    };
    struct TRow {
        const char* Tag;
        std::vector<std::string> Texts;
    } Rows[] = {
        {"id", {KAppId}},
        {"name", {"Form1"}},
        {"metadata_license", {"CC0-1.0"}},
        {"project_license", {"MIT"}},
        {"launchable", {KAppId + ".desktop"}},
        {"binary", {"form1", "describe-types", "list-resources"}},
    };
    for (const TRow& Row : Rows) EXPECT_EQ(Texts(Row.Tag), Row.Texts) << "<" << Row.Tag << ">";
    EXPECT_EQ(Texts("summary").size(), 1u);

    EXPECT_NE(Xml.find("<component type=\"desktop-application\">"), std::string::npos);
    ASSERT_EQ(Elements(Xml, "launchable").size(), 1u);
    EXPECT_EQ(Attribute(Elements(Xml, "launchable")[0].Attributes, "type"), "desktop-id");
    EXPECT_TRUE(fs::is_regular_file(KPrefix / "share/applications" / Texts("launchable")[0])) << "launchable not installed";
    for (const std::string& Binary : Texts("binary"))
        EXPECT_TRUE(fs::is_regular_file(KPrefix / "bin" / Binary)) << "provided binary " << Binary << " not installed";
    ASSERT_EQ(Elements(Xml, "content_rating").size(), 1u);
    EXPECT_EQ(Attribute(Elements(Xml, "content_rating")[0].Attributes, "type"), "oars-1.1");
    ASSERT_EQ(Elements(Xml, "release").size(), 1u);
    EXPECT_EQ(Attribute(Elements(Xml, "release")[0].Attributes, "date"), "2026-12-15");
}

TEST(Metainfo, ReleaseIsTheVersionEmbeddedInTheProgram) {
    const TVersionInfo Info = ParseVersionInfo(InstalledResource("VERSION", "1"));
    const std::vector<TElement> Releases = Elements(ReadFile(KMetainfoFile), "release");
    ASSERT_EQ(Releases.size(), 1u);
    const std::string Release = Attribute(Releases[0].Attributes, "version");
    EXPECT_EQ(Release, Info.Fixed.ProductVersion.ToString()) << "fixed product version";
    EXPECT_EQ(Release, Info.StringValue("ProductVersion")) << "ProductVersion string";
    EXPECT_EQ(Release, "1.0.0.0");
}

TEST(Metainfo, PassesAppstreamcliValidate) {
    if (FindProgram("appstreamcli").empty()) KEEL_SKIP("appstreamcli is not installed: Debian package appstream");
    TRun Validate = RunProgram({"appstreamcli", "validate", "--no-net", "--no-color", KMetainfoFile.string()});
    EXPECT_EQ(Validate.ExitCode, 0) << Validate.Output;
    // Errors, warnings and infos are lines "E: ", "W: ", "I: "; a clean file has none.
    EXPECT_FALSE(std::regex_search(Validate.Output, std::regex("(^|\n)[EWI]: "))) << Validate.Output;
}

TEST(ThemeIcons, AreTheProgramsEmbeddedIconPixelForPixel) {
    if (std::string Why = ImageMagickMissing(); !Why.empty()) KEEL_SKIP(Why);
    const std::vector<TArgbImage> Images = DecodeIconImages32(InstalledResource("ICON", "MAINICON"));
    std::set<int> Sizes;
    for (const TArgbImage& Image : Images) {
        SCOPED_TRACE(std::to_string(Image.Width) + " px");
        Sizes.insert(Image.Width);
        std::string Error;
        std::optional<TArgbImage> Png = DecodePngWithImageMagick(IconPath(Image.Width), Error);
        ASSERT_TRUE(Png) << Error;
        EXPECT_EQ(FirstDifference(Image, *Png), "");
    }
    EXPECT_EQ(Sizes, (std::set<int>{16, 24, 32, 48, 256})) << "sizes of the embedded icon's 32-bit images";
    // No size beyond those: a stale file would be an icon the program no longer has.
    std::set<int> Installed;
    for (const auto& Entry : fs::recursive_directory_iterator(KPrefix / "share/icons"))
        if (Entry.is_regular_file()) {
            int W = 0, H = 0;
            const std::string Dir = Entry.path().parent_path().parent_path().filename().string();
            EXPECT_EQ(std::sscanf(Dir.c_str(), "%dx%d", &W, &H), 2) << Entry.path();
            EXPECT_EQ(Entry.path(), IconPath(W));
            Installed.insert(W);
        }
    EXPECT_EQ(Installed, Sizes);
}

// The man page in plain text, as man would show it, and groff's warnings about it.
std::string FormatManPage(const fs::path& Page, std::string& Warnings) {
    TRun Warn = RunProgram({"groff", "-man", "-Tutf8", "-ww", "-z", Page.string()});
    Warnings = Warn.Output;
    // Lines long enough that no option is hyphenated; runs of spaces from justification
    // collapsed to one.
    TRun Text = RunProgram({"groff", "-man", "-Tascii", "-rLL=400n", "-rHY=0", "-P-cbou", Page.string()}, false);
    return std::regex_replace(Text.Output, std::regex(" {2,}"), " ");
}

TEST(ManPages, FormatCleanlyAndCoverEveryOptionOfHelp) {
    if (FindProgram("groff").empty()) KEEL_SKIP("groff is not installed: Debian package groff-base");
    struct TRow {
        const char* Page;
        const char* Name;      // what the NAME section must start with
        const char* Program;   // whose --help options the page must describe; null: none
    } Rows[] = {
        {"form1.1", "form1 - ", nullptr},
        {"describe-types.1", "describe-types - ", "describe-types"},
        {"list-resources.1", "list-resources - ", "list-resources"},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Page);
        std::string Warnings;
        const std::string Text = FormatManPage(KPrefix / "share/man/man1" / Row.Page, Warnings);
        EXPECT_EQ(Warnings, "");
        const std::size_t NameAt = Text.find("NAME\n");
        ASSERT_NE(NameAt, std::string::npos) << Text;
        std::string Name = Text.substr(NameAt + 5, Text.find('\n', NameAt + 5) - NameAt - 5);
        Name.erase(0, Name.find_first_not_of(' '));
        EXPECT_EQ(Name.substr(0, std::string(Row.Name).size()), Row.Name);
        if (Row.Program == nullptr) continue;
        TRun Help = RunProgram({(KPrefix / "bin" / Row.Program).string(), "--help"});
        ASSERT_EQ(Help.ExitCode, 0) << Help.Output;
        const std::regex Option("--[a-z][a-z-]*");
        for (auto It = std::sregex_iterator(Help.Output.begin(), Help.Output.end(), Option); It != std::sregex_iterator();
             ++It)
            EXPECT_NE(Text.find(It->str()), std::string::npos) << "the page does not mention " << It->str();
    }
}

}  // namespace
