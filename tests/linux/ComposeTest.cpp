/*
 * Feeds key presses to a TComposer and checks, press by press, whether the key is swallowed or
 * which text it types. The fixture points XCOMPOSEFILE at a test table before each composer is
 * built, and the table test turns each row of presses into a list of outcomes to compare with the
 * expected one. Further tests cover Reset, a composer whose library cannot be loaded, and the
 * choice of locale from three environment values.
 */
#include <keel/linux/Compose.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace keel {
namespace {

// Key symbols (the numbering X11 and xkbcommon share).
constexpr std::uint32_t DeadAcute = 0xfe51, DeadTilde = 0xfe53, MultiKey = 0xff20, ShiftL = 0xffe1,
                        BackSpace = 0xff08, Left = 0xff51;

struct TKeyPress {
    std::uint32_t Keysym;
    const char* Text;  // what the key types on its own
    // Marks a press that is a command rather than typing; it must come through even in the middle
    // of a sequence, with its own text.
    bool Command = false;
};

// What a press gives: nothing at all (its KeyDown and text dropped), or the text it types.
constexpr const char* Dropped = nullptr;

struct TComposeRow {
    const char* Name;
    std::vector<TKeyPress> Presses;
    // Dropped is a null pointer and differs from "", which stands for a key that passes through
    // but types nothing, such as Shift.
    std::vector<const char*> Expected;  // per press
};

// XCOMPOSEFILE names the fixture table for the life of the test, so that no installed
// locale's table is read.
class ComposeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied because the setenv below may invalidate the pointer from getenv.
        if (const char* Old = std::getenv("XCOMPOSEFILE")) FOld = Old;
        ::setenv("XCOMPOSEFILE", KEEL_TEST_COMPOSE_FILE, 1);
    }
    void TearDown() override {
        // An engaged but empty FOld means the variable was set to "", which is restored as such
        // and not unset.
        if (FOld)
            ::setenv("XCOMPOSEFILE", FOld->c_str(), 1);
        else
            ::unsetenv("XCOMPOSEFILE");
    }

private:
    std::optional<std::string> FOld;
};

std::vector<const char*> Outcomes(TComposer& Composer, const std::vector<TKeyPress>& Presses,
                                  std::vector<std::string>& Texts) {
    std::vector<const char*> Out;
    // The returned pointers refer to the characters of the strings in Texts. A reallocation would
    // move short strings, whose characters can lie inside the string object, and leave those
    // pointers dangling. For the same reason the caller owns Texts and must keep it as long as the
    // result.
    Texts.reserve(Presses.size());
    for (const TKeyPress& P : Presses) {
        TComposer::TPress R = Composer.Press(P.Keysym, P.Text, P.Command);
        Texts.push_back(R.Text);
        Out.push_back(R.Consumed ? Dropped : Texts.back().c_str());
        if (R.Consumed) {
            EXPECT_EQ(R.Text, "") << "a consumed key types nothing";
        }
    }
    return Out;
}

