/*
 * Drives a desktop watch with a real event loop and a temporary folder, and checks that its
 * colours follow the kdeglobals file there. The callback counts changes, and every step waits for
 * the next count before it looks at the settings. The choice of the configuration folder is
 * checked apart from that, on plain strings.
 */
#include <keel/linux/DesktopWatch.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace keel {
namespace {

using namespace std::chrono_literals;

// Runs the loop until Done says so or a generous limit passes; false then.
template <typename F>
bool RunUntil(TEventLoop& Loop, F Done) {
    // Each wait ends after 100 ms at the latest, so Done and the limit are looked at again even
    // when no event comes.
    auto Limit = TEventLoop::TClock::now() + 10s;
    while (!Done()) {
        if (TEventLoop::TClock::now() > Limit) return false;
        Loop.RunOnce(TEventLoop::TClock::now() + 100ms);
    }
    return true;
}

TEST(DesktopWatch, FollowsKdeglobalsAsItIsWrittenReplacedAndRemoved) {
    namespace fs = std::filesystem;
    // mkdtemp writes the chosen name over the X's, so this has to be an array of its own.
    char Template[] = "/tmp/keel-desktop-XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    fs::path Folder = Template;
    // Clears the folder even when an ASSERT returns early. Declared before the loop and the watch,
    // it is destroyed after them.
    struct TRemove {
        fs::path Path;
        ~TRemove() { fs::remove_all(Path); }
    } Remove{Folder};
    auto Write = [&](const fs::path& Path, const char* Face) {
        std::ofstream(Path) << "[Colors:Button]\nBackgroundNormal=" << Face << "\n";
    };
    Write(Folder / "kdeglobals", "10,20,30");

    TEventLoop Loop;
    int Changes = 0;
    TDesktopWatch Watch(Loop, Folder.string(), [&] { ++Changes; });
    EXPECT_EQ(Watch.Settings().SystemColor(15), std::nullopt) << "not read on the way to the first frame";
    ASSERT_TRUE(RunUntil(Loop, [&] { return Changes == 1; }));
    EXPECT_EQ(Watch.Settings().SystemColor(15), 0x0A141Eu);

    Write(Folder / "kdeglobals", "40,50,60");
    ASSERT_TRUE(RunUntil(Loop, [&] { return Changes == 2; })) << "written in place";
    EXPECT_EQ(Watch.Settings().SystemColor(15), 0x28323Cu);

    Write(Folder / "kdeglobals.new", "70,80,90");
    // The rename puts a different file under the same name, so following only the old file would
    // miss it.
    fs::rename(Folder / "kdeglobals.new", Folder / "kdeglobals");
    ASSERT_TRUE(RunUntil(Loop, [&] { return Changes == 3; })) << "replaced";
    EXPECT_EQ(Watch.Settings().SystemColor(15), 0x46505Au);

    fs::remove(Folder / "kdeglobals");
    ASSERT_TRUE(RunUntil(Loop, [&] { return Changes == 4; })) << "removed";
    EXPECT_EQ(Watch.Settings().SystemColor(15), std::nullopt);

    // Another source's change that gives the same colours is not a change.
    Watch.Update([](TDesktopSettings& S) { S.CursorSize = 48; });
    Watch.Update([](TDesktopSettings& S) { S.Scheme = TColorScheme::PreferDark; });
    // The two updates together raise the count by one, from 4 to 5, without the loop running in
    // between.
    EXPECT_EQ(Changes, 5);
}

TEST(DesktopWatch, ConfigHomeFollowsTheBaseDirectoryRules) {
    EXPECT_EQ(TDesktopWatch::ConfigHome("/x/config", "/home/u"), "/x/config");
    EXPECT_EQ(TDesktopWatch::ConfigHome("relative", "/home/u"), "/home/u/.config");
    EXPECT_EQ(TDesktopWatch::ConfigHome(nullptr, "/home/u"), "/home/u/.config");
    EXPECT_EQ(TDesktopWatch::ConfigHome(nullptr, nullptr), "");
}

}  // namespace
}  // namespace keel
