#include <keel/linux/FontCache.h>
#include <keel/linux/Text.h>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace keel {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with everything in it.
class TScratch {
public:
    TScratch() {
        std::string Template = (fs::temp_directory_path() / "keel-fontcache-XXXXXX").string();
        if (::mkdtemp(Template.data())) FPath = Template;
    }
    ~TScratch() {
        std::error_code Ignored;
        if (!FPath.empty()) fs::remove_all(FPath, Ignored);
    }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

std::string Slurp(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Out;
    Out << In.rdbuf();
    return Out.str();
}

TFontCacheEntry Entry(std::string Family = "Sans", std::string File = "/usr/share/fonts/a.ttf") {
    TFontCacheEntry E;
    E.Key = TFontKey{std::move(Family), 13, true, false};
    E.Match.File = std::move(File);
    E.Match.Index = 2;
    E.Match.Size26 = 13 * 64;
    E.Match.Embolden = true;
    E.Match.Slanted = true;
    E.Match.Matrix[1] = 0x3000;
    E.Match.Rendering = TGlyphRendering{false, true, THintStyle::Full, TSubpixelOrder::VBgr, true};
    E.Match.FileSize = 123456;
    E.Match.FileTime = -42;
    return E;
}

// A good entry's line with field At replaced by Value.
std::string LineWith(std::size_t At, const std::string& Value) {
    std::string Text = TFontCache::Format({Entry()});
    std::string Line = Text.substr(Text.find('\n') + 1);
    Line.pop_back();  // its line end
    std::vector<std::string> Fields;
    std::size_t Start = 0;
    for (std::size_t Tab; (Tab = Line.find('\t', Start)) != std::string::npos; Start = Tab + 1)
        Fields.push_back(Line.substr(Start, Tab - Start));
    Fields.push_back(Line.substr(Start));
    Fields.at(At) = Value;
    std::string Out;
    for (std::size_t I = 0; I < Fields.size(); ++I) Out += (I ? "\t" : "") + Fields[I];
    return Out + "\n";
}

TEST(FontCache, EntriesSurviveFormatAndParse) {
    std::vector<TFontCacheEntry> Entries{Entry(), Entry("Noto Sans CJK JP", "/opt/fonts/x y.otc")};
    Entries[1].Key.Italic = true;
    Entries[1].Match.Slanted = false;
    Entries[1].Match.Rendering = TGlyphRendering{};
    std::vector<TFontCacheEntry> Back = TFontCache::Parse(TFontCache::Format(Entries));
    ASSERT_EQ(Back.size(), 2u);
    for (std::size_t I = 0; I < 2; ++I) {
        EXPECT_EQ(Back[I].Key, Entries[I].Key);
        EXPECT_EQ(Back[I].Match, Entries[I].Match);
    }
    // Fields that cannot be written as they are leave their entry out.
    EXPECT_EQ(TFontCache::Parse(TFontCache::Format({Entry("Tab\tbed"), Entry("Sans", "relative.ttf")})).size(), 0u);
}

TEST(FontCache, MalformedOrHostileContentsAreLeftOut) {
    const std::string Header = "keel-fonts 1\n";
    const std::string Good = LineWith(0, "Sans");
    std::string Huge = Header;
    while (Huge.size() <= TFontCache::MaxBytes) Huge += Good;
    std::string Many = Header;
    for (std::size_t I = 0; I < TFontCache::MaxEntries + 10; ++I) Many += LineWith(0, "F" + std::to_string(I));
    struct TCase {
        const char* What;
        std::string Text;
        std::size_t Entries;
    } Cases[] = {
        {"good", Header + Good, 1},
        {"empty", "", 0},
        {"no header", Good, 0},
        {"another version", "keel-fonts 2\n" + Good, 0},
        {"header only, not ended", "keel-fonts 1", 0},
        {"binary", std::string("\0\xff\xfe\n\0\0", 6), 0},
        {"last line cut", Header + Good.substr(0, Good.size() - 4), 0},
        {"last line without its end", Header + Good.substr(0, Good.size() - 1), 0},
        {"a field short", Header + Good.substr(0, Good.rfind('\t', Good.size() - 3)) + "\t\n", 0},
        {"a field more", Header + Good.substr(0, Good.size() - 1) + "7\t\n", 0},
        {"empty family", Header + LineWith(0, ""), 0},
        {"height not a number", Header + LineWith(1, "13px"), 0},
        {"height zero", Header + LineWith(1, "0"), 0},
        {"height negative", Header + LineWith(1, "-13"), 0},
        {"height past the bound", Header + LineWith(1, "65536"), 0},
        {"number overflowing", Header + LineWith(18, "99999999999999999999"), 0},
        {"number with sign and space", Header + LineWith(5, " +1"), 0},
        {"flag not 0 or 1", Header + LineWith(2, "2"), 0},
        {"relative font file", Header + LineWith(4, "fonts/a.ttf"), 0},
        {"empty font file", Header + LineWith(4, ""), 0},
        {"hint style out of range", Header + LineWith(15, "4"), 0},
        {"subpixel order out of range", Header + LineWith(16, "5"), 0},
        {"negative file size", Header + LineWith(18, "-1"), 0},
        {"carriage return in a field", Header + LineWith(0, "Sans\r"), 0},
        {"bad line between good ones", Header + LineWith(0, "A") + "garbage\n\n" + LineWith(0, "B"), 2},
        {"the same font twice: the first kept", Header + Good + LineWith(4, "/other.ttf"), 1},
        {"larger than the cap", Huge, 0},
        {"more entries than the cap", Many, TFontCache::MaxEntries},
    };
    for (const TCase& C : Cases) {
        std::vector<TFontCacheEntry> Entries = TFontCache::Parse(C.Text);
        EXPECT_EQ(Entries.size(), C.Entries) << C.What;
        if (std::string(C.What) == "the same font twice: the first kept" && !Entries.empty()) {
            EXPECT_EQ(Entries[0].Match.File, Entry().Match.File);
        }
    }
}

TEST(FontCache, PathFollowsTheCacheHome) {
    EXPECT_EQ(TFontCache::PathFor("/c", "/h"), "/c/keel/fonts");
    EXPECT_EQ(TFontCache::PathFor(nullptr, "/h"), "/h/.cache/keel/fonts");
    EXPECT_EQ(TFontCache::PathFor("relative", "/h"), "/h/.cache/keel/fonts");
    EXPECT_EQ(TFontCache::PathFor("", nullptr), "");
    EXPECT_EQ(TFontCache::PathFor(nullptr, "relative"), "");
}

TEST(FontCache, WritesAtomicallyAndReadsOnlySmallRegularFiles) {
    TScratch S;
    ASSERT_FALSE(S.Path().empty());
    std::string Path = S.Path() + "/home/keel/fonts";  // neither folder there yet
    ASSERT_TRUE(TFontCache::Write(Path, {Entry()}));
    EXPECT_EQ(TFontCache::Read(Path).size(), 1u);
    ASSERT_TRUE(TFontCache::Write(Path, {Entry("A"), Entry("B")}));
    EXPECT_EQ(TFontCache::Read(Path).size(), 2u);
    // Nothing but the file is left in its folder (the temporary one was renamed over it).
    EXPECT_EQ(std::distance(fs::directory_iterator(S.Path() + "/home/keel"), fs::directory_iterator()), 1);

    // Too big: not read at all.
    std::string Big = S.Path() + "/big";
    {
        std::string Text = TFontCache::Format({Entry()});
        std::ofstream(Big) << Text << std::string(TFontCache::MaxBytes, '#');
    }
    EXPECT_TRUE(TFontCache::Read(Big).empty());
    // Not a regular file: a folder, and a FIFO nobody writes to (which must not block).
    EXPECT_TRUE(TFontCache::Read(S.Path()).empty());
    std::string Fifo = S.Path() + "/fifo";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    EXPECT_TRUE(TFontCache::Read(Fifo).empty());
    EXPECT_TRUE(TFontCache::Read(S.Path() + "/missing").empty());
    // A folder that cannot be made: no file, no crash.
    EXPECT_FALSE(TFontCache::Write(Big + "/keel/fonts", {Entry()}));
}

TEST(FontCache, AnEntryIsCurrentOnlyWhileItsFontFileIsUnchanged) {
    TScratch S;
    TFontMatch M;
    M.File = S.Path() + "/font.ttf";
    std::ofstream(M.File) << "glyphs";
    ASSERT_TRUE(TFontCache::Stamp(M));
    EXPECT_EQ(M.FileSize, 6);
    EXPECT_TRUE(TFontCache::Current(M));
    TFontMatch Resized = M;
    Resized.FileSize = 7;
    EXPECT_FALSE(TFontCache::Current(Resized));
    TFontMatch Touched = M;
    Touched.FileTime -= 1;
    EXPECT_FALSE(TFontCache::Current(Touched));
    TFontMatch Gone = M;
    Gone.File = S.Path() + "/gone.ttf";
    EXPECT_FALSE(TFontCache::Current(Gone));
}

// The renderer with a cache while fontconfig loads. fontconfig is held back by its
// configuration file being a FIFO that the test writes only when it has looked at what the
// renderer draws meanwhile. Needs a process of its own (ctest gives each test one): the
// renderer is made once a process.
TEST(FontCache, TheRendererUsesCurrentEntriesUntilFontconfigAnswersAndNeverStaleOnes) {
    if (TTextRenderer::Ready() || TTextRenderer::Preloading()) GTEST_SKIP() << "the renderer is made already";
    const std::string FontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";  // fonts-dejavu-core
    ASSERT_TRUE(fs::is_regular_file(FontFile)) << FontFile << " missing (scripts/setup.sh installs it)";
    TScratch S;
    ASSERT_FALSE(S.Path().empty());
    ::setenv("XDG_CACHE_HOME", S.Path().c_str(), 1);
    std::string Config = S.Path() + "/fonts.conf";
    ASSERT_EQ(::mkfifo(Config.c_str(), 0600), 0);
    ::setenv("FONTCONFIG_FILE", Config.c_str(), 1);
    // Held open for writing, so fontconfig's open does not block and its read waits for us.
    int Gate = ::open(Config.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(Gate, 0);

    // Three fonts at 13 pixels that the cache says are 90 pixels: one current, one whose file
    // changed since, one whose file is gone.
    auto Font = [](const char* Family) {
        TNativeFont F;
        F.Name = Family;
        F.PixelHeight = 13;
        return F;
    };
    TFontCacheEntry Fresh;
    Fresh.Key = TFontKey{"KeelFresh", 13, false, false};
    Fresh.Match.File = FontFile;
    Fresh.Match.Size26 = 90 * 64;
    ASSERT_TRUE(TFontCache::Stamp(Fresh.Match));
    TFontCacheEntry Stale = Fresh, Gone = Fresh;
    Stale.Key.Family = "KeelStale";
    Stale.Match.FileTime += 1;
    Gone.Key.Family = "KeelGone";
    Gone.Match.File = S.Path() + "/gone.ttf";
    std::string CachePath = S.Path() + "/keel/fonts";
    ASSERT_TRUE(TFontCache::Write(CachePath, {Fresh, Stale, Gone}));

    TTextRenderer::StartLoading(Font("KeelFresh"));
    ASSERT_TRUE(TTextRenderer::Preloading()) << "no thread";
    EXPECT_TRUE(TTextRenderer::Drawable(Font("KeelFresh")));
    EXPECT_FALSE(TTextRenderer::Drawable(Font("KeelStale")));
    EXPECT_FALSE(TTextRenderer::Drawable(Font("KeelGone")));
    EXPECT_FALSE(TTextRenderer::Drawable(Font("sans")));
    TTextRenderer* R = TTextRenderer::Get();
    ASSERT_NE(R, nullptr);
    EXPECT_GT(R->Height("Ag", Font("KeelFresh")), 80) << "the current entry was not used";
    EXPECT_FALSE(TTextRenderer::Ready());

    // fontconfig gets its configuration (the system's), answers 13 pixels: the face opens
    // again, and the cache is rewritten with that answer.
    std::string Text = "<?xml version=\"1.0\"?><fontconfig><include ignore_missing=\"yes\">/etc/fonts/fonts.conf"
                       "</include></fontconfig>";
    ASSERT_EQ(::write(Gate, Text.data(), Text.size()), static_cast<ssize_t>(Text.size()));
    // fontconfig opens the file more than once: from now on it is a regular file.
    std::ofstream(S.Path() + "/regular.conf") << Text;
    ASSERT_EQ(::rename((S.Path() + "/regular.conf").c_str(), Config.c_str()), 0);
    ::close(Gate);
    EXPECT_TRUE(TTextRenderer::Settle());
    EXPECT_TRUE(TTextRenderer::Ready());
    int Height = R->Height("Ag", Font("KeelFresh"));
    EXPECT_GT(Height, 5);
    EXPECT_LT(Height, 30);
    EXPECT_LT(R->Height("Ag", Font("KeelStale")), 30) << "the stale entry was used";
    EXPECT_LT(R->Height("Ag", Font("KeelGone")), 30);
    bool Rewritten = false;
    for (const TFontCacheEntry& E : TFontCache::Read(CachePath))
        if (E.Key == Fresh.Key) Rewritten = E.Match.Size26 == 13 * 64;
    EXPECT_TRUE(Rewritten) << Slurp(CachePath);
    // Nothing changes on a second look.
    EXPECT_FALSE(TTextRenderer::Settle());
    ::unsetenv("FONTCONFIG_FILE");
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace keel