TEST_F(ComposeTest, SequencesFromTheTable) {
    const TComposeRow Rows[] = {
        {"a dead key and a letter", {{DeadAcute, ""}, {'e', "e"}}, {Dropped, "é"}},
        {"the capital through Shift, which the sequence passes over",
         {{DeadAcute, ""}, {ShiftL, ""}, {'E', "E"}},
         {Dropped, "", "É"}},
        {"Multi_key and two keys", {{MultiKey, ""}, {'o', "o"}, {'c', "c"}}, {Dropped, Dropped, "©"}},
        {"Multi_key and three keys", {{MultiKey, ""}, {'-', "-"}, {'-', "-"}, {'-', "-"}},
         {Dropped, Dropped, Dropped, "—"}},
        {"a result beyond Latin-1", {{MultiKey, ""}, {'=', "="}, {'C', "C"}}, {Dropped, Dropped, "€"}},
        {"a result given as a key symbol", {{DeadTilde, ""}, {'n', "n"}}, {Dropped, "ñ"}},
        {"a key that is not part of any sequence types itself", {{'x', "x"}, {'e', "e"}}, {"x", "e"}},
        {"a cancelled sequence drops its keys; the next key types again",
         {{DeadAcute, ""}, {'q', "q"}, {'a', "a"}},
         {Dropped, Dropped, "a"}},
        {"a cancelled sequence three keys in", {{MultiKey, ""}, {'o', "o"}, {'x', "x"}, {'o', "o"}},
         {Dropped, Dropped, Dropped, "o"}},
        {"Backspace cancels without deleting", {{DeadAcute, ""}, {BackSpace, "\b"}, {'e', "e"}},
         {Dropped, Dropped, "e"}},
        {"a navigation key cancels too", {{DeadAcute, ""}, {Left, ""}}, {Dropped, Dropped}},
        {"a command key ends the sequence and stays a command",
         {{DeadAcute, ""}, {'e', "\x05", true}, {'e', "e"}},
         {Dropped, "\x05", "e"}},
        {"outside a sequence keys without text pass", {{Left, ""}, {ShiftL, ""}}, {"", ""}},
    };
    for (const TComposeRow& Row : Rows) {
        // A new composer for every row, so that a sequence left open by one row cannot swallow
        // keys of the next.
        TComposer Composer("C");
        std::vector<std::string> Texts;
        std::vector<const char*> Got = Outcomes(Composer, Row.Presses, Texts);
        ASSERT_TRUE(Composer.HasTable()) << "the fixture table is read";
        ASSERT_EQ(Got.size(), Row.Expected.size());
        for (std::size_t I = 0; I < Got.size(); ++I) {
            // Null is sorted out first, so that a wrongly dropped key and a wrong text give
            // different messages.
            if (Row.Expected[I] == Dropped)
                EXPECT_EQ(Got[I], Dropped) << Row.Name << ": press " << I << " is dropped";
            else if (Got[I] == Dropped)
                ADD_FAILURE() << Row.Name << ": press " << I << " was dropped, expected \"" << Row.Expected[I] << '"';
            else
                EXPECT_STREQ(Got[I], Row.Expected[I]) << Row.Name << ": press " << I;
        }
        EXPECT_FALSE(Composer.Composing()) << Row.Name << ": no sequence is left under way";
    }
}

TEST_F(ComposeTest, ResetDropsTheSequenceUnderWay) {
    TComposer Composer("C");
    EXPECT_TRUE(Composer.Press(DeadAcute, "", false).Consumed);
    EXPECT_TRUE(Composer.Composing());
    Composer.Reset();
    EXPECT_FALSE(Composer.Composing());
    // Had the dead key survived the reset, this press would have given "é".
    EXPECT_EQ(Composer.Press('e', "e", false).Text, "e");
}

TEST_F(ComposeTest, WithoutTheLibraryKeysTypeThemselves) {
    // No library of this name is expected to load, so there is no table; the dead key then passes
    // through with its empty text instead of starting a sequence.
    TComposer Composer("C", "libkeel-no-such-xkbcommon.so.0");
    for (TKeyPress P : {TKeyPress{DeadAcute, ""}, TKeyPress{'e', "e"}}) {
        TComposer::TPress R = Composer.Press(P.Keysym, P.Text, false);
        EXPECT_FALSE(R.Consumed);
        EXPECT_EQ(R.Text, P.Text);
    }
    EXPECT_FALSE(Composer.HasTable());
}

TEST(ComposeLocale, TheFirstSetOfLcAllLcCtypeLang) {
    struct {
        const char *LcAll, *LcCtype, *Lang, *Expected;
    } const Rows[] = {
        {"de_DE.UTF-8", "fr_FR.UTF-8", "en_GB.UTF-8", "de_DE.UTF-8"},
        {nullptr, "fr_FR.UTF-8", "en_GB.UTF-8", "fr_FR.UTF-8"},
        {"", "", "en_GB.UTF-8", "en_GB.UTF-8"},
        {nullptr, nullptr, nullptr, "C"},
        {"", "", "", "C"},
    };
    // An empty value counts as unset: with "" for the first two, the third wins, and with nothing
    // usable the result is "C".
    for (const auto& R : Rows) EXPECT_EQ(ComposeLocale(R.LcAll, R.LcCtype, R.Lang), R.Expected);
}

}  // namespace
}  // namespace keel
